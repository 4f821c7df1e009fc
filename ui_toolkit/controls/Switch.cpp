/*
 * Draws a switch with its caption and flips its state on a mouse release. Painting and measuring
 * share one caption font, so the natural width fits the text as drawn.
 */
#include "ui_toolkit/controls/Switch.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace klomui
{
void Switch::mouseEnter (const juce::MouseEvent&) { repaint(); }

void Switch::mouseExit (const juce::MouseEvent&) { repaint(); }

void Switch::mouseUp (const juce::MouseEvent& event)
{
    // Releasing outside is how a user takes a press back.
    if (!isEnabled() || !getLocalBounds().contains (event.getPosition()))
        return;

    // Flipped before the callback runs, so the owner finds the new state in the field as well as
    // in the argument.
    on = !on;
    repaint();

    if (onToggle)
        onToggle (on);
}

juce::Font Switch::labelFont() const
{
    return smallLabel ? font (Text::caption, false).withExtraKerningFactor (0.08f) : font (Text::body, false);
}

void Switch::paint (juce::Graphics& g)
{
    const auto top = (float)(getHeight() / 2 - 8);

    g.setColour (on ? tone (6) : tone (0));
    g.fillRoundedRectangle (0.0f, top, 30.0f, 16.0f, 8.0f);

    if (!on)
    {
        g.setColour (tone (6));
        // Inset by half the 1.5 px stroke, which keeps the outline within the 30 by 16 track.
        g.drawRoundedRectangle (0.75f, top + 0.75f, 28.5f, 14.5f, 7.25f, 1.5f);
    }

    g.setColour (on ? tone (0) : tone (6));
    g.fillEllipse (on ? 16.0f : 2.0f, top + 2.0f, 12.0f, 12.0f);

    if (label.isEmpty())
        return;

    g.setColour (on || isMouseOver() ? tone (6) : tone (7));
    g.setFont (labelFont());

    const auto left = smallLabel ? 38 : 40;
    g.drawText (label, left, 0, juce::jmax (0, getWidth() - left), getHeight(), juce::Justification::centredLeft, true);
}

juce::Point<int> Switch::getNaturalSize (SizeHint hint)
{
    // The extra is the caption's left edge plus 2 px to spare: a normal caption 50.3 px wide gives
    // 51 + 42 = 93.
    const auto width =
        label.isEmpty() ? 30 : (int)std::ceil (labelFont().getStringWidthFloat (label)) + (smallLabel ? 40 : 42);
    return {width, hint.height >= 17 ? hint.height : 16};
}
} // namespace klomui
