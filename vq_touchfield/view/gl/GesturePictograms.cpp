/*
 * Turns a pad's state record and a clock reading into drawable data: one set of uniforms for the
 * pictogram in the middle and a list of capsules for the edges. Both builders keep nothing between
 * calls, so an animation is worked out afresh from the time since its trigger and ends once that
 * time leaves its window. They share the side order of sideBits, and the fragment shader counts
 * sides the same way, so the three must change together. The shaders draw one square around the
 * centre and find the shapes in it by signed distance, which is why the extent has to cover
 * wherever a shape can travel.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/GesturePictograms.h"

#include <cmath>

namespace vq_touchfield
{
namespace
{
    constexpr juce::uint8 sideBits[4] = {1, 2, 4, 8};

    /** Unit vectors of the sides, y down: top, bottom, left, right. */
    const juce::Point<float> outwards[4] = {{0.0f, -1.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}};

    /** The time since a trigger on the modulo-1000 clock. */
    float sinceTrigger (float nowSeconds, float triggerSeconds)
    {
        auto t = nowSeconds - triggerSeconds;

        // A trigger at 999.9 read at 0.1 gives -999.8, which becomes 0.2. A trigger slightly ahead
        // of now comes out near 1000 and so counts as long finished.
        if (t < 0.0f)
            t += 1000.0f;

        return t;
    }

    // A shot copy ends with its apex at the side's distance plus the resting apex distance, so the
    // square must reach that far. The extent can grow here but not shrink, which makes a second
    // call with new distances harmless.
    void widenExtent (PictoInstance& picto)
    {
        for (int i = 0; i < 4; ++i)
            if ((picto.sides & sideBits[i]) != 0)
                picto.extent = std::max (picto.extent, picto.distances[(size_t)i] + picto.triangle[1]);
    }
} // namespace

// Combined bits such as 3, and 0 itself, give -1, which the callers take as nothing triggered.
int pictoSideIndex (int sideBit) noexcept
{
    switch (sideBit)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    default:
        return -1;
    }
}

