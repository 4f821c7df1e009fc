/*
 * Supplies the GLSL text from which the light pass's programs are put together. Light travels in
 * the plane: what an emitter gives a point is the share of the full circle of directions it fills
 * there unhidden, times an exponential falloff. The bake and edge-weight mains store such shares
 * without colour, so a change of colour alone needs neither again. The bounce main turns edge
 * weights, sunlight and radiance into the light leaving each pad edge, and the light main
 * multiplies stored shares by radiance and reflected light. The field library has to precede the
 * other texts, which call its functions.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/ShaderSources.h"

/* The light transport's pieces: the shared field library, the sky and bounce
   pieces, and the declarations and mains of the bake, light, sun and bounce
   programs. Field points are pixels, x to the right and y downwards; every loop
   runs to a compile-time bound and breaks at the run-time count. */
namespace vq_touchfield::aldetail
{
// Shapes share one vec4: a rectangle is centre and half size, a disc has w below 0 and its radius
// in z, and a polygon has z below 0, its corner count in w and its corners in rows 3 and 4 of
// column -z - 1, so z = -5 reads column 4. A polygon's xy has to lie inside it, because
// outwardNormal turns each normal away from that point, and it has to be convex, because
// polygonClip intersects the half-planes of its sides. MAX_EMITTERS must be defined ahead of this
// text.
const juce::String& fieldLibrarySource()
{
    // visibleAngle starts from the emitter's whole span and subtracts the spans of pads nearer
    // than its farthest point. Where two shapes overlap, their order can change along the span, so
    // it is split at the outlines' crossings and hides decides each segment at its middle; 8
    // crossings leave up to 9 segments, hence the inclusive loop bound. A higher column hides from
    // where the ray enters it, a lower one only if the ray has left it before the emitter begins.
    // onBranch first brings angles to the same turn: -3.1 beside 3.1 becomes about 3.18, or spans
    // across the atan seam would miss each other.
    static const juce::String text = R"(uniform sampler2D uEmitters;
uniform int uPadCount;
uniform int uShapeCount;
uniform vec2 uFieldPx;
uniform float uFalloff;
uniform int uNoShadows;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;
const int MAX_PIECES = 10;
const int MAX_CROSSINGS = 8;
const float NO_CUT = 1e9;
const int EDGE_SAMPLES = 4;

vec4 shapeAt (int i) { return texelFetch (uEmitters, ivec2 (i, 0), 0); }
vec3 radianceAt (int i) { return texelFetch (uEmitters, ivec2 (i, 1), 0).rgb; }
vec4 tintAt (int i) { return texelFetch (uEmitters, ivec2 (i, 2), 0); }
bool isDisc (vec4 s) { return s.w < 0.0; }
bool isPolygon (vec4 s) { return s.z < 0.0; }
int cornerCount (vec4 s) { return isPolygon (s) ? int (floor (s.w + 0.5)) : 4; }

vec2 cornerAt (vec4 s, int k)
{
    if (isPolygon (s))
    {
        int column = int (floor (-s.z + 0.5)) - 1;
        vec4 row = texelFetch (uEmitters, ivec2 (column, k < 2 ? 3 : 4), 0);
        return (k == 0 || k == 2) ? row.xy : row.zw;
    }

    if (k == 0) return s.xy - s.zw;
    if (k == 1) return vec2 (s.x + s.z, s.y - s.w);
    if (k == 2) return s.xy + s.zw;
    return vec2 (s.x - s.z, s.y + s.w);
}

int nextCorner (vec4 s, int k) { return k + 1 >= cornerCount (s) ? 0 : k + 1; }

vec2 outwardNormal (vec4 s, int k)
{
    vec2 a = cornerAt (s, k);
    vec2 side = cornerAt (s, nextCorner (s, k)) - a;
    vec2 n = vec2 (side.y, -side.x) / max (length (side), 1e-12);
    return dot (n, s.xy - a) > 0.0 ? -n : n;
}

float rectSdf (vec2 p, vec4 s)
{
    vec2 d = abs (p - s.xy) - s.zw;
    return length (max (d, vec2 (0.0))) + min (max (d.x, d.y), 0.0);
}

float polygonSdf (vec2 p, vec4 s)
{
    int n = cornerCount (s);
    float best = 1e30;
    bool inside = false;

    for (int k = 0; k < 4; ++k)
    {
        if (k >= n) break;
        vec2 a = cornerAt (s, k);
        vec2 b = cornerAt (s, k + 1 >= n ? 0 : k + 1);
        vec2 e = b - a;
        vec2 w = p - a;
        vec2 q = w - e * clamp (dot (w, e) / max (dot (e, e), 1e-12), 0.0, 1.0);
        best = min (best, dot (q, q));

        // The horizontal ray from p crosses this side: flip (even-odd rule).
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * e.x / e.y)
            inside = !inside;
    }

    return inside ? -sqrt (best) : sqrt (best);
}

float shapeSdf (vec2 p, vec4 s) { return isPolygon (s) ? polygonSdf (p, s) : rectSdf (p, s); }

vec4 boundingBox (vec4 s)
{
    if (!isPolygon (s)) return s;
    int n = cornerCount (s);
    vec2 lo = cornerAt (s, 0);
    vec2 hi = lo;

    for (int k = 1; k < 4; ++k)
    {
        if (k >= n) break;
        vec2 c = cornerAt (s, k);
        lo = min (lo, c);
        hi = max (hi, c);
    }

    return vec4 ((lo + hi) * 0.5, (hi - lo) * 0.5);
}

float nearestDistance (vec2 p, vec4 s)
{
    if (isDisc (s)) return max (0.0, length (p - s.xy) - s.z);
    return max (0.0, shapeSdf (p, s));
}

float farthestDistance (vec2 p, vec4 s)
{
    if (isPolygon (s))
    {
        int n = cornerCount (s);
        float far = 0.0;

        for (int k = 0; k < 4; ++k)
        {
            if (k >= n) break;
            far = max (far, length (cornerAt (s, k) - p));
        }

        return far;
    }

    return length (s.xy - p) + (isDisc (s) ? s.z : length (s.zw));
}

float onBranch (float angle, float reference) { return angle + TAU * floor ((reference - angle) / TAU + 0.5); }

vec2 polygonClip (vec2 p, vec2 dir, vec4 s)
{
    vec2 range = vec2 (-1e9, 1e9);
    int n = cornerCount (s);

    for (int k = 0; k < 4; ++k)
    {
        if (k >= n) break;
        vec2 normal = outwardNormal (s, k);
        float towards = dot (dir, normal);
        float room = dot (cornerAt (s, k) - p, normal);

        if (abs (towards) < 1e-6)
        {
            if (room < 0.0) return vec2 (1e9, -1e9);
            continue;
        }

        float t = room / towards;
        if (towards < 0.0) range.x = max (range.x, t);
        else range.y = min (range.y, t);
    }

    return range;
}

vec2 slabDirection (vec2 dir)
{
    return vec2 (abs (dir.x) < 1e-6 ? 1e-6 : dir.x, abs (dir.y) < 1e-6 ? 1e-6 : dir.y);
}

float entryDistance (vec2 p, vec2 dir, vec4 s)
{
    if (isPolygon (s)) return polygonClip (p, dir, s).x;
    vec2 oc = s.xy - p;

    if (isDisc (s))
    {
        float b = dot (dir, oc);
        float h = s.z * s.z - (dot (oc, oc) - b * b);
        return b - sqrt (max (h, 0.0));
    }

    vec2 d = slabDirection (dir);
    vec2 t0 = (oc - s.zw) / d;
    vec2 t1 = (oc + s.zw) / d;
    vec2 near = min (t0, t1);
    return max (near.x, near.y);
}

float exitDistance (vec2 p, vec2 dir, vec4 s)
{
    if (isPolygon (s)) return polygonClip (p, dir, s).y;
    vec2 oc = s.xy - p;
    vec2 d = slabDirection (dir);
    vec2 t0 = (oc - s.zw) / d;
    vec2 t1 = (oc + s.zw) / d;
    vec2 far = max (t0, t1);
    return min (far.x, far.y);
}

bool hides (vec2 p, vec2 dir, int j, vec4 other, int self, vec4 own)
{
    float ownEntry = entryDistance (p, dir, own);
    if (j > self) return entryDistance (p, dir, other) <= ownEntry + 0.01;
    return exitDistance (p, dir, other) <= ownEntry + 0.01;
}

vec2 angularSpan (vec2 p, vec4 s)
{
    vec2 toCentre = s.xy - p;
    float d = length (toCentre);
    float base = atan (toCentre.y, toCentre.x);

    if (isDisc (s))
    {
        if (d <= s.z) return vec2 (base - PI, base + PI);
        float halfAngle = asin (s.z / d);
        return vec2 (base - halfAngle, base + halfAngle);
    }

    vec2 axis = toCentre / max (d, 1e-6);
    float lo = 0.0;
    float hi = 0.0;
    int n = cornerCount (s);

    for (int k = 0; k < 4; ++k)
    {
        if (k >= n) break;
        vec2 v = cornerAt (s, k) - p;
        float a = atan (axis.x * v.y - axis.y * v.x, dot (axis, v));
        lo = min (lo, a);
        hi = max (hi, a);
    }

    return vec2 (base + lo, base + hi);
}

bool boxesOverlap (vec4 a, vec4 b) { return all (lessThan (abs (a.xy - b.xy), a.zw + b.zw)); }

bool shapesOverlap (vec4 a, vec4 rect)
{
    if (isDisc (a)) return shapeSdf (a.xy, rect) < a.z;
    return boxesOverlap (boundingBox (a), boundingBox (rect));
}

float cuts[MAX_CROSSINGS];
int cutCount;

void addCut (vec2 p, vec2 point, float reference)
{
    if (cutCount >= MAX_CROSSINGS) return;
    vec2 v = point - p;
    cuts[cutCount] = onBranch (atan (v.y, v.x), reference);
    cutCount++;
}

void outlineCuts (vec2 p, vec4 a, vec4 rect, float reference)
{
    cutCount = 0;

    if (isPolygon (a) || isPolygon (rect) || isDisc (a))
    {
        int n = cornerCount (rect);

        for (int k = 0; k < 4; ++k)
        {
            if (k >= n) break;
            vec2 from = cornerAt (rect, k);
            vec2 side = cornerAt (rect, k + 1 >= n ? 0 : k + 1) - from;

            if (isDisc (a))
            {
                float qa = dot (side, side);
                if (qa <= 0.0) continue;
                vec2 f = from - a.xy;
                float qb = 2.0 * dot (side, f);
                float qc = dot (f, f) - a.z * a.z;
                float disc = qb * qb - 4.0 * qa * qc;
                if (disc < 0.0) continue;
                float root = sqrt (disc);
                float t0 = (-qb - root) / (2.0 * qa);
                float t1 = (-qb + root) / (2.0 * qa);
                if (t0 >= 0.0 && t0 <= 1.0) addCut (p, from + side * t0, reference);
                if (t1 >= 0.0 && t1 <= 1.0 && t1 != t0) addCut (p, from + side * t1, reference);
                continue;
            }

            int m = cornerCount (a);

            for (int q = 0; q < 4; ++q)
            {
                if (q >= m) break;
                vec2 start = cornerAt (a, q);
                vec2 edge = cornerAt (a, q + 1 >= m ? 0 : q + 1) - start;
                float denominator = side.x * edge.y - side.y * edge.x;
                if (abs (denominator) < 1e-9) continue;
                vec2 gap = start - from;
                float t = (gap.x * edge.y - gap.y * edge.x) / denominator;
                float u = (gap.x * side.y - gap.y * side.x) / denominator;
                if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) addCut (p, from + side * t, reference);
            }
        }

        return;
    }

