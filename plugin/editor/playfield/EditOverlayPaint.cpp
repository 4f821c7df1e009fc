// What the edit overlay draws, and its 50 ms tick.

#include "plugin/editor/playfield/EditOverlay.h"

#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"

#include <cmath>

namespace
{
namespace ids = vq_touchfield::IDs;

const juce::Colour white{0xFFFFFFFFu};
const juce::Colour black{0xFF000000u};
const juce::Colour accent{0xFF3BC9DBu};
// The first byte of each colour is its alpha, so both kinds of grid line let the map show through.
const juce::Colour majorLine{0x3D00ACFCu};
const juce::Colour minorLine{0x4C2A46B0u};
constexpr double flashMs = 1200.0;
constexpr double pulsePeriodMs = 900.0;
// Above this span of line indices on either axis, paintGrid draws no grid at all instead of a
// partial one.
constexpr int maxGridLines = 400;
// Used both as the rounding radius in clipToMapCorners and as the side of the corner squares in
// paint. The two must stay equal, or part of a curve would fall outside the squares that get the
// rounded clip.
constexpr int mapCornerRadius = 10;

// The clamped value is cast to uint8 to pick the JUCE overload that takes 0 to 255; the float
// overload expects 0 to 1.
juce::Colour withAlpha (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8)juce::jlimit (0, 255, alpha)); }

// Maps an opacity of 0 to 1 onto 0 to 255 and clamps outside it: 0.5 gives 127.5, which rounds to
// 128.
int unitAlpha (double a) { return a <= 0.0 ? 0 : a >= 1.0 ? 255 : (int)std::round (a * 255.0); }

juce::Font captionFont() { return klomui::font (klomui::Text::caption, true); }

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up so that a pill sized from this width is not a fraction of a pixel too narrow for
    // its text.
    return (int)std::ceil (font.getStringWidthFloat (text));
}

/** Strokes one line as dashes, the pattern restarting at its start. */
void dashedLine (juce::Graphics& g, juce::Point<float> p0, juce::Point<float> p1, float dash, float gap,
                 float thickness)
{
    const auto length = p0.getDistanceFrom (p1);

    // Also keeps the divisions by length below away from zero.
    if (length < 0.1f)
        return;

    const float pattern[2] = {dash, gap};
    // Position along the line as a fraction, 0 at p0 and 1 at p1. The dash lengths are in pixels,
    // hence the division by length. Dash and gap must not both be zero, or t would never advance
    // and the loop would not end.
    float t = 0.0f;
    int index = 0;

    while (true)
    {
        const auto next = t + pattern[index] / length;

        // Even steps of the pattern draw, odd ones only advance. The last dash is cut at the end
        // point: with length 20, dash 5 and gap 4, the dashes cover 0 to 5, 9 to 14 and 18 to 20.
        if (index == 0)
            g.drawLine ({p0 + (p1 - p0) * t, p0 + (p1 - p0) * std::min (next, 1.0f)}, thickness);

        if (next >= 1.0f)
            break;

        t = next;
        index ^= 1;
    }
}

void dashedRect (juce::Graphics& g, juce::Rectangle<float> r, float dash, float gap, float thickness)
{
    // The sides run clockwise, each starting where the previous one ended, so every corner begins
    // with a fresh dash. The strokes are centred on the edges and so reach half the thickness
    // outside the rectangle.
    dashedLine (g, r.getTopLeft(), r.getTopRight(), dash, gap, thickness);
    dashedLine (g, r.getTopRight(), r.getBottomRight(), dash, gap, thickness);
    dashedLine (g, r.getBottomRight(), r.getBottomLeft(), dash, gap, thickness);
    dashedLine (g, r.getBottomLeft(), r.getTopLeft(), dash, gap, thickness);
}

void cornerSquares (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (white);

    // Each square is 9 px wide and centred on its corner, so it sticks out 4.5 px beyond the
    // rectangle. Callers that cull by rectangle have to allow for that.
    for (const auto corner : {r.getTopLeft(), r.getTopRight(), r.getBottomLeft(), r.getBottomRight()})
        g.fillRect (juce::Rectangle<float> (corner.x - 4.5f, corner.y - 4.5f, 9.0f, 9.0f));
}

