// The marks that show how each pad is played: axis lines, edge bars and the
// shake glyph, with their kicks and flights after a live entry or shake.

#include "plugin/editor/playfield/EditOverlay.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/Pad.h"

#include <cmath>

namespace
{
namespace ids = vq_touchfield::IDs;

constexpr double kickSeconds = 0.45;
constexpr double flightSeconds = 0.3;

/** Up, down, left, right: the bit and the direction of each. */
constexpr int directionBits[4] = {1, 2, 4, 8};
// Same order as directionBits, as one index is used for both. Up is negative because y grows
// downwards.
const juce::Point<float> directionVectors[4] = {{0.0f, -1.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}};

// Takes a single bit: 4 gives 2, while 0 or a combination such as 5 gives -1, which callers must
// test before indexing.
int indexOfBit (int bit)
{
    for (int i = 0; i < 4; ++i)
        if (directionBits[i] == bit)
            return i;

    return -1;
}

// Multiplies the alpha and leaves the colour: 200 at a factor of 0.55 becomes 110. The cap keeps
// the cast to eight bits from wrapping.
juce::Colour scaled (juce::Colour c, float f)
{
    return c.withAlpha ((juce::uint8)std::min (255, (int)std::round ((float)c.getAlpha() * f)));
}

// Blends towards white of the same alpha, so a glow brightens the mark without making it more
// opaque.
juce::Colour glowing (juce::Colour c, float amount)
{
    if (amount <= 0.0f)
        return c;

    return c.interpolatedWith (juce::Colours::white.withAlpha (c.getAlpha()), amount);
}

struct Measures
{
    juce::Rectangle<float> r;
    float s = 0.0f, b = 0.0f, i = 0.0f, c = 0.0f;
};
} // namespace

// Widgets are keyed by plugin id and widget id together. The result is null without a plugin node,
// without such a widget, or if the widget isn't a pad; callers then draw the mark at rest.
vq_touchfield::Pad* EditOverlay::padWidget (int widgetId) const
{
    const auto own = pluginNode();

    if (!own.isValid())
        return nullptr;

    const auto& widgets = touchField.getWidgets();
    const auto it = widgets.find ({(int)own.getProperty (ids::pluginId, -1), widgetId});
    return it == widgets.end() ? nullptr : dynamic_cast<vq_touchfield::Pad*> (it->second.get());
}

// Draws in two passes: first each pad's own marks, then the shake flights, so that a flying arrow
// passes over neighbouring pads instead of under them.
void EditOverlay::paintMarks (juce::Graphics& g, const std::vector<PadEntry>& pads, bool bandDragged)
{
    const auto inEffect = bandDragged ? bandHits : selectedPadIds();
    // Dims pads outside the selection to 0.55. With nothing selected, or during a band drag, all
    // pads keep full strength.
    const auto factorOf = [&] (const PadEntry& pad)
    {
        if (bandDragged || selectionKind == SelectionKind::None)
            return 1.0f;

        return std::find (inEffect.begin(), inEffect.end(), pad.widgetId) != inEffect.end() ? 1.0f : 0.55f;
    };

    const bool axisLines = editMode == 1;
    // View units per map unit, measured across the width; it converts the pads' border widths.
    const auto s = std::abs (touchField.mapToView ({0.0f, 0.0f}).x - touchField.mapToView ({1.0f, 1.0f}).x);

    for (const auto& pad : pads)
    {
        if (pad.hidden && !isSelected (pad.widgetId, pad.soundSourceId))
            continue;

        // Axis lines, edge bars and the glyph stay within the pad's rectangle.
        if (!g.clipRegionIntersects (mapRectToView (pad.bounds).getSmallestIntegerContainer().expanded (4)))
            continue;

        const auto f = editMode == 1 ? factorOf (pad) : 1.0f;

        if (axisLines && (pad.axisXMapped || pad.axisYMapped))
        {
            const auto r = mapRectToView (pad.bounds);
            const auto b = std::max (1.0f, pad.border * s);
            // The inset follows the border but takes at most 30% of the shorter side: a 40 by 20
            // pad with a border of 10 gets 6.
            const auto i = std::min (0.3f * std::min (r.getWidth(), r.getHeight()), b);
            const juce::Rectangle<float> inner{r.getX() + i, r.getY() + i, std::max (0.0f, r.getWidth() - 2 * i),
                                               std::max (0.0f, r.getHeight() - 2 * i)};
            // Dimming comes first, then the lines take 30% of what is left: alpha 255 at 0.55
            // gives 140.25, then 42.
            const auto a = std::min (255.0f, (float)pad.colour.getAlpha() * f);
            g.setColour (pad.colour.withAlpha ((juce::uint8)std::min (255, (int)std::round (a * 0.3f))));

            const auto dashes = [&g] (juce::Point<float> p0, juce::Point<float> p1)
            {
                const auto length = p0.getDistanceFrom (p1);

                if (length < 0.1f)
                    return;

                // t runs from 0 to 1 along the line, with three units drawn and three left out. At
                // a length of 60 the step is 0.1 and each dash covers 0.05; the last is cut at the
                // end point. The length test above keeps the divisor away from zero.
                for (float t = 0.0f; t < 1.0f; t += 6.0f / length)
                    g.drawLine ({p0 + (p1 - p0) * t, p0 + (p1 - p0) * std::min (t + 3.0f / length, 1.0f)}, 1.0f);
            };

            if (pad.axisXMapped)
                dashes ({inner.getCentreX(), inner.getY()}, {inner.getCentreX(), inner.getBottom()});

            if (pad.axisYMapped)
                dashes ({inner.getX(), inner.getCentreY()}, {inner.getRight(), inner.getCentreY()});
        }

        drawEdgeMarks (g, pad, f);
        drawShakeGlyph (g, pad, f);
    }

    // Not tested against the clip region as above, because a flight can leave its pad's rectangle.
    for (const auto& pad : pads)
        if (pad.shakes != 0 && (!pad.hidden || isSelected (pad.widgetId, pad.soundSourceId)))
            drawShakeFlight (g, pad, editMode == 1 ? factorOf (pad) : 1.0f);
}