    vec2 lo = max (a.xy - a.zw, rect.xy - rect.zw);
    vec2 hi = min (a.xy + a.zw, rect.xy + rect.zw);

    for (int k = 0; k < 4; ++k)
    {
        vec2 corner = vec2 ((k == 1 || k == 2) ? hi.x : lo.x, k < 2 ? lo.y : hi.y);
        if (abs (rectSdf (corner, a)) < 1e-3 && abs (rectSdf (corner, rect)) < 1e-3) addCut (p, corner, reference);
    }
}

float nextCut (float after)
{
    float best = NO_CUT;

    for (int k = 0; k < MAX_CROSSINGS; ++k)
    {
        if (k >= cutCount) break;
        if (cuts[k] > after) best = min (best, cuts[k]);
    }

    return best;
}

vec2 pieces[MAX_PIECES];
int pieceCount;

float visibleLength()
{
    float total = 0.0;

    for (int k = 0; k < MAX_PIECES; ++k)
    {
        if (k >= pieceCount) break;
        total += max (pieces[k].y - pieces[k].x, 0.0);
    }

    return total;
}

float subtractSpan (float a, float b)
{
    int count = pieceCount;

    for (int k = 0; k < MAX_PIECES; ++k)
    {
        if (k >= count) break;
        vec2 piece = pieces[k];
        if (piece.y <= piece.x) continue;

        if (piece.x >= a && piece.y <= b)
        {
            pieces[k] = vec2 (0.0);
        }
        else if (piece.x < a && piece.y > b)
        {
            pieces[k] = vec2 (piece.x, a);

            if (pieceCount < MAX_PIECES)
            {
                pieces[pieceCount] = vec2 (b, piece.y);
                pieceCount++;
            }
        }
        else if (piece.x < b && piece.y > b)
        {
            pieces[k].x = b;
        }
        else if (piece.x < a && piece.y > a)
        {
            pieces[k].y = a;
        }
    }

    return visibleLength();
}