/** An outline `thickness` px wide lying inside the rectangle. */
void insideOutline (juce::Graphics& g, juce::Rectangle<float> r, float thickness) { g.drawRect (r, thickness); }

bool listHas (const std::vector<int>& list, int id) { return std::find (list.begin(), list.end(), id) != list.end(); }
} // namespace

void clipToMapCorners (juce::Graphics& g, int width, int height)
{
    juce::Path corners;
    corners.addRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, (float)mapCornerRadius);
    // This narrows the clip already in force and does not restore it, so the caller has to save
    // and restore the graphics state around the call.
    g.reduceClipRegion (corners);
}

void EditOverlay::paint (juce::Graphics& g)
{
    const klom::ui::TimingScope timing ("paint.editOverlay");
    // Collected once and shared by the body pass and the corner passes. Since paintLayers can run
    // up to five times for one paint, it must draw the same thing each time and must not change
    // what a later pass will read.
    const auto pads = collectPads();
    const auto width = getWidth(), height = getHeight();

    // Only the four corner squares of the map lie partly outside its rounded
    // rectangle. The body is painted under a plain rectangle clip, and each
    // corner square again under the rounded one: the same pixels as one
    // rounded clip, without testing every fill against a curved edge.
    const juce::Rectangle<int> corners[4] = {
        {0, 0, mapCornerRadius, mapCornerRadius},
        {width - mapCornerRadius, 0, mapCornerRadius, mapCornerRadius},
        {0, height - mapCornerRadius, mapCornerRadius, mapCornerRadius},
        {width - mapCornerRadius, height - mapCornerRadius, mapCornerRadius, mapCornerRadius}};

    {
        juce::Graphics::ScopedSaveState state (g);

        // Leaves the corner squares to the loop below. Without this, translucent fills would be
        // laid down twice there and come out too strong.
        for (const auto& corner : corners)
            g.excludeClipRegion (corner);

        paintLayers (g, pads);
    }

    for (const auto& corner : corners)
    {
        juce::Graphics::ScopedSaveState state (g);

        // False means that the area being repainted does not touch this corner, so the whole pass
        // can be skipped. That is the common case for a small repaint away from the edges.
        if (!g.reduceClipRegion (corner))
            continue;

        clipToMapCorners (g, width, height);
        paintLayers (g, pads);
    }
}

void EditOverlay::paintLayers (juce::Graphics& g, const std::vector<PadEntry>& pads)
{
    // These exclusions stay in the clip for all the layers below; the saved state in paint undoes
    // them after each pass.
    if (excludedAreas)
        for (const auto& area : excludedAreas())
            g.excludeClipRegion (area);

    if (g.getClipBounds().isEmpty())
        return;

    // Drawn before the edit layers, so in edit mode the veil and the pad frames go over this
    // outline.
    if (hoveredInstrumentId.isNotEmpty())
    {
        g.setColour (accent);

        for (const auto& pad : pads)
            if (pad.soundSourceId == hoveredInstrumentId)
                insideOutline (g, mapRectToView (pad.bounds), 2.0f);
    }

    paintDropTarget (g, pads);

    // Edit mode draws the marks itself, between the grid and the pad frames, hence the return
    // before the call below.
    if (editMode == 1)
    {
        paintEditMode (g, pads);
        return;
    }

    // Outside edit mode the marks are painted here only while the touch field has no renderer.
    if (touchField.getRenderer() == nullptr)
        paintMarks (g, pads, true);
}

