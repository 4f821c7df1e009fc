#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace klomui
{
/** The toolkit's flat dark look for plain JUCE widgets. Per-component choices
    come from properties: "klomui.role" (colour role), "klomui.textSize" and
    "klomui.chevron" (a button that shows a chevron in place of its text).
    Every live instance is listed, so a new display level reaches them all. */
class KlomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KlomLookAndFeel();
    ~KlomLookAndFeel() override;

    /** The live instances in order of construction. Message thread only. */
    static juce::Array<KlomLookAndFeel*>& instances();

    /** Takes the current tones into this look's colours. */
    void applyTones();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    int getTextButtonWidthToFitText (juce::TextButton&, int buttonHeight) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    /** Section headers are one and a half ordinary items tall. */
    void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int standardMenuItemHeight,
                                                        int& idealWidth, int& idealHeight,
                                                        const juce::PopupMenu::Options&);

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** Button text widths by font description and text: JUCE asks for them on
        every layout of a row of buttons. Never evicted. */
    std::map<juce::String, int> textWidthCache;
};
} // namespace klomui
