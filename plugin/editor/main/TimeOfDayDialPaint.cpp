/*
 * Draws the dial and its caption from state that the drawing only reads: the clock, the look
 * settings in the touch field, and the dial's own widening, drag and glide fields. The dial is
 * laid out from its right edge, so the face keeps its place there while the bar and the toggle
 * come into view to its left as the component widens. The outline and the badge of the face tell a
 * shifted or locked clock from a running one.
 */
#include "plugin/editor/main/TimeOfDayDial.h"
#include "plugin/editor/playfield/PlayfieldTools.h"
#include "ui_toolkit/WallClock.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace
{
void strokeCircle (juce::Graphics& g, juce::Point<float> centre, float radius, float thickness)
{
    g.drawEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f, thickness);
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
}

/** A line from the centre at an angle clockwise from 12 o'clock. */
void hand (juce::Graphics& g, juce::Point<float> centre, float angle, float length, float thickness)
{
    g.drawLine ({centre, centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * length}, thickness);
}
} // namespace

void TimeOfDayDial::paint (juce::Graphics& g)
{
    const auto over = isMouseOver();
    const auto mouse = over ? getMouseXYRelative() : juce::Point<int>();
    // The `over` test is needed because `mouse` falls back to (0, 0), a point inside the dial,
    // when the pointer is elsewhere.
    const auto on = [&] (juce::Rectangle<int> area) { return over && area.contains (mouse); };

    if (expansion > 0.0f)
    {
        const juce::Graphics::ScopedSaveState state (g);
        // At a width of 26 the toggle's box starts at x = -25, so parts that have not yet come
        // into view are cut off at the dial's edge. The saved state ends with this block, which
        // lifts the clip before the face is drawn.
        g.reduceClipRegion (getLocalBounds());
        paintToggle (g, expansion >= 1.0f && on (toggleArea()));
        paintFalloffBar (g, expansion >= 1.0f && on (falloffArea()));
    }

    paintFace (g, on (faceArea()));
}

void TimeOfDayDial::paintToggle (juce::Graphics& g, bool hovered) const
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto m = juce::jmin (w, 26.0f);
    const juce::Rectangle<float> box (w - m - 25.0f, 3.0f, juce::jmax (m - 6.0f, 0.0f), juce::jmax (h - 6.0f, 0.0f));

    if (hovered)
    {
        g.setColour (klomui::tone (3));
        g.fillEllipse (box);
    }

    if (touchField.lookSettings.mode == 0)
    {
        g.setColour (klomui::tone (6));
        g.drawEllipse (box, 1.5f);
    }

    // The glyph: a black screen with a light frame inside.
    const auto c = 0.22f * box.getWidth();
    const juce::Rectangle<float> screen (box.getX() + c - 1.5f, box.getY() + c - 1.5f,
                                         juce::jmax (box.getWidth() - 2.0f * c, 0.0f) + 3.0f,
                                         juce::jmax (box.getHeight() - 2.0f * c, 0.0f) + 3.0f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (screen, 2.0f);
    g.setColour (klomui::tone (6));
    g.drawRoundedRectangle (screen.reduced (0.27f * screen.getWidth()), 1.5f, 1.2f);
}

void TimeOfDayDial::paintFalloffBar (juce::Graphics& g, bool hovered) const
{
    const auto lit = touchField.lookSettings.mode != 0;
    const auto colour = klomui::tone (lit ? 6 : 8);
    const auto fx = (float)falloffX();
    const juce::Point<float> glyph (fx + 16.0f, 13.0f);

    g.setColour (colour.withMultipliedAlpha (0.35f));
    strokeCircle (g, glyph, 7.4f, 1.2f);
    g.setColour (colour.withMultipliedAlpha (0.7f));
    strokeCircle (g, glyph, 5.0f, 1.2f);
    g.setColour (colour);
    fillCircle (g, glyph, 2.4f);

    const auto start = fx + 32.0f;
    const auto length = (float)trackLength;
    g.setColour (klomui::tone (5));
    g.drawLine (start, 13.0f, start + length, 13.0f, 2.0f);

    const auto falloff = touchField.lookSettings.alFalloff;
    // The position along the track is logarithmic: 2560 is 256 / 0.1, so 0.1 maps to 0 and 256 to
    // 1. A falloff of 1 gives log(10) / log(2560), about 0.29, and puts the knob some 22 pixels
    // along the 74. Smaller values, zero included, go to the left end without reaching the
    // logarithm.
    const auto p = falloff < 0.1f ? 0.0f : std::log (juce::jmin (falloff, 256.0f) / 0.1f) / std::log (2560.0f);
    const auto knobX = start + p * length;
    g.setColour (colour);
    g.drawLine (start, 13.0f, knobX, 13.0f, 2.0f);
    const auto diameter = (draggingFalloff || (lit && hovered)) ? 11.0f : 9.0f;
    fillCircle (g, {knobX, 13.0f}, diameter / 2.0f);
}