void EditOverlay::paintDropTarget (juce::Graphics& g, const std::vector<PadEntry>& pads)
{
    // An empty key means that no drop is aimed at a pad, and then the badge at the pointer is left
    // out as well.
    if (dropTargetKey.isEmpty())
        return;

    for (const auto& pad : pads)
    {
        // The key is the sound source id, a bar and the widget id, such as "abc|12". A pad without
        // a source gives "|12". Code that sets dropTargetKey has to build it in exactly this form.
        if (pad.soundSourceId + "|" + juce::String (pad.widgetId) != dropTargetKey)
            continue;

        const auto rect = mapRectToView (pad.bounds);
        g.setColour (withAlpha (pad.colour, 0x4C));
        g.fillRect (rect);
        // Moves a channel 37.5 percent of the way to white, so the outline stands out from the
        // fill of the same hue: 55 becomes 255 - 0.625 * 200 = 130, while 255 stays 255.
        const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (int)(255.0 - 0.625 * (255.0 - c)); };
        g.setColour (juce::Colour (lighten (pad.colour.getRed()), lighten (pad.colour.getGreen()),
                                   lighten (pad.colour.getBlue()), pad.colour.getAlpha()));
        insideOutline (g, rect, 2.0f);
    }

    // Places the 22 px badge to the upper right of the pointer, its lower edge 2 px above it, so
    // the pointer does not cover the icon.
    const auto p = (dragPoint + juce::Point<int> (2, -24)).toFloat();
    const juce::Rectangle<float> badge{p.x, p.y, 22.0f, 22.0f};
    klomui::paintSoftShadow (g, badge);
    g.setColour (klomui::tone (1));
    g.fillRoundedRectangle (badge, 6.0f);
    g.setColour (withAlpha (white, 0x10));
    // Inset by half a pixel, so the 1 px stroke fills the outermost pixel ring of the badge
    // instead of straddling its edge.
    g.drawRoundedRectangle ({p.x + 0.5f, p.y + 0.5f, 21.0f, 21.0f}, 5.5f, 1.0f);
    g.setColour (klomui::tone (6));
    drawIcon (g, "lines", {p.x + 4.0f, p.y + 4.0f, 14.0f, 14.0f});
}

void EditOverlay::paintEditMode (juce::Graphics& g, const std::vector<PadEntry>& pads)
{
    // The layers go from bottom to top. Other instances' pads come before the veil and are dimmed
    // by it; grid, marks, frames and numbers come after it and keep their full strength. Moving a
    // call changes what gets darkened.
    const auto font = captionFont();
    g.setFont (font);

    paintOtherPads (g, font);

    // The selection in effect, and the veil around it.
    const bool bandDragged = dragMode == DragMode::Band && dragStarted;
    // While a band is being dragged, the pads it touches stand in for the real selection, which
    // changes only in endBand. Veil and frames both work from this list.
    const auto inEffect = bandDragged ? bandHits : selectedPadIds();

    // With nothing selected the veil would have no holes and would darken the whole map, so it is
    // skipped; it is also skipped during a band drag.
    if (!bandDragged && selectionKind != SelectionKind::None && !g.getClipBounds().isEmpty())
        paintVeil (g, pads, inEffect);

    paintGrid (g, pads);
    paintMarks (g, pads, bandDragged);
    paintPadFrames (g, pads, inEffect, bandDragged, font);

    if (chokeNumbering && selectionKind == SelectionKind::Instrument)
        paintInstrumentNumbers (g, pads, font);

    paintBandOrGroupBox (g, bandDragged);
}

/** Other instances' pads, hatched, with their channel. */
void EditOverlay::paintOtherPads (juce::Graphics& g, const juce::Font& font)
{
    // Subtracting two mapped points cancels the view's offset and leaves the pure horizontal
    // scale, which turns a corner radius from map units into pixels.
    const auto pixelsPerUnit = touchField.mapToView ({1.0f, 0.0f}).x - touchField.mapToView ({0.0f, 0.0f}).x;

    for (const auto& other : otherPads())
    {
        const auto r = mapRectToView (other.bounds);

        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            continue;

        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        // A radius is capped at half the shorter side, where the ends become full half circles.
        const auto radius = std::min (0.5f * std::min (r.getWidth(), r.getHeight()), other.corner * pixelsPerUnit);
        clip.addRoundedRectangle (r, radius);
        g.reduceClipRegion (clip);
        g.setColour (withAlpha (klomui::tone (6), 0x38));

        const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

        // Each stripe joins the points where x + y equals k, a 45 degree line. Taking k from
        // multiples of 12 in view coordinates makes the hatching line up between neighbouring
        // pads. For a corner at (10, 20) the sum is 30, so k starts at 24, just before the corner,
        // and the first stripe is not lost.
        for (auto k = std::floor ((x + y) / 12.0f) * 12.0f; k < x + w + y + h; k += 12.0f)
            g.drawLine (k - (y + h), y + h, k - y, y, 4.0f);

        if (other.channel > 0)
        {
            const auto text = "CH " + juce::String (other.channel);
            const auto pw = (float)(textWidth (font, text) + 12);

            // The channel pill is left out unless it fits with 2 px to spare on each side, so it
            // is never cut by the pad's clip.
            if (w >= pw + 4.0f && h >= 22.0f)
            {
                const juce::Rectangle<float> pill{x + w / 2.0f - pw / 2.0f, y + h / 2.0f - 9.0f, pw, 18.0f};
                g.setColour (withAlpha (klomui::tone (2), 0xE6));
                g.fillRoundedRectangle (pill, 6.0f);
                g.setColour (klomui::tone (6));
                g.drawText (text, pill, juce::Justification::centred, false);
            }
        }
    }
}

