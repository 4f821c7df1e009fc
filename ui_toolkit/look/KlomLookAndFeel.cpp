/*
 * Paints plain JUCE widgets as flat rounded shapes. Colours arrive by two routes: applyTones
 * copies tones into JUCE colour ids, which some paint methods look up with findColour, while
 * others call tone or coloursFor as they paint. JUCE asks for a button's background and its text
 * separately, so drawButtonBackground and drawButtonText each read the role property, and a change
 * to how a role, a toggled or a disabled button looks usually has to be made in both. The helpers
 * at the top do the colour arithmetic and stop rectangles from getting negative sizes.
 */
#include "ui_toolkit/look/KlomLookAndFeel.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Chevron.h"
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace klomui
{
namespace
{
    constexpr float corner = 6.0f;
    const auto transparent = juce::Colour (0x00000000);

    // A component that never set the key gets the fallback, so widgets need no setup before they
    // are painted.
    int intProperty (const juce::Component& component, const juce::Identifier& key, int fallback)
    {
        return (int)component.getProperties().getWithDefault (key, fallback);
    }

    /** Moves each colour channel towards white: the fraction kept of the
        distance to white is `keep`; alpha stays. */
    juce::Colour towardsWhite (juce::Colour colour, double keep)
    {
        // The cast truncates: channel 60 with keep 0.8333333 gives 255 - 195 * 0.8333333, about
        // 92.5, stored as 92. White stays 255 for any keep.
        const auto channel = [keep] (juce::uint8 c) { return (juce::uint8) (255.0 - (255.0 - c) * keep); };
        return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                             colour.getAlpha());
    }

    // Rounds to the nearest step, so 255 at factor 0.5 becomes 128. The cap at 255 stops a factor
    // above 1 from wrapping round in the cast to a byte.
    juce::Colour withScaledAlpha (juce::Colour colour, double factor)
    {
        return colour.withAlpha ((juce::uint8)juce::jmin (255, (int)std::lround (colour.getAlpha() * factor)));
    }

    // Insets taken off a very small widget would otherwise go below zero: a button 6 wide less 8
    // gives width 0, not -2. The position is left as it is.
    juce::Rectangle<int> nonNegative (int x, int y, int width, int height)
    {
        return {x, y, juce::jmax (0, width), juce::jmax (0, height)};
    }
} // namespace

// Joins the list of live looks; the destructor has to take the pointer out again, or the list
// would be left with a dangling entry.
KlomLookAndFeel::KlomLookAndFeel()
{
    instances().add (this);
    applyTones();
}

KlomLookAndFeel::~KlomLookAndFeel() { instances().removeFirstMatchingValue (this); }

// The list is created on the first call, so it exists whenever a look registers, even during
// static initialisation. It holds plain pointers and owns none of them.
juce::Array<KlomLookAndFeel*>& KlomLookAndFeel::instances()
{
    static juce::Array<KlomLookAndFeel*> live;
    return live;
}