void TimeOfDayDial::paintFace (juce::Graphics& g, bool hovered) const
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto m = juce::jmin (w, 26.0f);
    const juce::Rectangle<float> box (w - m + 1.5f, 1.5f, juce::jmax (m - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));
    const auto r = box.getWidth() / 2.0f;
    const auto centre = box.getCentre();
    // A lock counts even without a shift; without a lock, a shift counts once it exceeds 0.001
    // hours, or 3.6 seconds.
    const auto standing = isLocked() || isHeld();

    g.setColour (klomui::tone ((hovered || draggingDial) ? 3 : 2));
    g.fillEllipse (box);
    g.setColour (klomui::tone (standing ? 6 : 5));
    g.drawEllipse (box, standing ? 1.5f : 1.0f);

    g.setColour (klomui::tone (8));

    for (int tick = 0; tick < 4; ++tick)
    {
        const auto angle = juce::MathConstants<float>::halfPi * (float)tick;
        const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
        g.drawLine ({centre + direction * (0.72f * r), centre + direction * (0.88f * r)}, 1.0f);
    }

    const juce::Time shown (shownMoment (klomui::wallClockMs()));
    // At 15:30:00 `minutes` is 30 and `hours` is fmod(15.5, 12) = 3.5, so the hands point at 180
    // and 105 degrees. Seconds and milliseconds enter as fractions, which lets both hands stand
    // between marks.
    const auto minutes =
        (float)shown.getMinutes() + (float)shown.getSeconds() / 60.0f + (float)shown.getMilliseconds() / 60000.0f;
    const auto hours = std::fmod ((float)shown.getHours() + minutes / 60.0f, 12.0f);

    g.setColour (klomui::tone (6));
    hand (g, centre, juce::MathConstants<float>::twoPi * hours / 12.0f, 0.45f * r, 2.0f);
    hand (g, centre, juce::MathConstants<float>::twoPi * minutes / 60.0f, 0.68f * r, 1.2f);
    fillCircle (g, centre, 1.5f);

    // The badge is left out during a glide, when the way back is already under way.
    if (!standing || travelling)
        return;

    // The way back to now: a small return arrow on a badge.
    const juce::Rectangle<float> badge (box.getRight() - 12.0f, box.getBottom() - 12.0f, 12.0f, 12.0f);
    g.setColour (klomui::tone (1));
    g.fillEllipse (badge);
    g.setColour (klomui::tone (6));
    g.drawEllipse (badge, 1.0f);

    const auto c = badge.getCentre();
    juce::Path arrow;
    // The arc runs clockwise from the top through the right side to the bottom, so it stops at
    // `end`, 1.6 below the centre. The new sub-path draws the head there without joining it to the
    // arc; both strokes open to the right, so the arrow points left.
    arrow.addCentredArc (c.x, c.y, 1.6f, 1.6f, 0.0f, 0.0f, juce::MathConstants<float>::pi, true);
    const auto end = c + juce::Point<float> (0.0f, 1.6f);
    arrow.startNewSubPath (end + juce::Point<float> (1.4f, -1.2f));
    arrow.lineTo (end);
    arrow.lineTo (end + juce::Point<float> (1.4f, 1.2f));
    g.strokePath (arrow, juce::PathStrokeType (1.2f));
}

void TimeOfDayWords::paint (juce::Graphics& g)
{
    klom::playfield_tools::paintFloatingPanel (g, getLocalBounds());

    const auto innerWidth = juce::jmax (getWidth() - 18, 0);
    const auto innerHeight = juce::jmax (getHeight() - 12, 0);
    const auto firstLine = juce::jmin (innerHeight, 19);
    const auto alignment = juce::Justification::centredRight;

    const auto stateFont = klomui::font (3, false).withExtraKerningFactor (0.08f);
    // The state is measured first and takes its width at the right edge, and the time gets the
    // rest less a gap of 6. With 150 pixels inside and a state 40 wide, the time has 104. In a
    // narrow caption the gap shrinks, so that the time's width never drops below zero.
    const auto stateWidth = juce::jmin ((int)std::ceil (stateFont.getStringWidthFloat (stateText)) + 2, innerWidth);
    g.setFont (stateFont);
    g.setColour (klomui::tone (stateLit ? 6 : 7));
    g.drawText (stateText, 9 + innerWidth - stateWidth, 6, stateWidth, firstLine, alignment, false);

    const auto timeWidth = (innerWidth - stateWidth) - juce::jmin (innerWidth - stateWidth, 6);
    g.setFont (klomui::font (1, true));
    g.setColour (klomui::tone (6));
    g.drawText (timeText, 9, 6, timeWidth, firstLine, alignment, false);

    g.setFont (klomui::font (3, false));
    g.setColour (klomui::tone (8));
    g.drawText (detailText, 9, firstLine + 6, innerWidth, innerHeight - firstLine, alignment, false);
}
