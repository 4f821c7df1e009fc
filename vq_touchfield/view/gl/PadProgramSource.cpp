/*
 * Builds the GLSL text that draws one pad as a signed-distance shape, either a rounded box or a
 * polygon of three or four corners. The shape distance, negative inside, feeds the edge masks,
 * fill, border, seams and glow. One text serves two passes, chosen by uGlowPaddingPx: at zero or
 * below it paints the body with its impact effects, ripple and level light, and above zero only
 * the halo outside the edge. Both passes end in finalColour, and the wrapper adds the version, the
 * varying and the output around the shared body.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

namespace vq_touchfield
{
namespace
{
    // Everything of the pad's fragment stage up to its last statement; the caller
    // closes main() with the colour it writes.
    const char* padFragmentBody()
    {
        // Polygon corners move inward by the radius before it is subtracted again, so the corners
        // round while the sides stay put. With no polygon, everySideIsBorder() is true because its
        // loop never runs, and the border follows the box distance. A trigger time that lies ahead
        // of uTime counts as a clock wrapped at 1000 s: trigger 999.9 and time 0.1 give e = 0.2.
        // For a 90 px half size, shaking then has s = 0.5 and shrinks the shape by 2 px. Ripple
        // pitch runs from about 40 Hz to 10 kHz; 1000 Hz gives 0.58, a wavelength near 42 px at
        // base 1.
        return R"(uniform vec2 uViewportSize;
uniform vec2 uCentrePx;
uniform vec2 uHalfSizePx;
uniform float uCornerRadiusPx;
uniform int uPolygonCorners;
uniform vec2 uPolygonPx[4];
uniform vec4 uPolygonOutline;
uniform vec4 uSeamColour;
uniform float uBorderThicknessPx;
uniform vec4 uFillColour;
uniform vec4 uBorderColour;
uniform float uActive;
uniform float uLevel;
uniform float uRipple;
uniform float uRippleHz;
uniform float uRippleBase;
uniform float uRippleTreble;
uniform float uGlowPaddingPx;
uniform vec2 uTouchLocalPx;
uniform vec2 uTriggerTouchLocalPx;
uniform int uImpactFx;
uniform int uImpactFx2;
uniform float uTriggerTimeSeconds;
uniform float uTime;

#define IMPACT_NONE 0
#define IMPACT_SQUASH_BOUNCE 3
#define IMPACT_SHAKY_BORDERS 7
#define IMPACT_REFERENCE_HALF_SIZE_PX 90.0

int cornerCount() { return uPolygonCorners >= 3 ? min (uPolygonCorners, 4) : 0; }

float sideKind (int k) { return k == 0 ? uPolygonOutline.x : (k == 1 ? uPolygonOutline.y : (k == 2 ? uPolygonOutline.z : uPolygonOutline.w)); }

bool everySideIsBorder()
{
    int n = cornerCount();
    for (int k = 0; k < n; ++k)
        if (sideKind (k) < 0.5 || sideKind (k) > 1.5)
            return false;
    return true;
}

vec2 cornerAt (int i, vec2 h) { return uPolygonPx[i] * h / max (uHalfSizePx, vec2 (1e-3)); }

float segmentDistance (vec2 p, vec2 a, vec2 b)
{
    vec2 pa = p - a;
    vec2 ba = b - a;
    float t = clamp (dot (pa, ba) / max (dot (ba, ba), 1e-6), 0.0, 1.0);
    return length (pa - ba * t);
}

vec2 inwardNormal (vec2 a, vec2 b, vec2 middle)
{
    vec2 e = b - a;
    float len = length (e);
    if (len < 1e-6)
        return vec2 (0.0);
    vec2 n = vec2 (-e.y, e.x) / len;
    return dot (middle - a, n) < 0.0 ? -n : n;
}

float polygonDistance (vec2 p, vec2 h, float r)
{
    int n = cornerCount();
    vec2 c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = i < n ? cornerAt (i, h) : vec2 (0.0);

    vec2 middle = n == 3 ? (c[0] + c[1] + c[2]) / 3.0 : (c[0] + c[1] + c[2] + c[3]) / 4.0;

    vec2 inset[4];
    for (int i = 0; i < 4; ++i)
    {
        inset[i] = c[i];
        if (i >= n)
            continue;
        vec2 n1 = inwardNormal (c[(i + n - 1) % n], c[i], middle);
        vec2 n2 = inwardNormal (c[i], c[(i + 1) % n], middle);
        inset[i] = c[i] + (n1 + n2) * r / max (1.0 + dot (n1, n2), 1e-3);
    }

    float d = 1e20;
    bool inside = false;
    for (int i = 0; i < n; ++i)
    {
        vec2 a = inset[i];
        vec2 b = inset[(i + 1) % n];
        d = min (d, segmentDistance (p, a, b));
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }

    return (inside ? -d : d) - r;
}

float shapeDistance (vec2 p, vec2 h, float r)
{
    if (cornerCount() >= 3)
        return polygonDistance (p, h, r);

    vec2 q = abs (p) - h + vec2 (r);
    return length (max (q, vec2 (0.0))) + min (max (q.x, q.y), 0.0) - r;
}

// Distance to the nearest side of one kind (1 border, 2 seam) of the polygon
// scaled to h; far away when it has none.
float sideDistance (vec2 p, vec2 h, bool seams)
{
    int n = cornerCount();
    float d = 1e6;
    for (int k = 0; k < n; ++k)
    {
        float kind = sideKind (k);
        bool wanted = seams ? kind > 1.5 : (kind >= 0.5 && kind <= 1.5);
        if (wanted)
            d = min (d, segmentDistance (p, cornerAt (k, h), cornerAt ((k + 1) % n, h)));
    }
    return d;
}

void main()
{
    float e = uTime - uTriggerTimeSeconds;
    if (uTriggerTimeSeconds >= 0.0 && e < 0.0)
        e += 1000.0;

    float d0 = shapeDistance (vLocalPx, uHalfSizePx, uCornerRadiusPx);
    float a0 = fwidth (d0);
    float outerMask = 1.0 - smoothstep (-a0, a0, d0);

    float k = clamp (min (uHalfSizePx.x, uHalfSizePx.y) / IMPACT_REFERENCE_HALF_SIZE_PX, 0.6, 1.3);
    bool bounces = uImpactFx == IMPACT_SQUASH_BOUNCE || uImpactFx2 == IMPACT_SQUASH_BOUNCE;
    bool shakes = uImpactFx == IMPACT_SHAKY_BORDERS || uImpactFx2 == IMPACT_SHAKY_BORDERS;

    vec4 body = vec4 (0.0);

    if (uGlowPaddingPx <= 0.0)
    {
        float b = bounces ? sin (e * 9.0 * 6.28318) * exp (-10.0 * e) * 3.0 * k : 0.0;
        float s = shakes ? clamp (1.0 - e / 0.4, 0.0, 1.0) : 0.0;
        float shrink = 4.0 * k * s + b;
        vec2 shrunkHalf = max (uHalfSizePx - vec2 (shrink), vec2 (0.0));
        float shrunkRadius = max (uCornerRadiusPx - shrink, 0.0);

        float offset = 0.0;
        if (uRipple > 0.0 && uRippleHz > 0.0)
        {
            float pitch = clamp ((log2 (max (uRippleHz, 1.0)) - 5.32) / 7.97, 0.0, 1.0);
            float base = max (uRippleBase, 0.05);
            float wavelength = mix (70.0, 22.0, pitch) * k / base;
            float phase = distance (vLocalPx, uTriggerTouchLocalPx) / wavelength - uTime * mix (1.5, 10.0, pitch) * base;
            float flicker = fract (sin (floor (uTime * 40.0) * 91.3458) * 43758.5453);
            float sizzle = mix (1.0, 0.6 + 0.8 * flicker, pitch * pitch);
            float height = mix (1.0, uRippleTreble, pitch);
            offset = sin (phase * 6.28318) * uRipple * 2.5 * k * sizzle * height;
        }

        float ds = shapeDistance (vLocalPx, shrunkHalf, shrunkRadius) + offset;
        float as = fwidth (ds);
        float shrunkMask = 1.0 - smoothstep (-as, as, ds);

        bool allBorder = everySideIsBorder();
        float band = allBorder ? ds : -sideDistance (vLocalPx, shrunkHalf, false);
        float fillMask = 1.0 - smoothstep (-as, as, band + uBorderThicknessPx);

        vec4 fill = vec4 (uFillColour.rgb, mix (uFillColour.a, 1.0, s * 0.3));
        vec4 colour = mix (uBorderColour, fill, fillMask);
        float seamCoverage = allBorder ? 0.0
                                       : 1.0 - smoothstep (-as, as, sideDistance (vLocalPx, shrunkHalf, true)
                                                                      - (0.5 * uBorderThicknessPx + 1.0));
        colour = mix (colour, uSeamColour, fillMask * seamCoverage);
        body = colour * shrunkMask;

        if (s > 0.0)
        {
            float t = uTime;
            float angle = ((sin (66.0 * t) + 0.6 * sin (107.0 * t) + 0.4 * sin (155.0 * t)) / 4.0) * radians (1.0) * s;
            vec2 pivot = 0.25 * uTouchLocalPx;
            vec2 q = vLocalPx - pivot;
            vec2 rotated = vec2 (q.x * cos (angle) - q.y * sin (angle), q.x * sin (angle) + q.y * cos (angle)) + pivot;
            float di = shapeDistance (rotated, uHalfSizePx, uCornerRadiusPx);
            float halfBand = 0.1 * uBorderThicknessPx;
            float coverage = 1.0 - smoothstep (halfBand - fwidth (di), halfBand + fwidth (di), abs (di));
            float traceAlpha = coverage * s * uBorderColour.a;
            body = vec4 (uBorderColour.rgb * traceAlpha + body.rgb * (1.0 - traceAlpha),
                         traceAlpha + body.a * (1.0 - traceAlpha));
        }
    }

    float falloff = uGlowPaddingPx > 0.0 ? 1.0 - smoothstep (0.0, uGlowPaddingPx, d0) : 0.0;
    float glow = uActive * falloff * falloff * 0.3 * (1.0 - outerMask);

    float levelGlow = 0.0;
    vec3 levelColour = vec3 (0.0);
    if (uGlowPaddingPx <= 0.0 && uLevel > 0.0)
    {
        float inside = 1.0 - smoothstep (-a0, a0, d0);
        float rim = smoothstep (-0.7 * min (uHalfSizePx.x, uHalfSizePx.y), 0.0, d0);
        levelGlow = uLevel * inside * (0.15 + 0.5 * rim * rim);
        levelColour = levelGlow * mix (uBorderColour.rgb, vec3 (1.0), 0.25);
    }

    body.rgb *= 1.0 + 0.3 * min (uLevel, 2.0);

    vec4 finalColour = vec4 (body.rgb + glow * uFillColour.rgb + levelColour,
                             max (max (body.a, glow), min (levelGlow, 1.0)));
)";
    }
} // namespace

// Returns the complete fragment stage for GLSL 1.50. The body reads vLocalPx without declaring it,
// so the declaration has to precede it, and the vertex stage must output a vec2 of that name
// holding the offset from the pad's centre in pixels, in the same units as uHalfSizePx. The halo
// has to be drawn on geometry that reaches uGlowPaddingPx beyond the shape, since its strength
// falls to zero only there: halfway out, falloff is 0.5 and the glow is uActive * 0.25 * 0.3, or
// 0.075 for uActive 1.
juce::String padFragmentSource()
{
    // The order of the pieces is fixed: #version may follow only blanks and comments, and the two
    // declarations must stand before main(). The first literal is wrapped in juce::String because
    // two plain character pointers cannot be added. The closing text relies on finalColour still
    // being in scope at the end of the body, so a change to that name, or a closing brace added to
    // the body, must be matched here. Any edit to this text also gives a different source string,
    // which a cache keyed by source sees as another program.
    return juce::String ("#version 150\n") + "in vec2 vLocalPx;\nout vec4 fragColour;\n" + padFragmentBody() +
           "fragColour = finalColour;\n}\n";
}
} // namespace vq_touchfield

#endif