// Stores the colours by value, so a changed tone reaches these ids only when this runs again. It
// can be repeated freely, since each call overwrites the same ids.
void KlomLookAndFeel::applyTones()
{
    // Must come before the single colours: JUCE resets its V4 widget colours from the scheme here
    // and would overwrite them. The nine entries are matched by position, so their order matters.
    setColourScheme ({tone (0), tone (4), tone (2), tone (5), tone (6), tone (8), tone (6), tone (4), tone (6)});

    using namespace juce;
    // The uint8 casts select the byte version of withAlpha, where 0x59 is 89 of 255, about 35 %;
    // the float version expects a fraction from 0 to 1.
    const std::initializer_list<std::pair<int, Colour>> colours{
        {ResizableWindow::backgroundColourId, tone (0)},
        {DocumentWindow::textColourId, tone (6)},
        {TextButton::buttonColourId, tone (4)},
        {TextButton::buttonOnColourId, tone (9)},
        {TextButton::textColourOffId, tone (6)},
        {TextButton::textColourOnId, tone (0)},
        {ToggleButton::textColourId, tone (6)},
        {ToggleButton::tickColourId, tone (6)},
        {ToggleButton::tickDisabledColourId, tone (8)},
        {ComboBox::backgroundColourId, tone (4)},
        {ComboBox::textColourId, tone (6)},
        {ComboBox::outlineColourId, tone (5)},
        {ComboBox::arrowColourId, tone (7)},
        {ComboBox::buttonColourId, tone (4)},
        {ComboBox::focusedOutlineColourId, tone (7)},
        {PopupMenu::backgroundColourId, tone (1).withAlpha ((uint8)0xFE)},
        {PopupMenu::textColourId, tone (6)},
        {PopupMenu::headerTextColourId, tone (7)},
        {PopupMenu::highlightedBackgroundColourId, tone (14)},
        {PopupMenu::highlightedTextColourId, tone (6)},
        {ScrollBar::thumbColourId, tone (13)},
        {ScrollBar::trackColourId, transparent},
        {ScrollBar::backgroundColourId, transparent},
        {TextEditor::backgroundColourId, tone (1)},
        {TextEditor::textColourId, tone (6)},
        {TextEditor::highlightColourId, tone (9).withAlpha ((uint8)0x59)},
        {TextEditor::highlightedTextColourId, tone (6)},
        {TextEditor::outlineColourId, tone (5)},
        {TextEditor::focusedOutlineColourId, tone (7)},
        {CaretComponent::caretColourId, tone (6)},
        {Label::textColourId, tone (6)},
        {Label::textWhenEditingColourId, tone (6)},
        {Label::outlineWhenEditingColourId, tone (7)},
        {ListBox::backgroundColourId, tone (1)},
        {ListBox::outlineColourId, tone (5)},
        {ListBox::textColourId, tone (6)},
        {Slider::backgroundColourId, tone (4)},
        {Slider::trackColourId, tone (8)},
        {Slider::thumbColourId, tone (6)},
        {Slider::textBoxTextColourId, tone (6)},
        {Slider::textBoxBackgroundColourId, tone (1)},
        {Slider::textBoxOutlineColourId, tone (5)},
        {TooltipWindow::backgroundColourId, tone (2)},
        {TooltipWindow::textColourId, tone (6)},
        {TooltipWindow::outlineColourId, tone (5)},
    };

    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

void KlomLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                     bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                     bool isMouseDown)
{
    constexpr float thickness = 4.0f;

    // The thumb is centred across the bar and takes its position and length along it from JUCE: a
    // vertical bar 12 wide at x = 0 gets a thumb from x = 4 to x = 8. No track is painted.
    const auto thumb =
        isScrollbarVertical
            ? juce::Rectangle<float> ((float)x + ((float)width - thickness) / 2.0f, (float)thumbStartPosition,
                                      thickness, (float)thumbSize)
            : juce::Rectangle<float> ((float)thumbStartPosition, (float)y + ((float)height - thickness) / 2.0f,
                                      (float)thumbSize, thickness);

    // Asking the bar rather than this look lets a single scrollbar override its thumb colour.
    auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver || isMouseDown)
        colour = towardsWhite (colour, 0.8333333);

    g.setColour (colour);
    // Half the shorter side makes the ends fully round, also when the thumb is shorter than it is
    // thick.
    g.fillRoundedRectangle (thumb, juce::jmin (thumb.getWidth(), thumb.getHeight()) / 2.0f);
}

// Only fonts that use JUCE's default sans-serif name get the toolkit's typeface. Fonts that name
// another face, or a null main typeface, fall through to JUCE's own lookup.
juce::Typeface::Ptr KlomLookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    if (f.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto face = mainTypeface())
            return face;

    return LookAndFeel_V4::getTypefaceForFont (f);
}

void KlomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                            bool shouldDrawButtonAsDown)
{
    const auto role = intProperty (button, detail::id::role, 0);
    const auto bounds = button.getLocalBounds().toFloat();

    if (role == (int)Role::segment)
    {
        // Pressed counts as hovered for a segment. The caption colour returned here is dropped,
        // because drawButtonText chooses its own and also handles the disabled state.
        paintSegment (g, button.getToggleState(), shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown, bounds);
        return;
    }

    // A neutral button keeps the colour JUCE passed in, even when toggled. For the other roles the
    // toggled state wins over the role's fill.
    auto fill = role == (int)Role::neutral ? backgroundColour
                : button.getToggleState()  ? tone (9)
                                           : coloursFor (role).fill;

    if (!fill.isTransparent())
    {
        // Down is tested before highlighted because a pressed button normally has the pointer over
        // it too, and the stronger lightening should win: it keeps 86 % of the distance to white,
        // hovering keeps 93 %.
        if (shouldDrawButtonAsDown)
            fill = towardsWhite (fill, 0.862069);
        else if (shouldDrawButtonAsHighlighted)
            fill = towardsWhite (fill, 0.9259259);
    }
    else if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
    {
        // A button without a surface still answers the pointer with a faint wash.
        fill = tone (6).withAlpha ((juce::uint8) (shouldDrawButtonAsDown ? 0x29 : 0x14));
    }

    // A disabled button gets no surface, so only its text or chevron remains. Segments have
    // returned above and do not pass this test.
    if (!button.isEnabled())
        return;

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, corner);
}

// The height JUCE offers is ignored: the text size comes from the property alone, so text does not
// grow with its button.
juce::Font KlomLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    return font (intProperty (button, detail::id::textSize, (int)Text::body), false);
}

void KlomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                      bool shouldDrawButtonAsDown)
{
    const auto role = intProperty (button, detail::id::role, 0);
    const auto width = button.getWidth();
    const auto height = button.getHeight();
    const auto text = button.getButtonText();

    // JUCE's own text drawing asks getTextButtonFont for the font, so the text size property still
    // applies to neutral buttons.
    if (role == (int)Role::neutral)
    {
        LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto enabled = button.isEnabled();

    if (role == (int)Role::segment)
    {
        const auto caption = font (Text::caption, false).withExtraKerningFactor (0.08f);
        // Disabled is tested first, so a segment that is both toggled and disabled gets the dim
        // tone.
        g.setColour (!enabled                                                     ? tone (8)
                     : (shouldDrawButtonAsHighlighted || button.getToggleState()) ? tone (6)
                                                                                  : tone (8));
        g.setFont (caption);
        g.drawText (text, nonNegative (4, 0, width - 8, height), juce::Justification::centred, false);

        if (!enabled)
        {
            // A disabled segment stays readable but is plainly out of reach.
            const auto length = std::ceil (caption.getStringWidthFloat (text));
            // The text area has equal margins of 4, so its centre is the button's centre and the
            // line runs through the words. With width 80 and a text 30.4 wide, the length is 31
            // and the line goes from 24.5 to 55.5.
            const auto middle = (float)width / 2.0f;
            g.drawLine (middle - length / 2.0f, (float)height / 2.0f, middle + length / 2.0f, (float)height / 2.0f,
                        1.0f);
        }
        return;
    }

    // A toggled button is filled with tone 9, which is light in the designed palette, so its text
    // takes the dark tone 0.
    g.setColour (!enabled ? tone (8) : button.getToggleState() ? tone (0) : coloursFor (role).text);

    // Zero, also the value for a missing property, means text, so the downward chevron cannot be
    // chosen for a button; a positive value points right, a negative one left.
    if (const auto direction = intProperty (button, detail::id::chevron, 0); direction != 0)
    {
        drawChevron (g, button.getLocalBounds().toFloat(), direction);
        return;
    }

    g.setFont (getTextButtonFont (button, height));
    g.drawText (text, nonNegative (4, 2, width - 8, height - 4), juce::Justification::centred, false);
}

int KlomLookAndFeel::getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight)
{
    const auto buttonFont = getTextButtonFont (button, buttonHeight);
    const auto text = button.getButtonText();
    // The font is part of the key because the same text has another width at another size or
    // style.
    const auto key = buttonFont.toString() + "|" + text;

    auto found = textWidthCache.find (key);
    if (found == textWidthCache.end())
        found = textWidthCache.emplace (key, (int)std::ceil (buttonFont.getStringWidthFloat (text))).first;

    // The height is added outside the cache, so one entry serves buttons of any height. It acts as
    // padding of half the height on each side: a text 41.2 wide is stored as 42 and gives 66 at
    // height 24.
    return found->second + buttonHeight;
}

void KlomLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, corner);
}

// Left empty on purpose: overriding it stops the base class from painting its outline, focused or
// not.
void KlomLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

