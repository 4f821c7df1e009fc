/*
 * Draws an icon button and a variant that can ask for attention. Painting starts with the
 * look-and-feel background, then derives colour, area and rotation afresh, so the spin needs no
 * stored angle: spin() records a start time, a timer requests repaints, and spinAngle() turns
 * elapsed time into radians. The help variant paints over the finished base button.
 */
#include "ui_toolkit/icons/IconButton.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"

#include <cmath>

namespace klomui
{
namespace
{
    juce::Colour dimmedWhenDisabled (juce::Colour colour, bool enabled)
    {
        if (enabled)
            return colour;
        // Scales the existing alpha instead of replacing it: 255 becomes 89, and a half
        // transparent 128 becomes 45.
        return colour.withAlpha ((juce::uint8)juce::jmin (255, (int)std::lround (colour.getAlpha() * 0.35)));
    }
} // namespace

IconButton::IconButton()
    : juce::Button ({})
{
}

void IconButton::spin()
{
    // The start time must be set before a tick arrives, because the timer callback takes a zero
    // start as idle and stops.
    spinStartMs = nowMs();
    startTimer (16);
}

float IconButton::spinAngle() const
{
    if (spinStartMs <= 0.0)
        return 0.0f;

    const auto t = (nowMs() - spinStartMs) / spinMs;
    if (t >= 1.0)
        return 0.0f;

    // Cubic ease-out: halfway through, t = 0.5 gives 1 - 0.125 = 0.875 of a turn, so the icon
    // slows towards the end.
    const auto angle = (1.0 - std::pow (1.0 - t, 3.0)) * juce::MathConstants<double>::twoPi;
    return angle > 0.0 ? (float)angle : 0.0f;
}

juce::Colour IconButton::iconColour (bool over, bool down) const
{
    const auto role = (int)getProperties().getWithDefault (detail::id::role, 0);

    // A toggled button overrides this choice with tone 0, except in the neutral and segment roles.
    auto colour = role == (int)Role::quiet && (over || down) ? tone (6) : coloursFor (role).text;
    if (role != (int)Role::neutral && role != (int)Role::segment && getToggleState())
        colour = tone (0);

    return dimmedWhenDisabled (colour, isEnabled());
}

juce::Rectangle<float> IconButton::iconArea() const
{
    return getLocalBounds().toFloat().withSizeKeepingCentre (iconSize, iconSize);
}

void IconButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), over, down);

    const auto colour = iconColour (over, down);
    const auto area = iconArea();

    // Restores the graphics state on leaving, so the rotation does not carry over into later
    // drawing.
    juce::Graphics::ScopedSaveState saved (g);
    if (const auto angle = spinAngle(); angle > 0.0f)
        g.addTransform (juce::AffineTransform::rotation (angle, area.getCentreX(), area.getCentreY()));

    if (drawsDie)
    {
        drawDie (g, dimmedWhenDisabled (juce::Colours::white, isEnabled()), area);
        return;
    }

    g.setColour (colour);
    drawIcon (g, iconName, area);
}

void IconButton::timerCallback()
{
    repaint();

    // The repaint requested above is painted later, when the start is already zero, so the last
    // frame shows the icon upright.
    if (spinStartMs <= 0.0 || nowMs() - spinStartMs >= spinMs)
    {
        spinStartMs = 0.0;
        stopTimer();
    }
}
} // namespace klomui

void HelpButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    IconButton::paintButton (g, over, down);

    if (!attention)
        return;

    using klomui::tone;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (tone (9).withAlpha ((juce::uint8) (over ? 0x73 : 0x4C)));
    g.fillRoundedRectangle (bounds, 6.0f);

    g.setColour (tone (6));
    // The translucent card now covers the icon drawn by the base class, so it is drawn again on
    // top.
    drawIcon (g, iconName, iconArea());

    g.setColour (tone (6).withAlpha ((juce::uint8)0xB2));
    const auto ring = bounds.reduced (1.0f);
    g.drawRoundedRectangle (ring, 5.0f, 2.0f);

    // The attention dot sits in the top right corner, ringed in the window tone.
    const auto d = juce::jmax (0.22f * bounds.getWidth(), 5.0f);
    // At a width of 32 the dot is 7.04 wide and starts at 23.46, leaving 1.5 to the right edge.
    const auto x = bounds.getWidth() - d - 1.5f;
    const auto y = 1.5f;
    g.setColour (tone (0));
    g.fillEllipse (x - 1.0f, y - 1.0f, d + 2.0f, d + 2.0f);
    g.setColour (tone (9));
    g.fillEllipse (x, y, d, d);
}