/** Darkens everything but the pads of the selection in effect. */
void EditOverlay::paintVeil (juce::Graphics& g, const std::vector<PadEntry>& pads, const std::vector<int>& inEffect)
{
    juce::Path veil;
    veil.addRectangle (getLocalBounds().toFloat());

    for (const auto& pad : pads)
        if (listHas (inEffect, pad.widgetId))
            veil.addRectangle (mapRectToView (pad.bounds));

    // Switches to the even-odd rule: a point inside the outer rectangle alone is enclosed once and
    // filled, a point also inside one selected pad is enclosed twice and left clear.
    veil.setUsingNonZeroWinding (false);
    g.setColour (withAlpha (black, 0x73));
    g.fillPath (veil);
}

/** The grid, stopped at the pads. */
void EditOverlay::paintGrid (juce::Graphics& g, const std::vector<PadEntry>& pads)
{
    // Loaded once so that one step value serves the whole pass. Zero or less means no grid.
    if (const auto step = klom::playfield::gridStep.load(); step > 0.0f)
    {
        const auto m0 = mapPointOf ({0.0f, 0.0f});
        const auto m1 = mapPointOf ({(float)getWidth(), (float)getHeight()});
        // Indices of the first and last grid multiples inside the overlay. With a step of 0.1 and
        // a visible range of 0.25 to 1.05, these are ceil(2.5) = 3 and floor(10.5) = 10.
        const auto firstX = (int)std::ceil (m0.x / step), lastX = (int)std::floor (m1.x / step);
        const auto firstY = (int)std::ceil (m0.y / step), lastY = (int)std::floor (m1.y / step);

        if (lastX - firstX <= maxGridLines && lastY - firstY <= maxGridLines)
        {
            // From a step of 0.1 upwards every fifth line is major. Below that, the count is
            // chosen to put major lines about 0.1 map units apart: a step of 0.025 gives every
            // fourth line. The limit is 0.0999 so that a step of 0.1 with a small float error
            // still counts as 0.1.
            const int major = step >= 0.0999f ? 5 : std::max (1, (int)std::round (0.1f / step));
            juce::Graphics::ScopedSaveState state (g);

            // Takes the pads out of the clip, so the lines can be drawn across the full overlay
            // and still stop at each pad.
            for (const auto& pad : pads)
                g.excludeClipRegion (mapRectToView (pad.bounds).getSmallestIntegerContainer());

            // The remainder is also zero for negative multiples, so major lines keep their spacing
            // on both sides of the map's origin.
            const auto colourOf = [major] (int i) { return i % major == 0 ? majorLine : minorLine; };
            // The reverse of mapPointOf: map to touch field view, then from there to this
            // overlay's own coordinates.
            const auto toView = [this] (juce::Point<float> mapPoint)
            { return getLocalPoint (&touchField, touchField.mapToView (mapPoint)); };

            if (getHeight() > 0)
                for (int i = firstX; i <= lastX; ++i)
                {
                    g.setColour (colourOf (i));
                    // A 1 px wide integer rectangle keeps the line crisp; a line at a fractional
                    // position would be smeared over two columns.
                    g.fillRect ((int)std::round (toView ({(float)i * step, 0.0f}).x), 0, 1, getHeight());
                }

            if (getWidth() > 0)
                for (int j = firstY; j <= lastY; ++j)
                {
                    g.setColour (colourOf (j));
                    g.fillRect (0, (int)std::round (toView ({0.0f, (float)j * step}).y), getWidth(), 1);
                }
        }
    }
}