bool insideAnyPad (vec2 p)
{
    if (uNoShadows != 0) return false;

    for (int j = 0; j < MAX_EMITTERS; ++j)
    {
        if (j >= uPadCount) break;
        if (shapeSdf (p, shapeAt (j)) < 0.0) return true;
    }

    return false;
}

float visibleAngle (vec2 p, int self)
{
    vec4 own = shapeAt (self);
    vec2 span = angularSpan (p, own);
    if (uNoShadows != 0) return span.y - span.x;

    pieces[0] = span;
    pieceCount = 1;
    float middle = 0.5 * (span.x + span.y);
    float far = farthestDistance (p, own);

    for (int j = 0; j < MAX_EMITTERS; ++j)
    {
        if (j >= uPadCount) break;
        if (j == self) continue;
        vec4 other = shapeAt (j);
        if (max (0.0, shapeSdf (p, other)) >= far) continue;

        vec2 otherSpan = angularSpan (p, other);
        float otherMiddle = 0.5 * (otherSpan.x + otherSpan.y);
        otherSpan += onBranch (otherMiddle, middle) - otherMiddle;
        float lo = max (otherSpan.x, span.x);
        float hi = min (otherSpan.y, span.y);
        if (hi <= lo) continue;

        cutCount = 0;
        if (shapesOverlap (own, other)) outlineCuts (p, own, other, middle);

        float start = lo;

        for (int k = 0; k <= MAX_CROSSINGS; ++k)
        {
            float end = min (nextCut (start), hi);
            float at = 0.5 * (start + end);

            if (end > start && hides (p, vec2 (cos (at), sin (at)), j, other, self, own))
                if (subtractSpan (start, end) <= 1e-5) return 0.0;

            start = end;
            if (start >= hi) break;
        }
    }

    return visibleLength();
}

