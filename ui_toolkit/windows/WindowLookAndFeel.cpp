/*
 * Paints the widgets of in-editor windows in a flat dark style and hands JUCE one shared font for
 * their text. The constructor fills the inherited colour table, which JUCE's own drawing consults
 * for whatever is not overridden here. Among the overrides, drawComboBox and drawLabel look
 * colours up through the component, so a widget can recolour itself; the others paint straight
 * from the class constants. Box outlines share insetHalf, and hover or press shows as a
 * translucent white wash over the base fill.
 */
#include "ui_toolkit/windows/WindowLookAndFeel.h"

#include "ui_toolkit/look/Type.h"

namespace
{
// Falls back to JUCE's default typeface at the same height when there is no main typeface, so text
// keeps its size either way.
juce::Font mainFont (float height)
{
    if (auto typeface = klomui::mainTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height);
}

juce::Colour white() { return juce::Colour (0xFFFFFFFF); }
// 0x14 is about 8 % opacity and 0x29 about 16 %, so a press reads stronger than a hover while the
// fill beneath stays visible.
juce::Colour hoverWash() { return white().withAlpha ((juce::uint8)0x14); }
juce::Colour pressedWash() { return white().withAlpha ((juce::uint8)0x29); }

// A 1 px stroke is centred on its path, so the path runs through pixel centres to stay sharp and
// inside the component. For 100 x 24 it is 0.5, 0.5, 99, 23, and the stroke covers exactly 0 to
// 100 by 0 to 24. A zero extent stays zero instead of turning negative.
juce::Rectangle<float> insetHalf (int width, int height)
{
    return {0.5f, 0.5f, (float)std::max (width - 1, 0), (float)std::max (height - 1, 0)};
}
} // namespace

WindowLookAndFeel::WindowLookAndFeel()
    : font (mainFont (14.0f))
{
    // The base constructor has already installed its own scheme; these entries replace it, and ids
    // not listed keep JUCE's value. A component's own setColour still wins over them in
    // findColour. The selection colour keeps accent's RGB at alpha 0x66, giving 0x662563EB.
    const std::initializer_list<std::pair<int, juce::uint32>> colours{
        {juce::Label::textColourId, 0xFFFFFFFF},
        {juce::Label::backgroundColourId, 0x00000000},
        {juce::Label::outlineColourId, outline},
        {juce::Slider::textBoxTextColourId, 0xFFFFFFFF},
        {juce::Slider::textBoxBackgroundColourId, 0x00000000},
        {juce::Slider::textBoxHighlightColourId, accent},
        {juce::Slider::textBoxOutlineColourId, outline},
        {juce::ToggleButton::tickColourId, 0xFFFFFFFF},
        {juce::ToggleButton::tickDisabledColourId, dimText},
        {juce::TextEditor::backgroundColourId, ground},
        {juce::TextEditor::textColourId, 0xFFFFFFFF},
        {juce::TextEditor::outlineColourId, outline},
        {juce::TextEditor::focusedOutlineColourId, accent},
        {juce::TextEditor::highlightColourId, juce::Colour (accent).withAlpha ((juce::uint8)0x66).getARGB()},
        {juce::TextEditor::highlightedTextColourId, 0xFFFFFFFF},
        {juce::CaretComponent::caretColourId, 0xFFFFFFFF},
        {juce::ListBox::backgroundColourId, ground},
        {juce::ListBox::outlineColourId, outline},
        {juce::ListBox::textColourId, 0xFFFFFFFF},
        {juce::ComboBox::backgroundColourId, ground},
        {juce::ComboBox::textColourId, 0xFFFFFFFF},
        {juce::ComboBox::outlineColourId, outline},
        {juce::ComboBox::buttonColourId, ground},
        {juce::ComboBox::arrowColourId, secondaryText},
        {juce::ComboBox::focusedOutlineColourId, accent},
        {juce::PopupMenu::backgroundColourId, ground},
        {juce::PopupMenu::textColourId, 0xFFFFFFFF},
        {juce::PopupMenu::headerTextColourId, dimText},
        {juce::PopupMenu::highlightedBackgroundColourId, accent},
        {juce::PopupMenu::highlightedTextColourId, 0xFFFFFFFF},
        {juce::ScrollBar::thumbColourId, thumb},
    };

    for (const auto& [id, argb] : colours)
        setColour (id, juce::Colour (argb));
}

WindowLookAndFeel::~WindowLookAndFeel() = default;

void WindowLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int, int width, int, bool,
                                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // A pressed thumb is usually hovered too, so the press is tested first.
    g.setColour (juce::Colour (isMouseDown ? 0xFFFFFFFF : isMouseOver ? secondaryText : thumb));
    // Leaves 1 px free around the thumb and rounds its ends fully: a width of 10 gives a thumb 8
    // wide with radius 4. Taking at least 3 for the width keeps the radius at 0.5 or more.
    g.fillRoundedRectangle ((float)(x + 1), (float)(thumbStartPosition + 1), (float)std::max (width - 2, 0),
                            (float)std::max (thumbSize - 2, 0), (float)(std::max (width, 3) - 2) * 0.5f);
}

void WindowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto r = insetHalf (button.getWidth(), button.getHeight());

    // An idle button gets no fill, so its parent shows through; the background colour JUCE passes
    // in is ignored.
    if (down || highlighted)
    {
        g.setColour (down ? pressedWash() : hoverWash());
        g.fillRoundedRectangle (r, 4.0f);
    }

    // Disabling halves the border's opacity here, while drawButtonText picks the dimmer text
    // colour.
    const auto border = juce::Colour (outline);
    g.setColour (button.isEnabled() ? border : border.withAlpha ((juce::uint8)0x80));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

