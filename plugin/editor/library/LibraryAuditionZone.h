#pragma once

#include "plugin/editor/library/InstrumentGlyphs.h"
#include "plugin/editor/library/LibraryDeleteOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class LibraryPanel;

/** Where the library's picked instrument is heard before it goes on the map:
    its pads laid out as on the map; a press plays a pad's note through the
    processor's audition sampler, moving over it drives the macros its axis
    mappings drive, and quick reversals play its shakes. Arrows step through
    the listed instruments, the grip drags the instrument out. The session map
    is never touched. Message thread. */
class LibraryAuditionZone : public juce::Component
{
public:
    struct Shake
    {
        bool enabled = false;
        int threshold = 0;
        std::vector<int> upNotes;
        std::vector<int> downNotes;
    };

    struct Axis
    {
        bool onY = false;
        int macro = 1;
        double inLow = 0.0, inHigh = 0.0, outLow = 0.0, outHigh = 0.0, curve = 0.0;
    };

    struct AuditionPad
    {
        juce::Rectangle<float> bounds;
        int note = -1;
        klom::library::PadGlyph glyph;
        Shake shakeX, shakeY;
        std::vector<Axis> axes;
        int quantizeGrid = -1;
    };

    /** Shake detection along one axis: the reference value (-1 none) and the
        direction of the last shake (-1, 0, 1). */
    struct Tracker
    {
        int last = -1;
        int direction = 0;
    };

    class Grip : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Grip();

        std::function<void (const juce::MouseEvent&)> onDrag;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    explicit LibraryAuditionZone (LibraryPanel& owner);

    LibraryDeleteOverlay deleteOverlay;
    Grip grip;
    juce::TextButton previousButton;
    juce::TextButton nextButton;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<float> mapBackground;
    juce::Rectangle<float> mapArea;
    std::vector<AuditionPad> pads;
    juce::Rectangle<float> bounds;
    juce::Colour colour;
    int pressedPad = -1;
    Tracker xTracker, yTracker;
    std::vector<int> heldNotes;

    /** Rebuilds the zone from an instrument file, every sounding note stopped first. */
    void loadInstrument (const juce::File& file);
    /** Stops the held shake notes and the pressed pad's note. */
    void releaseAll();

    static Shake shakeOf (const juce::ValueTree& pad, const juce::Identifier& shakeType);
    static std::vector<Axis> axesOf (const juce::ValueTree& touch);
    /** The macro value an axis gives for a pointer value 0..127. */
    static double axisValue (const Axis& axis, int pointerValue);
    /** The note a pad plays: its touch's first `NOTE`, else the touch's own `note`; -1 without. */
    static int noteOf (const juce::ValueTree& pad);

    /** A pad's rectangle on the screen, fitted into the map area; empty without bounds. */
    juce::Rectangle<float> screenRectOf (int padIndex) const;
    int padAt (juce::Point<int> position) const;
    void pressPad (int padIndex);
    /** The pointer's 0..127 values over the pressed pad: x from the left, y from the bottom. */
    juce::Point<int> pointerValues (juce::Point<int> position) const;
    void applyAxes (juce::Point<int> position);
    void applyShakes (juce::Point<int> position);

    /** Texts as painted: the title, the type line and the map's text ("-" when not drawn). */
    juce::String titleText() const;
    /** The title as drawn in the area while nothing is picked. */
    juce::TextLayout titleLayout (juce::Rectangle<int> area) const;
    juce::String typeText() const;
    juce::String mapText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    LibraryPanel& owner;

    void startNote (int note, int grid);
    void stopNote (int note);
    void track (Tracker& tracker, const Shake& shake, int value, int grid);
    void fire (const std::vector<int>& notes, int grid);
    float fitScale() const;
};