float directWeight (vec2 p, int i)
{
    return visibleAngle (p, i) / TAU * exp (-uFalloff * nearestDistance (p, shapeAt (i)));
}

vec2 edgeSample (vec4 s, int e, int k)
{
    float f = (float (k) + 0.5) / float (EDGE_SAMPLES);

    if (isPolygon (s))
    {
        int edge = e >= cornerCount (s) ? 0 : e;
        vec2 a = cornerAt (s, edge);
        vec2 b = cornerAt (s, nextCorner (s, edge));
        return mix (a, b, f) + outwardNormal (s, edge) * 0.5;
    }

    vec2 lo = s.xy - s.zw;
    vec2 hi = s.xy + s.zw;
    if (e == 0) return vec2 (lo.x - 0.5, mix (lo.y, hi.y, f));
    if (e == 1) return vec2 (hi.x + 0.5, mix (lo.y, hi.y, f));
    if (e == 2) return vec2 (mix (lo.x, hi.x, f), lo.y - 0.5);
    return vec2 (mix (lo.x, hi.x, f), hi.y + 0.5);
}

float edgeWeight (int pad, int e, int i)
{
    vec4 s = shapeAt (pad);
    if (e >= cornerCount (s)) return 0.0;
    vec4 light = shapeAt (i);
    float sum = 0.0;

    for (int k = 0; k < EDGE_SAMPLES; ++k)
    {
        vec2 q = edgeSample (s, e, k);
        if (insideAnyPad (q)) continue;
        sum += visibleAngle (q, i) * exp (-uFalloff * nearestDistance (q, light));
    }

    return sum / (4.0 * PI);
}

vec2 fieldPoint (vec2 uv) { return vec2 (uv.x, 1.0 - uv.y) * uFieldPx; }
)";
    // edgeWeight, near the end of this text, samples half a pixel outside the edge, so that
    // rounding does not put a sample inside its own pad. Dividing by 4 pi, not by 4 TAU, doubles
    // the average share, because a wall faces only half of the circle. The 4 there equals
    // EDGE_SAMPLES and must change with it.
    return text;
}