/** Each pad's frame, the selected pad's handles, captions, flashes and pulses. */
void EditOverlay::paintPadFrames (juce::Graphics& g, const std::vector<PadEntry>& pads,
                                  const std::vector<int>& inEffect, bool bandDragged, const juce::Font& font)
{
    // Read once per call so that pulsing pads share the same phase.
    const auto now = klomui::nowMs();

    for (const auto& pad : pads)
    {
        // The visibility test below grows this rectangle by 6 px, because cornerSquares reaches
        // 4.5 px past it.
        const auto r = mapRectToView (pad.bounds);

        // Everything below stays within the pad's rectangle (outlines, handles, captions).
        if (!g.clipRegionIntersects (r.getSmallestIntegerContainer().expanded (6)))
            continue;

        const bool selected = isSelected (pad.widgetId, pad.soundSourceId);

        // An unselected hidden pad gets this faint outline and nothing else: the continue also
        // skips its caption, flash and pulse.
        if (pad.hidden && !selected)
        {
            g.setColour (withAlpha (white, 0x14));
            insideOutline (g, r, 1.0f);
            continue;
        }

        if (listHas (inEffect, pad.widgetId))
        {
            g.setColour (withAlpha (white, bandDragged ? 0xE6 : 0xB2));
            insideOutline (g, r, 2.0f);
        }
        else
        {
            g.setColour (withAlpha (white, 0x40));
            insideOutline (g, r, 1.0f);
        }

        // Handles for a single selected pad. An instrument or list gets its handles around the
        // common box in paintBandOrGroupBox.
        if (!bandDragged && selectionKind == SelectionKind::Pad && pad.widgetId == padId)
            cornerSquares (g, r);

        // Stays 0, meaning no number, unless choke numbering is on, a single pad is selected and
        // this pad shares that pad's instrument.
        const int number = chokeNumbering && selectionKind == SelectionKind::Pad && pad.soundSourceId.isNotEmpty() &&
                                   pad.soundSourceId == instrumentId
                               ? pad.padNumber
                               : 0;
        const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

        if (w >= 40.0f && h >= 22.0f)
        {
            juce::String caption = number <= 0 ? pad.padName : juce::String (number);

            // Joins number and name with a middle dot, given as UTF-8 bytes, as in "3 · Kick".
            if (number > 0 && pad.padName.isNotEmpty())
                caption << juce::String::fromUTF8 (" \xc2\xb7 ") << pad.padName;

            if (caption.isNotEmpty())
            {
                const float a = number > 0 ? 2.0f : 4.0f;
                // The pill is as wide as its text plus 10 px, but stays inside the pad. On a 60 px
                // pad without a number, a 70 px caption wants 80 and gets 60 - 8 = 52; drawText
                // then shortens it with an ellipsis.
                const auto pw = std::min (w - 2.0f * a, (float)(textWidth (font, caption) + 10));
                const float e = pw > 20.0f ? 5.0f : 0.0f;
                g.setColour (withAlpha (klomui::tone (0), 0xD9));
                g.fillRoundedRectangle ({x + a, y + a, pw, 16.0f}, 3.0f);
                g.setColour (klomui::tone (6));
                g.drawText (caption, juce::Rectangle<float> (x + a + e, y + a, std::max (pw - 2.0f * e, 0.0f), 16.0f),
                            juce::Justification::centredLeft, true);
            }
        }
        else if (number > 0)
        {
            const auto text = juce::String (number);
            const auto pw = (float)(textWidth (font, text) + 6);

            if (pw + 2.0f <= w && h >= 12.0f)
            {
                const float e = pw > 20.0f ? 5.0f : 0.0f;
                const auto ph = std::min (h - 2.0f, 16.0f);
                g.setColour (withAlpha (klomui::tone (0), 0xD9));
                g.fillRoundedRectangle ({x + 1.0f, y + 1.0f, pw, ph}, 3.0f);
                g.setColour (klomui::tone (6));
                g.drawText (text, juce::Rectangle<float> (x + 1.0f + e, y + 1.0f, std::max (pw - 2.0f * e, 0.0f), ph),
                            juce::Justification::centred, true);
            }
        }

        if (const auto flash = flashStarts.find (pad.widgetId); flash != flashStarts.end())
        {
            // Progress from 0 to 1 over flashMs. The squared weight fades quickly at first and
            // then slowly: after 600 ms it is 0.25. Past t = 1 the square would grow again, so the
            // test of t below is needed; timerCallback removes finished entries, not this code.
            const auto t = (now - flash->second) / flashMs;
            const auto weight = (1.0 - t) * (1.0 - t);

            if (t < 1.0 && weight > 0.0)
            {
                g.setColour (withAlpha (white, unitAlpha (0.7 * weight)));
                g.fillRect (r);
                g.setColour (withAlpha (white, unitAlpha (weight)));
                insideOutline (g, r, 3.0f);
            }
        }

        if (pulsingPads.count (pad.widgetId) != 0)
        {
            // A raised cosine: 0 when the pulse starts, 0.3 opacity after 450 ms and back to 0
            // after 900 ms, so the tint fades in without a jump.
            const auto a =
                (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (now - pulseStart) / pulsePeriodMs)) * 0.3;
            g.setColour (withAlpha (pad.colour, (int)std::round (a * 255.0)));
            g.fillRect (r);
        }
    }
}

