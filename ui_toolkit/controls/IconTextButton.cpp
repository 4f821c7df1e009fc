/*
 * Draws a button whose icon and caption form one centred block, with a flat background of its own
 * while disabled. When enabled, the look supplies the background and the component's role property
 * picks the content colour.
 */
#include "ui_toolkit/controls/IconTextButton.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"

#include <cmath>

namespace klomui
{
void IconTextButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto& look = getLookAndFeel();
    juce::Colour content;

    if (!isEnabled())
    {
        g.setColour (tone (0));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
        content = tone (8).withMultipliedAlpha (0.7f);
    }
    else
    {
        look.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), over,
                                   down);
        content = coloursFor ((int)getProperties().getWithDefault (detail::id::role, 0)).text;
    }

    const auto width = getWidth(), height = getHeight();
    const auto textFont = look.getTextButtonFont (*this, height);
    const auto textWidth = (int)std::ceil (textFont.getStringWidthFloat (getButtonText()));
    // The 24 is the 16 px icon plus an 8 px gap: in a 100 px button a 40 px caption makes a 64 px
    // block that starts at 18.
    const auto x0 = (width - (24 + textWidth)) / 2;

    g.setColour (content);
    drawIcon (g, iconName, juce::Rectangle<int> (x0, (height - 16) / 2, 16, 16).toFloat());

    g.setFont (textFont);
    g.drawText (getButtonText(), x0 + 24, 0, textWidth + 2, height, juce::Justification::centredLeft, true);
}
} // namespace klomui