// JUCE treats a menu window as opaque when its background colour id is fully opaque. The id's
// alpha of 0xFE in applyTones avoids that, so the area outside these round corners can stay
// see-through where the platform supports it.
void KlomLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (tone (1));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, corner);

    g.setColour (juce::Colour (0x10FFFFFF));
    // An inset of 0.5 puts the 1-px stroke exactly on the outermost pixels, and radius 5.5 brings
    // its outer edge onto the 6-px corner of the fill.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float)width - 1.0f), juce::jmax (0.0f, (float)height - 1.0f),
                            5.5f, 1.0f);
}

juce::Font KlomLookAndFeel::getPopupMenuFont() { return font (Text::body, false); }

void KlomLookAndFeel::getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text,
                                                                     int standardMenuItemHeight, int& idealWidth,
                                                                     int& idealHeight,
                                                                     const juce::PopupMenu::Options& options)
{
    // Fills in both sizes as for an ordinary item, so it has to run before the height is raised.
    // The division is whole: 25 becomes 37.
    getIdealPopupMenuItemSizeWithOptions (text, false, standardMenuItemHeight, idealWidth, idealHeight, options);
    idealHeight += idealHeight / 2;
}

void KlomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    const auto role = intProperty (box, detail::id::role, 0);
    const auto colours = coloursFor (role);

    // Neutral boxes follow the JUCE colour ids, which a single box may override; other roles take
    // fill and arrow from the same coloursFor result. A disabled box keeps its fill and fades only
    // the arrow.
    g.setColour (role == (int)Role::neutral ? box.findColour (juce::ComboBox::backgroundColourId) : colours.fill);
    g.fillRoundedRectangle (nonNegative (0, 0, width, height).toFloat(), corner);

    auto arrow = role == (int)Role::neutral ? box.findColour (juce::ComboBox::arrowColourId) : colours.text;
    if (!box.isEnabled())
        arrow = withScaledAlpha (arrow, 0.5);

    g.setColour (arrow);
    // The 12-px strip puts the chevron's centre 14 from the right edge, so it spans width - 18 to
    // width - 10. The button rectangle JUCE supplies is not used.
    drawChevron (g, juce::Rectangle<float> ((float)width - 20.0f, 0.0f, 12.0f, (float)height), 0);
}

juce::Font KlomLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return font (intProperty (box, detail::id::textSize, (int)Text::body), false);
}

void KlomLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 22 before the right edge (8 + width - 30), which leaves 4 px before the
    // chevron drawn by drawComboBox. Change the two together.
    label.setBounds (8, 1, box.getWidth() - 30, box.getHeight() - 2);

    const auto boxFont = getComboBoxFont (box);
    if (label.getFont() != boxFont)
        label.setFont (boxFont);
}

void KlomLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto enabled = label.isEnabled();

    // While a label is being edited its text editor shows the text, so only the background and the
    // outline are painted here.
    if (!label.isBeingEdited())
    {
        const auto labelFont = getLabelFont (label);
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Counts whole lines only: a height of 40 with a 15.8-px font gives 2. The minimum of 1
        // still draws text in an area lower than one line.
        const auto lines = juce::jmax (1, (int)((float)area.getHeight() / labelFont.getHeight()));

        g.setColour (enabled ? label.findColour (juce::Label::textColourId) : tone (8));
        g.setFont (labelFont);

        // Labels wrap onto the lines they have room for but never squeeze their text.
        if (lines > 1)
            g.drawFittedText (label.getText(), area, label.getJustificationType(), lines, 1.0f);
        else
            g.drawText (label.getText(), area, label.getJustificationType(), false);

        // Sets the colour for the drawRect at the end, which each branch has to prepare because
        // the text colour would otherwise be used.
        const auto outline = label.findColour (juce::Label::outlineColourId);
        g.setColour (enabled ? outline : withScaledAlpha (outline, 0.5));
    }
    else if (enabled)
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds(), 1);
}

// The colours come from this look's own ids as set by applyTones. The text may take up to three
// lines inside margins of 6 and 2.
void KlomLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, corner);

    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.setFont (font (Text::caption, false));
    g.drawFittedText (text, nonNegative (6, 2, width - 12, height - 4), juce::Justification::centredLeft, 3);
}
} // namespace klomui