/** Each numbered instrument's number above the box of its pads. */
void EditOverlay::paintInstrumentNumbers (juce::Graphics& g, const std::vector<PadEntry>& pads, const juce::Font& font)
{
    std::map<juce::String, juce::Rectangle<float>> boxes;

    for (const auto& pad : pads)
    {
        if (pad.hidden || instrumentNumbers.count (pad.soundSourceId) == 0)
            continue;

        auto& box = boxes[pad.soundSourceId];
        // A new map entry starts as an empty rectangle, and getUnion with an empty rectangle
        // returns the other one, so the box does not stretch to the origin.
        box = box.getUnion (mapRectToView (pad.bounds));
    }

    for (const auto& [id, box] : boxes)
    {
        // The index operator would insert a missing id, but boxes holds only ids that passed the
        // count test above.
        const auto text = juce::String (instrumentNumbers[id]);
        const auto pw = (float)(textWidth (font, text) + 10);
        // The 16 px pill sits 3 px above the box, unless that would cross the overlay's top: a box
        // at y = 40 puts it at 21, one at y = 10 moves it inside to 13.
        const auto top = box.getY() - 19.0f < 0.0f ? box.getY() + 3.0f : box.getY() - 19.0f;
        const juce::Rectangle<float> pill{box.getX(), top, pw, 16.0f};
        g.setColour (withAlpha (klomui::tone (0), 0xD9));
        g.fillRoundedRectangle (pill, 3.0f);
        g.setColour (klomui::tone (6));
        g.drawText (text, pill, juce::Justification::centred, false);
    }
}

/** The rubber band while it is dragged, or the box of an instrument or list selection. */
void EditOverlay::paintBandOrGroupBox (juce::Graphics& g, bool bandDragged)
{
    if (bandDragged)
    {
        // bandRect is kept in map units, so the band stays on the same part of the map if the view
        // changes during the drag.
        const auto r = mapRectToView (bandRect);
        g.setColour (withAlpha (white, 0x14));
        g.fillRect (r);
        g.setColour (withAlpha (white, 0x99));
        dashedRect (g, r, 5.0f, 4.0f, 1.5f);
    }
    else if (selectionKind == SelectionKind::Instrument || selectionKind == SelectionKind::List)
    {
        juce::Rectangle<float> bounds;

        if (selectionBounds (bounds))
        {
            const auto r = mapRectToView (bounds);
            g.setColour (withAlpha (white, 0xB2));
            dashedRect (g, r, 5.0f, 4.0f, 1.5f);
            cornerSquares (g, r);
        }
    }
}

// JUCE calls this after the child components have painted, which puts the drop ghosts on top of
// them.
void EditOverlay::paintOverChildren (juce::Graphics& g) { paintGhosts (g); }

