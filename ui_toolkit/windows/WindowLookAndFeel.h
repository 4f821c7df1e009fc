/*
 * Declares a JUCE look-and-feel whose appearance comes from one font and a handful of colour
 * constants. The constants feed both the colour table set up at construction and the drawing
 * overrides, so changing one restyles JUCE's stock drawing and the custom drawing together. An
 * instance must outlive its use by components, because JUCE components do not own their
 * look-and-feel.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The fixed dark palette of in-editor windows: outlined buttons, blue on/off
    toggles, dark fields and combo boxes, plain labels, thin sliders and bare
    scrollbar thumbs, all on the toolkit's main typeface at 14 px. */
class WindowLookAndFeel : public juce::LookAndFeel_V4
{
public:
    WindowLookAndFeel();
    ~WindowLookAndFeel() override;

    /* Chosen once at construction. The font getters return it and toggles draw with it, so
       assigning another font changes them all; button captions take its typeface but set their own
       height. */
    juce::Font font;

    /* Marks what is active: toggles that are on, the focused text editor's outline, the filled
       part of a slider and the highlighted menu row. Like the other constants it is opaque ARGB;
       translucent variants are derived where they are used. */
    static constexpr juce::uint32 accent = 0xFF2563EB;
    /* Fills fields, lists and toggles that are off, and also rims the white slider thumb. */
    static constexpr juce::uint32 ground = 0xFF141414;
    static constexpr juce::uint32 outline = 0xFF404040;
    static constexpr juce::uint32 disabledText = 0xFF595959;
    static constexpr juce::uint32 dimText = 0xFF7F7F7F;
    static constexpr juce::uint32 thumb = 0xFF8D8D8D;
    /* Text of an enabled button at rest, the combo box arrow and a hovered scrollbar thumb. */
    static constexpr juce::uint32 secondaryText = 0xFFB0B0B0;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
};
