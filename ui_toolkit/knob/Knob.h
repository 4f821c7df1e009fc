#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The dial look every knob shares: a plain 24 px dial, or a styled one with a
    track and value arc in a tint, read from the dial's properties
    ("klom.dialSize", "klom.dialStroke", "klom.dialTint", "klom.highlight",
    "klom.amountMode"). */
class Simple2KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** A centred arc of the given radius between two dial positions, stroked
        with curved joints and rounded ends. */
    static void strokeDialArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle,
                               float toAngle, float stroke);
};

/** The editor's rotary control: a dial with a value line and a caption under it
    (or the value beside it), typed entry, stepped and fine drags, and the rings
    of the macros that modulate it. In amount mode the dial's gestures edit the
    amount of the macro being linked instead of the value; the knob only
    reports them. Owners configure it through its public members and repaint. */
class Knob : public juce::Component
{
public:
    /** One macro acting on the knob's parameter. */
    struct Modulation
    {
        float amount = 0.0f;     // -1..1, the macro's depth on this parameter
        float macroValue = 0.0f; // 0..1, the macro's current position
        juce::Colour colour;
        bool focused = false; // the macro being edited
    };

    /** The rotary child: a slider that also reports popup clicks and amount-mode
        gestures, and snaps to whole steps when stepped. */
    class Dial : public juce::Slider
    {
    public:
        Dial();

        std::function<void()> onPopupClick;
        std::function<void()> onAmountDragStart;
        std::function<void()> onAmountDragEnd;
        std::function<void()> onAmountReset;
        std::function<void (float)> onAmountDrag;

        bool popupClickTaken = false;
        bool amountMode = false;
        bool amountDragging = false;
        bool stepped = false;
        bool fineDragging = false;
        int fineStartDistance = 0;
        double fineStartValue = 0.0;
        double pressValue = 0.0;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

        /** Pixels of upward drag per unit of amount; four times as many while
            Ctrl (Command) is held. */
        static constexpr float amountPixelsPerUnit = 150.0f;
        static constexpr float fineAmountPixelsPerUnit = 600.0f;
    };

    Knob();
    ~Knob() override;

    std::function<std::optional<float> (const juce::String&)> parseText;
    std::function<void (const juce::MouseEvent&)> onLabelClick;
    bool labelFilled = false;
    juce::Colour labelFill{juce::Colours::white};
    std::function<void (float)> onValueChange;
    std::function<void()> onChangeEnd;
    std::function<void()> onPopupClick;
    std::function<void()> onAmountDragStart;
    std::function<void()> onAmountReset;
    std::function<void (float)> onAmountDrag;
    bool labelHovered = false;
    juce::TextEditor editor;
    int textHeight = 23;
    /** 0: dial on top, value line and caption under it; 1: value beside the dial. */
    int layout = 0;
    std::shared_ptr<Simple2KnobLookAndFeel> lookAndFeel;
    Dial dial;
    std::optional<juce::Colour> labelColour;
    /** Rings around the dial, innermost first. */
    std::vector<Modulation> modulations;
    bool showLinkRings = false;
    /** Maps a modulation amount to a dial position 0..1; empty: value position + amount. */
    std::function<float (float)> amountToPosition;
    /** Diameter of a styled dial; 0 is the plain dial. */
    float dialSize = 0.0f;
    juce::String label;
    /** The value line's text; empty: no value line and no typed entry. */
    std::function<juce::String (float)> valueToText;

    /** Range (interval 0: continuous), default value for double- and Alt-click,
        caption and value text. */
    void configure (juce::String newLabel, std::function<juce::String (float)> newValueToText, float min, float max,
                    float defaultValue, double interval);

    /** A styled dial: diameter, track stroke and tint. */
    void setDialStyle (juce::Colour tint, float size, float stroke);

    /** Opens the in-place editor over the value line. */
    void startTyping();
    /** Applies the editor's text (Return or focus loss); nothing when it is hidden. */
    void commitTyping();
    /** Closes the editor without applying anything (Escape). */
    void cancelTyping();

    /** The value line's text: the value's text, or in amount mode the focused
        macros' summed amount as "+35 %". */
    juce::String valueText();

    juce::Rectangle<int> labelBounds();
    juce::Rectangle<int> valueLineBounds();
    /** Top of the text band under the dial (stacked layout). */
    int bandTop() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    static inline const juce::Identifier dialSizeProperty{"klom.dialSize"};
    static inline const juce::Identifier dialStrokeProperty{"klom.dialStroke"};
    static inline const juce::Identifier dialTintProperty{"klom.dialTint"};
    static inline const juce::Identifier highlightProperty{"klom.highlight"};
    static inline const juce::Identifier amountModeProperty{"klom.amountMode"};

private:
    float focusedAmount() const;
    float positionFor (float amountOrSum, float valuePosition) const;

    JUCE_DECLARE_NON_COPYABLE (Knob)
};