std::optional<PictoInstance> pictogramFor (const RenderRecord& state, float nowSeconds)
{
    const auto sides = (juce::uint8) (state.shakes & 15);

    if (sides == 0)
        return std::nullopt;

    // The border straddles the bounds, so the outer box grows by half a border on each side: a
    // width of 100 with a border of 4 gives 104, starting 2 pixels further left. Negative sizes
    // are held at 0.
    const auto bt = state.borderWidth;
    const auto outerW = std::max (state.bounds.getWidth() + bt, 0.0f);
    const auto outerH = std::max (state.bounds.getHeight() + bt, 0.0f);
    const auto shorter = std::min (outerW, outerH);

    PictoInstance picto;
    picto.sides = sides;
    picto.colour = state.strokeColour;
    picto.centre = {state.bounds.getX() - bt * 0.5f + outerW * 0.5f, state.bounds.getY() - bt * 0.5f + outerH * 0.5f};

    // m is the unit the icon is measured in. With a shorter side of 200 it is 3.2, giving a dot
    // radius of 9.28 and an apex at 52.8. Below a shorter side of 18.75 the minimum of 0.3 takes
    // over.
    auto m = std::max (0.016f * shorter, 0.3f);
    auto dot = std::max (2.9f * m, 1.7f);
    std::array<float, 3> triangle{8.5f * m, 16.5f * m, 4.6f * m};
    // The furthest a kicked apex gets: its resting distance plus the full kick of 6 m, 22.5 m in
    // all. That is 0.36 of the shorter side, under the limit of 0.4, until the minimum m applies.
    // A shorter side of 10 gives a reach of 6.75 against a limit of 4, so everything shrinks by
    // 0.593.
    const auto reach = std::max (6.0f * m + 16.5f * m, 1.4f * 4.6f * m);
    const auto limit = 0.4f * shorter;

    if (reach > limit && reach > 0.0f)
    {
        const auto scale = limit / reach;
        m *= scale;
        dot *= scale;

        for (auto& v : triangle)
            v *= scale;

        picto.extent = limit;
    }
    else
    {
        picto.extent = reach;
    }

    picto.m = m;
    picto.dotRadius = dot;
    picto.triangle = triangle;
    picto.distances = {outerH, outerH, outerW, outerW};
    // Reads the distances and the triangle, so both have to be set first.
    widenExtent (picto);

    // The offset moves the pictogram towards where the pad was last played,
    // never so far that an icon leaves the pad.
    const juce::Point<float> offset (state.follow[0], state.follow[1]);

    if (offset.x != 0.0f || offset.y != 0.0f)
    {
        const auto margin = 2.4f * m + 0.06f * shorter;
        const auto has = [&] (int bit) { return (sides & bit) != 0; };
        // How far the artwork stretches from its centre towards one side: to the apex if an icon
        // points there, otherwise to the dot's rim. Icons on the other axis add their half width.
        const auto reachTowards = [&] (int bit, bool otherAxisHasIcons)
        {
            auto r = has (bit) ? std::max (triangle[1], dot) : dot;
            return otherAxisHasIcons ? std::max (r, triangle[2]) : r;
        };

        const auto verticalIcons = has (1) || has (2);
        const auto horizontalIcons = has (4) || has (8);
        // Holding both ends at 0 or beyond keeps low at or under high, as jlimit needs. A pad too
        // small for the artwork ends up with both at 0, so the icon stays centred on that axis.
        const auto clampAxis = [&] (float value, float half, float reachNegative, float reachPositive)
        {
            const auto low = -std::max (half - margin - reachNegative, 0.0f);
            const auto high = std::max (half - margin - reachPositive, 0.0f);
            return juce::jlimit (low, high, value);
        };

        // The offset is a fraction of half the pad. On a pad 200 by 200 with an icon on the right,
        // 0.5 asks for 50 pixels; the margin of 19.68 and the apex at 52.8 leave 27.52, so it
        // moves by that much.
        const juce::Point<float> d (clampAxis (offset.x * outerW * 0.5f, outerW * 0.5f, reachTowards (4, verticalIcons),
                                               reachTowards (8, verticalIcons)),
                                    clampAxis (offset.y * outerH * 0.5f, outerH * 0.5f,
                                               reachTowards (1, horizontalIcons), reachTowards (2, horizontalIcons)));

        picto.centre += d;
        // Moving down leaves a longer way to the top and a shorter one to the bottom, and likewise
        // across. The extent is widened again because one of the ways may now be longer than
        // before.
        picto.distances = {std::max (outerH + d.y, 0.0f), std::max (outerH - d.y, 0.0f), std::max (outerW + d.x, 0.0f),
                           std::max (outerW - d.x, 0.0f)};
        widenExtent (picto);
    }

    const auto triggered = pictoSideIndex (state.shakeFlash);

    if (triggered >= 0)
    {
        const auto t = sinceTrigger (nowSeconds, state.shakeFlashTime);
        const auto i = (size_t)triggered;

        // q falls in a straight line to 0 at 0.45 s, so the motion ends at rest without a jump. b
        // is a damped swing that starts at sin 0.6, about 0.56, so the icon is already kicked out
        // by roughly 3.4 m in the first frame. Inward swings are scaled by 0.8 m instead of 6 m.
        if (t >= 0.0f && t < 0.45f)
        {
            const auto q = 1.0f - t / 0.45f;
            const auto b = q * std::sin (17.592918f * t + 0.6f) * std::exp (-9.0f * t);
            const auto f = q * std::exp (-14.0f * t);
            picto.kick[i] = b >= 0.0f ? 6.0f * m * b : 0.8f * m * b;
            // The width grows on outward swings alone and stops at 1.4, reached when b is 0.625;
            // the reach above counts on that cap.
            picto.stretch[i] = 1.0f + 0.4f * std::min (1.6f * std::max (b, 0.0f), 1.0f);
            picto.flash[i] = f;
            picto.dotShift = outwards[i] * (0.8f * b * dot);
        }

        // The shot slows down as it travels: at 0.15 s z is 0.5, so it has covered 87.5 percent of
        // its way and its alpha is about 0.35.
        if (t >= 0.0f && t < 0.3f)
        {
            const auto z = 1.0f - t / 0.3f;
            picto.shotSide = sideBits[i];
            picto.shotDistance = (1.0f - z * z * z) * picto.distances[i];
            picto.shotAlpha = z * std::sqrt (z);
        }
    }

    return picto;
}