namespace pieces
{
    // sunAndSky returns the sun's and the sky's share, each 1 where nothing hides the circle. The
    // pads' spans are cut out of a circle centred on the sun's angle; distance plays no part, so a
    // far pad hides as much as a near one of the same angular size. uSunWidth must be above 0 and
    // at most pi, since it is a divisor and a wider sun would overrun the circle.
    const char* skyPiece()
    {
        // sunIntegral is the antiderivative of 1 + cos (pi t / w) within the half-width w, so an
        // open sun sums to 2w and the final division gives 1. The sky's weight is 1 + uSkyGradient
        // cos t, whose cosine part cancels over the whole circle. A span passing the circle's end
        // is subtracted on both sides: with the sun at 0, a pad from 2.8 to 3.2 removes 2.8 to pi
        // and also -pi to about -3.08. Once all 24 slots are taken, a split keeps only its left
        // part.
        return R"(uniform float uSunAngle;
uniform float uSunWidth;
uniform float uSkyGradient;

const int MAX_SKY_PIECES = 24;
vec2 skyPieces[MAX_SKY_PIECES];
int skyPieceCount;

float sunIntegral (float t)
{
    float w = uSunWidth;
    t = clamp (t, -w, w);
    return t + w / PI * sin (PI * t / w);
}

void subtractSky (float a, float b)
{
    int count = skyPieceCount;

    for (int k = 0; k < MAX_SKY_PIECES; ++k)
    {
        if (k >= count) break;
        vec2 piece = skyPieces[k];
        if (piece.y <= piece.x) continue;

        if (piece.x >= a && piece.y <= b)
        {
            skyPieces[k] = vec2 (0.0);
        }
        else if (piece.x < a && piece.y > b)
        {
            skyPieces[k] = vec2 (piece.x, a);

            if (skyPieceCount < MAX_SKY_PIECES)
            {
                skyPieces[skyPieceCount] = vec2 (b, piece.y);
                skyPieceCount++;
            }
        }
        else if (piece.x < b && piece.y > b)
        {
            skyPieces[k].x = b;
        }
        else if (piece.x < a && piece.y > a)
        {
            skyPieces[k].y = a;
        }
    }
}

vec2 sunAndSky (vec2 p)
{
    float A = uSunAngle;
    skyPieces[0] = vec2 (A - PI, A + PI);
    skyPieceCount = 1;

    if (uNoShadows == 0)
    {
        for (int j = 0; j < MAX_EMITTERS; ++j)
        {
            if (j >= uPadCount) break;
            vec2 span = angularSpan (p, shapeAt (j));
            float middle = 0.5 * (span.x + span.y);
            span += onBranch (middle, A) - middle;
            subtractSky (span.x, span.y);
            if (span.x < A - PI) subtractSky (span.x + TAU, A + PI);
            if (span.y > A + PI) subtractSky (A - PI, span.y - TAU);
        }
    }

    float sun = 0.0;
    float sky = 0.0;

    for (int k = 0; k < MAX_SKY_PIECES; ++k)
    {
        if (k >= skyPieceCount) break;
        float lo = skyPieces[k].x - A;
        float hi = skyPieces[k].y - A;
        if (hi <= lo) continue;
        sun += sunIntegral (hi) - sunIntegral (lo);
        sky += (hi - lo) + uSkyGradient * (sin (hi) - sin (lo));
    }

    return vec2 (sun / (2.0 * uSunWidth), sky / TAU);
}
)";
    }

    // Averages the light leaving those sides of pad i that face p, each weighted by the angle it
    // fills as seen from p: sides of 0.3 and 0.1 radians count 0.75 and 0.25. The result is a
    // radiance and not an amount received, so callers add it to radianceAt and multiply both by
    // one weight. That weight already accounts for pads in front, which are not tested again here.
    const char* bouncePiece()
    {
        // Edge numbers are shared with edgeSample and the textures indexed by edge: 0 left, 1
        // right, 2 top, 3 bottom for a rectangle, corner e to the next for a polygon. Renumbering
        // in one place alone would hand light to the wrong side. The skip when along and across
        // are both 0 avoids atan's undefined case, met when p lies on a corner.
        return R"(uniform sampler2D uEdges;
uniform float uBounce;

vec3 reflectedRadiance (vec2 p, int i)
{
    vec4 s = shapeAt (i);
    int n = cornerCount (s);
    vec3 sum = vec3 (0.0);
    float total = 0.0;

    for (int e = 0; e < 4; ++e)
    {
        if (e >= n) break;
        vec2 a;
        vec2 b;
        bool faces;

        if (isPolygon (s))
        {
            a = cornerAt (s, e);
            b = cornerAt (s, nextCorner (s, e));
            faces = dot (p - a, outwardNormal (s, e)) > 0.0;
        }
        else
        {
            vec2 lo = s.xy - s.zw;
            vec2 hi = s.xy + s.zw;
            a = vec2 (e == 1 ? hi.x : lo.x, e == 3 ? hi.y : lo.y);
            b = vec2 (e == 0 ? lo.x : hi.x, e == 2 ? lo.y : hi.y);
            faces = (e == 0 && p.x < lo.x) || (e == 1 && p.x > hi.x) || (e == 2 && p.y < lo.y) || (e == 3 && p.y > hi.y);
        }

        if (!faces) continue;
        vec2 va = a - p;
        vec2 vb = b - p;
        float along = dot (va, vb);
        float across = va.x * vb.y - va.y * vb.x;
        if (along == 0.0 && across == 0.0) continue;
        float angle = abs (atan (across, along));
        sum += angle * texelFetch (uEdges, ivec2 (e, i), 0).rgb;
        total += angle;
    }

    return total > 0.0 ? sum / total : vec3 (0.0);
}
)";
    }

    // uBakeMargin is a strip on each side as a fraction of the field: with 0.2 the target spans
    // -0.2 to 1.2 in field uv, so reads a little outside the field still land on baked texels.
    const char* bakeDeclarations()
    {
        return "in vec2 vUv;\n"
               "out vec4 fragColour;\n"
               "uniform int uEmitter;\n"
               "uniform float uBakeMargin;\n";
    }

    // Bakes one emitter per draw and writes its weight to all four channels. The light main takes
    // emitter i from channel i mod 4 of layer i / 4 (emitter 6 is layer 1, channel 2), so the
    // channel to keep has to be chosen outside the shader, or a draw would overwrite its
    // neighbours.
    const char* bakeMain()
    {
        // Ground inside a pad is 0 in the weights and in the mask alike. Filtered levels then hold
        // light already multiplied by the open share, which readAt relies on when it divides by
        // the mask; another value under the pads would bleed into the ground around them.
        return R"(
void main()
{
    vec2 p = fieldPoint (vUv * (1.0 + 2.0 * uBakeMargin) - uBakeMargin);

    if (insideAnyPad (p))
        fragColour = vec4 (0.0);
    else if (uEmitter < 0)
        fragColour = vec4 (1.0);
    else
        fragColour = vec4 (directWeight (p, uEmitter));
}
)";
    }

    // Goes with the field library and the bounce piece, since the main calls reflectedRadiance and
    // reads uBounce; the sky piece is not needed, as sun and sky come ready from uSun. uMaskLayer
    // is used for both bakes, so both must keep their mask in the same layer.
    const char* lightDeclarations()
    {
        return R"(in vec2 vUv;
out vec4 fragColour;
uniform sampler2DArray uBaked;
uniform sampler2DArray uBakedOld;
uniform int uLayers;
uniform sampler2D uSun;
uniform vec3 uSunLight;
uniform vec3 uSkyLight;
uniform sampler2D uInkGlow;
uniform float uInkGlowGain;
uniform sampler2D uClouds;
uniform float uCloudsLive;
uniform int uDirectBelow;
uniform float uFade;
uniform int uExact;
uniform vec4 uBakedView;
uniform vec4 uOldView;
uniform vec2 uBakePx;
uniform float uBakeMaxLod;
uniform int uMaskLayer;
)";
    }

    // Pads light open ground only, through the baked weights. With uExact at 0, row 7 gives a
    // pad's share in the shown and the old bake (x, y) and whether each is read through the pad's
    // own transform (z, w, using rows 5 and 6), and uFade mixes old into new. Otherwise the shown
    // weight is used unchanged. Touch lights before uDirectBelow light open ground with shadows,
    // the later ones only the pads' surfaces without shadows; each is skipped beyond the reach
    // held in its tint's w.
    const char* lightMain()
    {
        // In readAt each coarser level covers what the finer ones left unfilled. With mask values
        // 0.6 and then 0.8 at the coarsest level, the weights are 1 and 0.4 / 0.8 = 0.5, and 0.6 +
        // 0.5 * 0.8 = 1, so holes do not darken the ground. Past the bake's border it starts
        // coarser: 7 texels outside gives log2 (8), level 3. In openWeight, r / (r + d) keeps asin
        // in range inside the disc; before falloff the weight is 0.5 at the centre and 1/6 one
        // radius away.
        return R"(
const int MAX_BAKE_LEVELS = 7;

struct BakeRead
{
    vec2 uv;
    float level[MAX_BAKE_LEVELS];
    float weight[MAX_BAKE_LEVELS];
    int count;
};

// Where pads leave holes in a level, the open ground of coarser levels fills them.
BakeRead readAt (sampler2DArray baked, vec2 uv)
{
    BakeRead read;
    vec2 over = max (max (-uv, uv - 1.0), vec2 (0.0)) * uBakePx;
    float d = max (over.x, over.y);
    float first = d > 0.0 ? min (log2 (1.0 + d), uBakeMaxLod) : 0.0;
    read.uv = clamp (uv, 0.0, 1.0);
    read.count = 0;
    float rest = 1.0;

    for (int k = 0; k < MAX_BAKE_LEVELS; ++k)
    {
        float level = min (first + float (k), uBakeMaxLod);
        float open = textureLod (baked, vec3 (read.uv, float (uMaskLayer)), level).r;
        bool last = level >= uBakeMaxLod || rest * (1.0 - open) < 1e-3;
        read.level[k] = level;
        read.weight[k] = last ? (open > 1e-3 ? rest / open : 0.0) : rest;
        read.count = k + 1;
        if (last) break;
        rest *= 1.0 - open;
    }

    return read;
}

vec4 bakedAt (sampler2DArray baked, BakeRead read, int layer)
{
    vec4 sum = vec4 (0.0);

    for (int k = 0; k < MAX_BAKE_LEVELS; ++k)
    {
        if (k >= read.count) break;
        sum += read.weight[k] * textureLod (baked, vec3 (read.uv, float (layer)), read.level[k]);
    }

    return sum;
}

float openWeight (vec2 p, int i)
{
    vec4 s = shapeAt (i);
    float d = length (p - s.xy);
    return 2.0 * asin (clamp (s.z / (s.z + d), 0.0, 1.0)) / TAU * exp (-uFalloff * d);
}

float channel (vec4 v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : (c == 2 ? v.z : v.w)); }