void EditOverlay::paintGhosts (juce::Graphics& g)
{
    if (!dropPreview)
        return;

    const auto p = *dropPreview;
    const int n = std::max (1, dropPreviewCount);
    // The smallest square-like grid that holds n ghosts: 5 items give 3 columns, and the integer
    // round-up below gives 2 rows.
    const int columns = std::max (1, (int)std::ceil (std::sqrt ((double)n)));
    const int rows = (n + columns - 1) / columns;
    juce::Path ghosts;

    for (int i = 0; i < n; ++i)
    {
        const auto column = (float)(i % columns), row = (float)(i / columns);
        // The grid is centred on the drop point in map units. Cells are 0.18 apart and 0.15 wide;
        // subtracting 0.075 turns a cell's centre into its top left. With 3 columns the centres
        // lie at -0.18, 0 and 0.18 from the point. An incomplete last row fills from the left.
        const juce::Rectangle<float> mapRect{((float)(columns - 1) * -0.5f + column) * 0.18f + p.x - 0.075f,
                                             ((float)(rows - 1) * -0.5f + row) * 0.18f + p.y - 0.075f, 0.15f, 0.15f};
        ghosts.addRoundedRectangle (mapRectToView (mapRect), 6.0f);
    }

    const auto own = processor.ownPluginNode();
    // Without a valid own node the preview counts as not full and keeps the accent colour.
    const bool full = own.isValid() && processor.freeNotesAndControllers (own).first <= 0;
    const auto colour = full ? klomui::tone (10) : accent;

    g.setColour (withAlpha (colour, 0x2E));
    g.fillPath (ghosts);

    juce::Path dashed;
    const float pattern[2] = {6.0f, 4.0f};
    juce::PathStrokeType stroke (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // This yields the outline of the dashes as a path of its own, which is why it is filled below
    // and not stroked.
    stroke.createDashedStroke (dashed, ghosts, pattern, 2);
    g.setColour (colour);
    g.fillPath (dashed);
}

// Leaves 12 px to the left edge and, with 44 - 32, also 12 px to the bottom.
void EditOverlay::resized() { gridBox.setBounds (12, getHeight() - 44, 134, 32); }

void EditOverlay::setPulsingPads (std::set<int> ids)
{
    // Returning early for an unchanged set keeps the phase of a running pulse; resetting
    // pulseStart on each repeated call would hold the tint near zero.
    if (ids == pulsingPads)
        return;

    pulsingPads = std::move (ids);
    pulseStart = klomui::nowMs();
    repaint();
}

void EditOverlay::flashPads (const std::vector<int>& ids)
{
    const auto now = klomui::nowMs();

    for (auto id : ids)
        flashStarts[id] = now;

    repaint();
}

void EditOverlay::timerCallback()
{
    cancelDragOnEscape();

    // Catches an internal drag that ended without the overlay's drag state being cleared, so no
    // ghosts stay behind. File drags from outside do not run through the DragAndDropContainer, so
    // this check would end them at once; hence the flag.
    if (dragOver && !externalFileDrag)
    {
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

        if (container == nullptr || !container->isDragAndDropActive())
        {
            dropPreview.reset();
            extraDragOverMap = false;
            setDragOver (false);
            repaint();
        }
    }

    if (!flashStarts.empty())
    {
        const auto now = klomui::nowMs();

        // erase returns the next iterator, so the loop goes on safely after a removal. The repaint
        // follows even when the last entry has just gone, because that paint clears the remains of
        // its flash.
        for (auto it = flashStarts.begin(); it != flashStarts.end();)
            it = (now - it->second) / flashMs >= 1.0 ? flashStarts.erase (it) : std::next (it);

        repaint();
    }

    if (!pulsingPads.empty())
        repaint();

    // The space key is polled, and the cursor is touched only when its state changes. During a pan
    // the new state is recorded but the dragging hand stays; mouseUp then sets the cursor from the
    // key's state.
    if (const bool space = klom::input::spaceDown(); space != spaceWasDown)
    {
        spaceWasDown = space;

        if (!panning)
            setPanCursor (space);
    }
}