std::vector<EdgeMarker> edgeMarkersFor (const RenderRecord& state, float nowSeconds)
{
    std::vector<EdgeMarker> markers;
    const auto sides = state.edges & 15;

    if (sides == 0)
        return markers;

    const auto bt = state.borderWidth;
    const auto thickness = std::max (bt * 0.5f, 1.0f);
    const auto left = state.bounds.getX() - bt * 0.5f;
    const auto top = state.bounds.getY() - bt * 0.5f;
    const auto w = std::max (state.bounds.getWidth() + bt, 0.0f);
    const auto h = std::max (state.bounds.getHeight() + bt, 0.0f);
    const auto right = left + w;
    const auto bottom = top + h;

    // Inset of a marker's centre line from the outer edge: the border, a gap and half the marker.
    // A border of 4 gives a thickness of 2 and an inset of 4 + 3 + 1 = 8. The cap at a quarter of
    // the shorter side keeps opposite markers apart on small pads.
    const auto e = std::min (0.25f * std::min (w, h), thickness * 0.5f + std::max (1.5f * thickness, 1.5f) + bt);
    // Keeps the ends clear of the rounded corners and of the markers on the neighbouring edges.
    // For a length of 200, a corner radius of 20 and an inset of 8 it gives 20. It stays within
    // 0.3 of the length, so at least 0.4 is left for the marker.
    const auto endMargin = [&] (float length)
    {
        return std::max (std::min (std::max (0.1f * length, 0.8f * state.cornerRadius), 0.2f * length),
                         std::min (0.3f * length, 2.0f * e));
    };
    const auto a = endMargin (w);
    const auto a2 = endMargin (h);

    struct Segment
    {
        juce::Point<float> from, to;
    };

    const Segment segments[4] = {{{left + a, top + e}, {right - a, top + e}},
                                 {{left + a, bottom - e}, {right - a, bottom - e}},
                                 {{left + e, top + a2}, {left + e, bottom - a2}},
                                 {{right - e, top + a2}, {right - e, bottom - a2}}};

    // Pushes point into the pad.
    const juce::Point<float> inwards[4] = {{0.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}};
    const auto triggered = pictoSideIndex (state.edgeFlash);
    const auto t = sinceTrigger (nowSeconds, state.edgeFlashTime);
    // The animation applies to a marker that is drawn anyway: a triggered edge without its bit in
    // sides is skipped in the loop.
    const auto animating = triggered >= 0 && t >= 0.0f && t < 0.45f;

    for (int i = 0; i < 4; ++i)
    {
        if ((sides & sideBits[i]) == 0)
            continue;

        // The segment has no extent across its edge yet, so the later stretch by up to 4 percent
        // changes its length and leaves the thickness alone.
        auto centre = (segments[i].from + segments[i].to) * 0.5f;
        auto halfExtent = (segments[i].to - segments[i].from) * 0.5f;
        halfExtent = {std::abs (halfExtent.x), std::abs (halfExtent.y)};
        auto markerThickness = thickness;
        float flash = 0.0f;

        if (animating && i == triggered)
        {
            const auto q = 1.0f - t / 0.45f;
            // The push starts from 0 and moves the marker smoothly off its rest position, while
            // thickness, length and flash are at their largest at the trigger and then decay.
            const auto push = std::sin (15.079646f * t) * std::exp (-9.0f * t) * q;
            markerThickness *= 1.0f + 0.35f * std::exp (-10.0f * t) * q;
            halfExtent *= 1.0f + 0.04f * std::exp (-9.0f * t) * q;
            flash = std::exp (-20.0f * t) * q;
            centre += inwards[i] * (bt * 2.5f * push);
        }

        auto colour = juce::Colour (state.strokeColour);

        // White takes the colour's own alpha, so a flash brightens the marker without changing how
        // opaque it is.
        if (flash > 0.0f)
            colour = colour.interpolatedWith (juce::Colours::white.withAlpha (colour.getAlpha()), 0.75f * flash);

        EdgeMarker marker;
        marker.side = sideBits[i];
        marker.centre = centre;
        // Half the thickness is added on both axes, and the same value as corner radius makes the
        // ends round: a half length of 80 with thickness 2 becomes 81 by 1 with radius 1.
        marker.halfSize = {halfExtent.x + markerThickness * 0.5f, halfExtent.y + markerThickness * 0.5f};
        marker.cornerRadius = markerThickness * 0.5f;
        marker.colour = colour.getARGB();
        markers.push_back (marker);
    }

    return markers;
}