juce::Font WindowLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return font; }

void WindowLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    // Captions are drawn at 20 px, not at the 14 px that getTextButtonFont reports; withHeight
    // returns a copy, so the shared font is unchanged.
    g.setFont (font.withHeight (20.0f));
    g.setColour (juce::Colour (!button.isEnabled() ? disabledText : highlighted ? 0xFFFFFFFF : secondaryText));
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                true);
}

// Layers go from bottom to top: state fill, wash, outline, text. The caption shows the state, not
// the button's own text.
void WindowLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& toggle, bool highlighted, bool down)
{
    const auto r = insetHalf (toggle.getWidth(), toggle.getHeight());
    const auto on = toggle.getToggleState();

    g.setColour (juce::Colour (on ? accent : ground));
    g.fillRoundedRectangle (r, 4.0f);

    if (highlighted || down)
    {
        g.setColour (down ? pressedWash() : hoverWash());
        g.fillRoundedRectangle (r, 4.0f);
    }

    // Moves a channel one sixth of the way to white, so the outline stands out from the accent
    // fill: red 37 becomes 73, green 99 becomes 125 and blue 235 becomes 238.
    const auto brighten = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255.0 - c) * 0.8333333); };
    const auto blue = juce::Colour (accent);
    g.setColour (on ? juce::Colour (brighten (blue.getRed()), brighten (blue.getGreen()), brighten (blue.getBlue()),
                                    blue.getAlpha())
                    : juce::Colour (outline));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    g.setFont (font);
    // Disabled is tested first, so a disabled toggle has grey text even when on.
    g.setColour (juce::Colour (!toggle.isEnabled() ? disabledText : on ? 0xFFFFFFFF : dimText));
    g.drawText (on ? "on" : "off", 0, 0, toggle.getWidth(), toggle.getHeight(), juce::Justification::centred, true);
}

juce::Font WindowLookAndFeel::getAlertWindowTitleFont() { return font; }
juce::Font WindowLookAndFeel::getAlertWindowMessageFont() { return font; }
juce::Font WindowLookAndFeel::getAlertWindowFont() { return font; }

void WindowLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colour (ground));
    // Uses the same 4 px radius as drawTextEditorOutline, so the fill's corners follow the
    // outline.
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, 4.0f);
}

void WindowLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing false counts only focus on the editor itself, not on a child component.
    g.setColour (juce::Colour (editor.hasKeyboardFocus (false) ? accent : outline));
    g.drawRoundedRectangle (insetHalf (width, height), 4.0f, 1.0f);
}

juce::Font WindowLookAndFeel::getPopupMenuFont() { return font; }

juce::Font WindowLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&) { return font; }

void WindowLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRect (0, 0, width, height);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    const auto r = insetHalf (width, height);
    g.drawRect (r, 1.0f);

    // Integer division puts the arrow on a whole pixel row. In a box 100 x 25, m is 12 and the
    // chevron runs from (73, 10) down to (80, 15) and up to (87, 10), at a fixed distance from the
    // right edge.
    const auto m = (float)(height / 2);
    const auto w = (float)width;
    juce::Path chevron;
    chevron.startNewSubPath (w - 27.0f, m - 2.0f);
    chevron.lineTo (w - 20.0f, m + 3.0f);
    chevron.lineTo (w - 13.0f, m - 2.0f);
    // withAlpha replaces the looked-up colour's own alpha: about 90 % when enabled, 20 % when
    // disabled.
    g.setColour (
        box.findColour (juce::ComboBox::arrowColourId).withAlpha ((juce::uint8) (box.isEnabled() ? 0xE6 : 0x33)));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font WindowLookAndFeel::getComboBoxFont (juce::ComboBox&) { return font; }

void WindowLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While editing, the label's text editor shows the text; drawing it here as well would double
    // it.
    if (label.isBeingEdited())
        return;

    const auto labelFont = getLabelFont (label);
    g.setFont (labelFont);
    g.setColour (label.findColour (juce::Label::textColourId));
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // Allows as many lines as fit in whole, but at least one so that a low label still shows text:
    // 45 px at a 14 px font gives 3.
    const auto lines = std::max (1, (int)((float)area.getHeight() / labelFont.getHeight()));
    g.drawFittedText (label.getText(), area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

juce::Font WindowLookAndFeel::getLabelFont (juce::Label&) { return font; }

void WindowLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    // Centres the 2 px track vertically: with y 0 and height 20 it fills rows 9 and 10.
    const auto trackY = (int)((float)y + (float)height * 0.5f - 1.0f);
    g.setColour (juce::Colour (outline));
    g.fillRect (x, trackY, width, 2);

    g.setColour (juce::Colour (accent));
    // Clamping the position to the track keeps the filled part between zero and the full width.
    g.fillRect (x, trackY, juce::jlimit (x, x + width, (int)sliderPos) - x, 2);

    // The thumb's diameter is half the height: at height 20 it is 10 px wide, from sliderPos - 5
    // to sliderPos + 5.
    const auto quarter = (float)height / 4.0f;
    const juce::Rectangle<float> thumbArea (sliderPos - quarter, quarter, (float)height / 2.0f, (float)height / 2.0f);
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.fillEllipse (thumbArea);
    g.setColour (juce::Colour (ground));
    g.drawEllipse (thumbArea, 1.0f);
}

juce::Font WindowLookAndFeel::getSliderPopupFont (juce::Slider&) { return font; }