void main()
{
    vec2 p = fieldPoint (vUv);
    bool inPad = insideAnyPad (p);
    vec3 c = vec3 (0.0);

    if (!inPad && uInkGlowGain > 0.0)
        c += uInkGlowGain * texture (uInkGlow, p / max (uFieldPx.x, uFieldPx.y)).rgb;

    if (any (greaterThan (max (uSunLight, uSkyLight), vec3 (0.0))))
    {
        vec2 light = texture (uSun, vUv).rg;
        float clouds = uCloudsLive > 0.5 ? texture (uClouds, vUv).r : 1.0;
        c += uSunLight * light.x * clouds + uSkyLight * light.y;
    }

    if (!inPad)
    {
        bool fading = uFade < 1.0;
        BakeRead shown = readAt (uBaked, vUv * uBakedView.xy + uBakedView.zw);
        BakeRead old = shown;
        if (fading) old = readAt (uBakedOld, vUv * uOldView.xy + uOldView.zw);
        int layers = min (uLayers, MAX_EMITTERS / 4);

        for (int layer = 0; layer < MAX_EMITTERS / 4; ++layer)
        {
            if (layer >= layers || layer * 4 >= uPadCount) break;
            vec4 now = bakedAt (uBaked, shown, layer);
            vec4 before = fading ? bakedAt (uBakedOld, old, layer) : vec4 (0.0);

            for (int ch = 0; ch < 4; ++ch)
            {
                int i = layer * 4 + ch;
                if (i >= uPadCount) break;
                float m = channel (now, ch);

                if (uExact == 0)
                {
                    vec4 flags = texelFetch (uEmitters, ivec2 (i, 7), 0);

                    if (flags.z > 0.5)
                    {
                        vec4 t = texelFetch (uEmitters, ivec2 (i, 5), 0);
                        m = channel (bakedAt (uBaked, readAt (uBaked, vUv * t.xy + t.zw), layer), ch);
                    }

                    m *= flags.x;

                    if (fading)
                    {
                        float was = channel (before, ch);

                        if (flags.w > 0.5)
                        {
                            vec4 t = texelFetch (uEmitters, ivec2 (i, 6), 0);
                            was = channel (bakedAt (uBakedOld, readAt (uBakedOld, vUv * t.xy + t.zw), layer), ch);
                        }

                        m = mix (was * flags.y, m, uFade);
                    }
                }

                vec3 light = radianceAt (i);
                if (uBounce > 0.0 && m > 1e-5) light += reflectedRadiance (p, i);
                c += m * light;
            }
        }
    }

    for (int i = 0; i < MAX_EMITTERS; ++i)
    {
        if (i >= uShapeCount) break;
        if (i < uPadCount) continue;
        bool quiet = i >= uDirectBelow;
        if (quiet != inPad) continue;
        vec4 s = shapeAt (i);
        if (nearestDistance (p, s) > tintAt (i).w) continue;
        c += radianceAt (i) * (quiet ? openWeight (p, i) : directWeight (p, i));
    }

    fragColour = vec4 (c, 1.0);
}
)";
    }

    const char* sunBakeDeclarations() { return "in vec2 vUv;\nout vec4 fragColour;\n"; }

    // Stores shares and not colours, the sun's in r and the sky's in g. The light main can
    // therefore recolour both, and lay clouds over the sun alone, without this being drawn again.
    // Needs the sky piece for sunAndSky.
    const char* sunBakeMain()
    {
        return R"(
void main()
{
    vec2 p = fieldPoint (vUv);
    vec2 light = insideAnyPad (p) ? vec2 (0.0) : sunAndSky (p);
    fragColour = vec4 (light, 0.0, 1.0);
}
)";
    }

    // There is no vUv: the texel's own position is the index, so the target needs a column per
    // edge and a row per pad, drawn from the origin.
    const char* sunEdgesDeclarations() { return "out vec4 fragColour;\n"; }

    // Half a pixel in front of a wall, its own pad hides nearly half of the circle. An otherwise
    // open edge with uSkyGradient at 0 thus gets a sky share of about 0.5, and the factor 2 brings
    // it back to about 1, in step with edgeWeight.
    const char* sunEdgesMain()
    {
        // Samples inside another pad add 0 but still count in the division, so an edge half
        // covered by a neighbour gets about half the light. Rows past the pad count and the
        // missing fourth edge of a triangle stay black.
        return R"(
void main()
{
    int edge = int (gl_FragCoord.x);
    int pad = int (gl_FragCoord.y);
    fragColour = vec4 (0.0, 0.0, 0.0, 1.0);
    if (pad >= uPadCount) return;
    vec4 s = shapeAt (pad);
    if (edge >= cornerCount (s)) return;
    vec2 sum = vec2 (0.0);

    for (int k = 0; k < EDGE_SAMPLES; ++k)
    {
        vec2 q = edgeSample (s, edge, k);
        if (!insideAnyPad (q)) sum += sunAndSky (q);
    }

    fragColour = vec4 (2.0 * sum / float (EDGE_SAMPLES), 0.0, 1.0);
}
)";
    }

    const char* edgeWeightsDeclarations() { return "out vec4 fragColour;\n"; }

    // Tabulates how strongly each pad lights each edge of the others, hiding included. Every
    // weight runs visibleAngle for up to four samples, each looping over the pads, so the table
    // spares the bounce main that work; it holds until the pads' shapes, uFalloff or uNoShadows
    // change. Touch lights are left out, and the bounce main computes theirs on each run.
    const char* edgeWeightsMain()
    {
        // Row 14 is pad 3, edge 2: 14 / 4 = 3 and 14 - 12 = 2. The bounce main fetches by the same
        // pad * 4 + edge, so both must change together.
        return R"(
void main()
{
    int i = int (gl_FragCoord.x);
    int row = int (gl_FragCoord.y);
    int pad = row / 4;
    int edge = row - pad * 4;

    if (i >= uPadCount || pad >= uPadCount || i == pad)
        fragColour = vec4 (0.0);
    else
        fragColour = vec4 (edgeWeight (pad, edge, i));
}
)";
    }

    const char* bounceDeclarations()
    {
        return R"(in vec2 vUv;
out vec4 fragColour;
uniform sampler2D uEdgeWeights;
uniform sampler2D uSunEdges;
uniform vec3 uSunLight;
uniform vec3 uSkyLight;
uniform sampler2D uClouds;
uniform float uCloudsLive;
)";
    }

    // The output has the layout that reflectedRadiance reads from uEdges, so one run's result can
    // be the next run's input, each run adding a further bounce; with uEdges black, a run gives
    // the first bounce alone. The target must not be the texture bound as uEdges, since GL leaves
    // reading and writing the same texels in one draw undefined.
    const char* bounceMain()
    {
        // The first and last samples lie at 1/8 and 7/8 of the edge, so their mean is its
        // midpoint, half a pixel outside. That one point stands for the whole edge when reflected
        // light and clouds are looked up, and the cloud uv undoes fieldPoint's flip of y. Touch
        // lights from uDirectBelow on count here too. The pad's own radiance stays out of the
        // result, because readers add radianceAt themselves and would otherwise count it twice.
        return R"(
void main()
{
    int edge = int (gl_FragCoord.x);
    int pad = int (gl_FragCoord.y);
    fragColour = vec4 (0.0, 0.0, 0.0, 1.0);
    if (pad >= uPadCount) return;
    vec4 s = shapeAt (pad);
    if (edge >= cornerCount (s)) return;

    vec2 middle = 0.5 * (edgeSample (s, edge, 0) + edgeSample (s, edge, EDGE_SAMPLES - 1));
    vec3 incoming = vec3 (0.0);

    for (int i = 0; i < MAX_EMITTERS; ++i)
    {
        if (i >= uPadCount) break;
        if (i == pad) continue;
        float w = texelFetch (uEdgeWeights, ivec2 (i, pad * 4 + edge), 0).r;
        if (w > 0.0) incoming += w * (radianceAt (i) + reflectedRadiance (middle, i));
    }

    for (int i = 0; i < MAX_EMITTERS; ++i)
    {
        if (i >= uShapeCount) break;
        if (i < uPadCount) continue;
        incoming += edgeWeight (pad, edge, i) * radianceAt (i);
    }

    if (any (greaterThan (max (uSunLight, uSkyLight), vec3 (0.0))))
    {
        vec2 light = texelFetch (uSunEdges, ivec2 (edge, pad), 0).rg;
        float clouds = uCloudsLive > 0.5 ? texture (uClouds, vec2 (middle.x / uFieldPx.x, 1.0 - middle.y / uFieldPx.y)).r : 1.0;
        incoming += uSunLight * light.x * clouds + uSkyLight * light.y;
    }

    fragColour = vec4 (uBounce * tintAt (pad).rgb * incoming, 1.0);
}
)";
    }
} // namespace pieces
} // namespace vq_touchfield::aldetail

#endif