void EditOverlay::drawEdgeMarks (juce::Graphics& g, const PadEntry& pad, float f) const
{
    if (pad.edges == 0)
        return;

    const auto r = mapRectToView (pad.bounds);
    const auto s = std::abs (touchField.mapToView ({0.0f, 0.0f}).x - touchField.mapToView ({1.0f, 1.0f}).x);
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto b = std::max (1.0f, pad.border * s);
    const auto i = std::min (0.3f * std::min (w, h), b);
    const auto c = pad.corner * s;
    const auto m = std::min (w, h);
    const auto thickness = std::max (1.0f, 0.5f * i);
    // Distance from the pad's edge to the middle of the bar: past the inset plus a gap and half
    // the bar, but at most a quarter of the shorter side, so that opposite bars don't meet on a
    // small pad.
    const auto d = std::min (0.25f * m, i + std::max (1.5f, 1.5f * thickness) + 0.5f * thickness);
    // How far a bar stops short of each end. It grows with the corner radius and with d but stays
    // within 30% of the side, leaving at least 40% for the bar. For side 100, c = 10 and d = 6 it
    // is max (10, 12) = 12, so the bar is 76 long.
    const auto margin = [&] (float side)
    { return std::max (std::min (std::max (0.1f * side, 0.8f * c), 0.2f * side), std::min (0.3f * side, 2.0f * d)); };
    const auto eH = margin (w), eV = margin (h);

    int kickBit = 0;
    // Negative means no kick, which is how it stays when the pad has no widget.
    float t = -1.0f;

    if (auto* widget = padWidget (pad.widgetId))
    {
        kickBit = widget->edgeFlash;
        t = (float)((klomui::nowMs() - widget->edgeFlashMs) * 0.001);
    }

    struct Bar
    {
        int bit;
        juce::Point<float> a, b, inward;
    };

    const Bar bars[4] = {{1, {x + eH, y + d}, {x + w - eH, y + d}, {0.0f, 1.0f}},
                         {2, {x + eH, y + h - d}, {x + w - eH, y + h - d}, {0.0f, -1.0f}},
                         {4, {x + d, y + eV}, {x + d, y + h - eV}, {1.0f, 0.0f}},
                         {8, {x + w - d, y + eV}, {x + w - d, y + h - eV}, {-1.0f, 0.0f}}};

    for (const auto& bar : bars)
    {
        if ((pad.edges & bar.bit) == 0)
            continue;

        auto a = bar.a, e = bar.b;
        auto width = thickness;
        float glow = 0.0f;

        // Only the bar that was last hit moves, and only for 0.45 seconds. k falls evenly from 1
        // to 0 over that time, so offset, width, length and glow all return to rest without a jump
        // at the end.
        if (kickBit == bar.bit && t >= 0.0f && t < (float)kickSeconds)
        {
            const auto k = 1.0f - t / (float)kickSeconds;
            const auto wobble = std::sin (15.079646f * t) * std::exp (-9.0f * t) * k;
            const auto widthFactor = 1.0f + 0.35f * std::exp (-10.0f * t) * k;
            const auto lengthFactor = 1.0f + 0.04f * std::exp (-9.0f * t) * k;
            glow = std::exp (-20.0f * t) * k;
            // The ends are rebuilt around the shifted middle, so the bar lengthens equally both
            // ways. A positive wobble moves it into the pad.
            const auto mid = (a + e) * 0.5f + bar.inward * (2.5f * i * wobble);
            const auto half = (e - a) * 0.5f * lengthFactor;
            a = mid - half;
            e = mid + half;
            width *= widthFactor;
        }

        g.setColour (scaled (glowing (pad.colour, 0.75f * glow), f));
        juce::Path path;
        path.startNewSubPath (a);
        path.lineTo (e);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// Works out size, place and animation of the glyph for one moment. drawShakeGlyph and
// drawShakeFlight both use it, so the flying arrow starts from the same centre and with the same
// shape as the resting one.
EditOverlay::ShakeGlyph EditOverlay::shakeGlyphOf (const PadEntry& pad) const
{
    ShakeGlyph glyph;
    const auto r = mapRectToView (pad.bounds);
    const auto w = r.getWidth(), h = r.getHeight();
    const auto m = std::min (w / 2.0f, h / 2.0f);

    glyph.centre = r.getCentre();
    auto u = std::max (0.3f, 0.016f * m);
    auto dot = std::max (1.7f, 2.9f * u);
    auto base = 8.5f * u, tip = 16.5f * u, halfWidth = 4.6f * u;

    const auto limit = std::max (1.4f * halfWidth, 6.0f * u + tip);

    // Shrinks all the parts by one factor when the glyph would reach beyond 40% of the half side.
    // For m = 10, u is 0.3 and the limit 6.75, above 4, so everything is scaled by about 0.59.
    if (limit > 0.0f && limit > 0.4f * m)
    {
        const auto k = 0.4f * m / limit;
        u *= k;
        dot *= k;
        base *= k;
        tip *= k;
        halfWidth *= k;
    }

    glyph.unit = u;
    glyph.dotRadius = dot;
    glyph.base = base;
    glyph.tip = tip;
    glyph.halfWidth = halfWidth;
    // The distance a flight covers, indexed like directionBits: the full height for up and down,
    // the full width for left and right.
    glyph.extents[0] = h;
    glyph.extents[1] = h;
    glyph.extents[2] = w;
    glyph.extents[3] = w;

    auto* widget = padWidget (pad.widgetId);

    if (widget != nullptr && pad.shakes != 0)
    {
        const bool hasShake = widget->element.getChildWithName ("SHAKE_X").isValid() ||
                              widget->element.getChildWithName ("SHAKE_Y").isValid();
        // Pads with a shake child take their own shake target, others the general follow point. A
        // point of exactly zero leaves the glyph centred.
        const auto follow = hasShake ? widget->shakeFollowTarget() : widget->follow;

        if (follow != juce::Point<float>())
        {
            const auto margin = 2.4f * u + 0.06f * m;
            const bool up = pad.shakes & 1, down = pad.shakes & 2, left = pad.shakes & 4, right = pad.shakes & 8;
            // How far the glyph extends to one side: the arrow's tip if that arrow is drawn, else
            // the dot, and at least half an arrow's width if arrows lie across.
            auto reach = [&] (bool arrow, bool across)
            { return std::max (arrow ? std::max (tip, dot) : dot, across ? halfWidth : 0.0f); };
            const auto reachUp = reach (up, left || right), reachDown = reach (down, left || right);
            const auto reachLeft = reach (left, up || down), reachRight = reach (right, up || down);
            // A follow value of 1 means the pad's edge, held back so that the arrows stay inside.
            // With h = 200, m = 100, u = 1.6 and a down arrow, 100 is limited to 100 - 9.84 - 26.4
            // = 63.76. The inner maximum keeps the limits in order on tiny pads.
            const auto dy = juce::jlimit (-std::max (0.0f, h / 2 - margin - reachUp),
                                          std::max (0.0f, h / 2 - margin - reachDown), follow.y * h / 2);
            const auto dx = juce::jlimit (-std::max (0.0f, w / 2 - margin - reachLeft),
                                          std::max (0.0f, w / 2 - margin - reachRight), follow.x * w / 2);
            glyph.centre += {dx, dy};
            // Corrects the flights for the moved centre: a glyph lower by dy has dy further to go
            // upwards and less downwards.
            glyph.extents[0] = std::max (0.0f, h + dy);
            glyph.extents[1] = std::max (0.0f, h - dy);
            glyph.extents[2] = std::max (0.0f, w + dx);
            glyph.extents[3] = std::max (0.0f, w - dx);
        }
    }

    if (widget != nullptr && widget->shakeFlash != 0)
    {
        const auto index = indexOfBit (widget->shakeFlash);
        const auto t = (float)((klomui::nowMs() - widget->shakeFlashMs) * 0.001);

        if (index >= 0 && t >= 0.0f && t < (float)kickSeconds)
        {
            const auto k = 1.0f - t / (float)kickSeconds;
            const auto wobble = k * std::sin (17.592918f * t + 0.6f) * std::exp (-9.0f * t);
            const auto glow = k * std::exp (-14.0f * t);

            if (wobble != 0.0f || glow != 0.0f)
            {
                // A forward swing moves the arrow by up to 6 units, a backward one by less than 1,
                // so it hardly sinks towards the dot. The scale likewise only grows on forward
                // swings.
                glyph.offset[index] = wobble >= 0.0f ? 6.0f * u * wobble : 0.8f * u * wobble;
                glyph.scale[index] = 1.0f + 0.4f * std::min (1.0f, 1.6f * std::max (wobble, 0.0f));
                glyph.glow[index] = glow;
                glyph.kick = directionVectors[index] * (0.8f * dot * wobble);
            }
        }

        if (index >= 0 && t >= 0.0f && t < (float)flightSeconds)
        {
            // q falls from 1 to 0, so the flight starts fast and slows as it fades. After 0.15
            // seconds q is 0.5: the arrow has covered 0.875 of its way at a strength of about
            // 0.35.
            const auto q = 1.0f - t / (float)flightSeconds;
            const auto strength = q * std::sqrt (q);

            if (strength != 0.0f)
            {
                glyph.flightDirection = widget->shakeFlash;
                glyph.flightDistance = (1.0f - q * q * q) * glyph.extents[index];
                glyph.flightStrength = strength;
            }
        }
    }

    return glyph;
}

void EditOverlay::drawShakeGlyph (juce::Graphics& g, const PadEntry& pad, float f) const
{
    if (pad.shakes == 0)
        return;

    const auto glyph = shakeGlyphOf (pad);

    for (const int index : {0, 3, 1, 2})
    {
        if ((pad.shakes & directionBits[index]) == 0)
            continue;

        const auto v = directionVectors[index];
        // At right angles to the direction, it spreads the arrow's base: up, (0, -1), gives (1,
        // 0).
        const juce::Point<float> p{-v.y, v.x};
        const auto spread = p * (glyph.scale[index] * glyph.halfWidth);
        juce::Path arrow;
        arrow.addTriangle (glyph.centre + v * (glyph.offset[index] + glyph.tip),
                           glyph.centre + v * (glyph.offset[index] + glyph.base) - spread,
                           glyph.centre + v * (glyph.offset[index] + glyph.base) + spread);
        g.setColour (scaled (glowing (pad.colour, 0.75f * glyph.glow[index]), f));
        g.fillPath (arrow);
    }

    // The dot is drawn last so that it lies over the arrows, and it shifts a little with the kick.
    g.setColour (scaled (pad.colour, f));
    const auto dot = glyph.centre + glyph.kick;
    g.fillEllipse (dot.x - glyph.dotRadius, dot.y - glyph.dotRadius, 2.0f * glyph.dotRadius, 2.0f * glyph.dotRadius);
}

void EditOverlay::drawShakeFlight (juce::Graphics& g, const PadEntry& pad, float f) const
{
    const auto glyph = shakeGlyphOf (pad);
    const auto index = indexOfBit (glyph.flightDirection);

    // Without a flight under way there is no direction or no strength left, and nothing is drawn.
    if (index < 0 || glyph.flightStrength <= 0.0f)
        return;

    const auto v = directionVectors[index];
    const juce::Point<float> p{-v.y, v.x};
    juce::Path arrow;
    arrow.addTriangle (glyph.centre + v * (glyph.flightDistance + glyph.tip),
                       glyph.centre + v * (glyph.flightDistance + glyph.base) - p * glyph.halfWidth,
                       glyph.centre + v * (glyph.flightDistance + glyph.base) + p * glyph.halfWidth);
    // The glow is constant here; the fade comes from the alpha alone, dimming times strength. A
    // dimmed pad halfway through has 0.55 * 0.35, about 0.19 of its alpha.
    g.setColour (scaled (glowing (pad.colour, 0.375f), f * glyph.flightStrength));
    g.fillPath (arrow);
}