const juce::String& pictogramVertexSource()
{
    // The extra pixel around the extent leaves room for the soft rim. Local pixels stay y down for
    // the fragment stage; y is flipped for the clip position alone.
    static const juce::String text = R"(#version 150
in vec2 aPos;
out vec2 vLocalPx;
uniform vec2 uViewportSize;
uniform vec2 uCentrePx;
uniform float uExtentPx;

void main()
{
    vLocalPx = aPos * (uExtentPx + 1.0);
    vec2 ndc = ((uCentrePx + vLocalPx) / uViewportSize) * 2.0 - 1.0;
    gl_Position = vec4 (ndc.x, -ndc.y, 0.0, 1.0);
}
)";
    return text;
}

const juce::String& pictogramFragmentSource()
{
    // The nearest shape wins and brings its flash with it. Coverage runs from 1 half a pixel
    // inside the outline to 0 half a pixel outside. The shot replaces the rest where it covers
    // more, so overlaps do not add up. The 1e-3 minimums keep the divisions defined for an icon
    // scaled down to nothing. The colour is not multiplied by alpha, which the blend function has
    // to allow for.
    static const juce::String text = R"(#version 150
in vec2 vLocalPx;
out vec4 fragColour;
uniform int uSides;
uniform float uDotRadiusPx;
uniform vec2 uDotShiftPx;
uniform vec3 uTriangle;
uniform vec4 uKickPx;
uniform vec4 uStretch;
uniform vec4 uFlash;
uniform int uShotSide;
uniform float uShotPx;
uniform float uShotAlpha;
uniform int uShotOnly;
uniform vec4 uColour;

// p in the side's frame: x along the edge, y outwards from the centre.
vec2 sideFrame (vec2 p, int side)
{
    if (side == 0) return vec2 (p.x, -p.y);
    if (side == 1) return vec2 (p.x, p.y);
    if (side == 2) return vec2 (p.y, -p.x);
    return vec2 (p.y, p.x);
}

// Exact signed distance to an isosceles triangle with its apex at the origin
// and its base of half width q.x at y = q.y.
float isosceles (vec2 p, vec2 q)
{
    p.x = abs (p.x);
    vec2 a = p - q * clamp (dot (p, q) / dot (q, q), 0.0, 1.0);
    vec2 b = p - q * vec2 (clamp (p.x / q.x, 0.0, 1.0), 1.0);
    float s = -sign (q.y);
    vec2 d = min (vec2 (dot (a, a), s * (p.x * q.y - p.y * q.x)), vec2 (dot (b, b), s * (p.y - q.y)));
    return -sqrt (d.x) * sign (d.y);
}

float iconDistance (vec2 p, int side, float kick, float stretch)
{
    vec2 local = sideFrame (p, side);
    float apex = uTriangle.y + kick;
    float height = max (uTriangle.y - uTriangle.x, 1e-3);
    return isosceles (vec2 (local.x, apex - local.y), vec2 (max (uTriangle.z * stretch, 1e-3), height));
}

void main()
{
    vec2 p = vLocalPx;
    float d = uShotOnly != 0 ? 1e6 : length (p - uDotShiftPx) - uDotRadiusPx;
    float flash = 0.0;

    if (uShotOnly == 0)
    {
        for (int side = 0; side < 4; ++side)
        {
            if ((uSides & (1 << side)) == 0)
                continue;

            float di = iconDistance (p, side, uKickPx[side], uStretch[side]);

            if (di < d)
            {
                d = di;
                flash = uFlash[side];
            }
        }
    }

    float coverage = clamp (0.5 - d, 0.0, 1.0);

    if (uShotSide != 0 && uShotAlpha > 0.0)
    {
        int side = uShotSide == 1 ? 0 : uShotSide == 2 ? 1 : uShotSide == 4 ? 2 : 3;
        float shot = uShotAlpha * clamp (0.5 - iconDistance (p, side, uShotPx, 1.0), 0.0, 1.0);

        if (shot > coverage)
        {
            coverage = shot;
            flash = 0.5;
        }
    }

    if (coverage <= 0.0)
        discard;

    vec3 colour = mix (uColour.rgb, vec3 (1.0), 0.75 * flash);
    fragColour = vec4 (colour, uColour.a * coverage);
}
)";
    return text;
}
} // namespace vq_touchfield

#endif
