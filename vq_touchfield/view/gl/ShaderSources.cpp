/*
 * Joins fixed GLSL pieces into complete shader texts and lists which vertex and fragment text make
 * up each program of the light pass. A text is built at the first call of its function, held in a
 * function-local static and handed out by reference from then on. The pieces are tied together by
 * name alone: one piece declares uniforms and functions that a later one uses, so the order inside
 * a join matters, and a renamed uniform has to be changed in each piece that mentions it.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/ShaderSources.h"

namespace vq_touchfield::aldetail
{
namespace pieces
{
    // GLSL wants this directive ahead of any other code, so a join starts with this piece or is
    // appended to sourceHeader(), which starts with it.
    const char* version() { return "#version 150\n"; }

    // Takes corners from -1 to 1 and derives texture coordinates from 0 to 1: aPos (-1, 1) gives
    // vUv (0, 1). Nothing is flipped here, so a main that reads an image stored top row first has
    // to flip vUv.y itself, as overlayMain() does.
    const char* fullScreenVertex()
    {
        return R"(in vec2 aPos;
out vec2 vUv;

void main()
{
    vUv = aPos * 0.5 + 0.5;
    gl_Position = vec4 (aPos, 0.0, 1.0);
}
)";
    }

    // Places the quad in field pixels with y running down, then turns that into clip space with y
    // running up. In an 800 by 600 field a centre of (400, 150) lands at x = 400 / 800 * 2 - 1 = 0
    // and y = 1 - 150 / 600 * 2 = 0.5. vLocal stays in units of the radius, so orbMain() can find
    // the disc's edge at length 1.
    const char* orbVertex()
    {
        return R"(in vec2 aPos;
out vec2 vLocal;
uniform vec2 uCentrePx;
uniform float uRadiusPx;
uniform vec2 uFieldSizePx;

void main()
{
    vLocal = aPos;
    vec2 p = uCentrePx + aPos * uRadiusPx;
    gl_Position = vec4 (p.x / uFieldSizePx.x * 2.0 - 1.0, 1.0 - p.y / uFieldSizePx.y * 2.0, 0.0, 1.0);
}
)";
    }

    // The margin follows the pad's smaller half size through k, held between 0.6 and 1.3. With a
    // half size of 90, k is 1, and uRipple 1 with a treble of at most 1 reaches 2.5 * 1.4 = 3.5
    // px, so an impact grows the quad by 8 + 3.5 = 11.5 px on each side. vLocalPx is measured over
    // the grown quad and therefore goes beyond uHalfSizePx in the margin.
    const char* padVertex()
    {
        return R"(in vec2 aPos;
out vec2 vLocalPx;
uniform vec2 uViewportSize;
uniform vec2 uCentrePx;
uniform vec2 uHalfSizePx;
uniform float uGlowPaddingPx;
uniform int uImpactFx;
uniform int uImpactFx2;
uniform float uRipple;
uniform float uRippleTreble;

void main()
{
    // Without a glow padding an impact may squash and ripple the pad past its box.
    float k = clamp (min (uHalfSizePx.x, uHalfSizePx.y) / 90.0, 0.6, 1.3);
    float rippleReach = uRipple * 2.5 * k * 1.4 * max (1.0, uRippleTreble);
    float impactMargin = (uGlowPaddingPx <= 0.0 && (uImpactFx != 0 || uImpactFx2 != 0)) ? 8.0 * k + rippleReach : 0.0;
    vec2 quadHalf = uHalfSizePx + vec2 (uGlowPaddingPx + impactMargin);
    vec2 position = uCentrePx + aPos * quadHalf;
    vec2 ndc = position / uViewportSize * 2.0 - 1.0;
    gl_Position = vec4 (ndc.x, -ndc.y, 0.0, 1.0);
    vLocalPx = aPos * quadHalf;
}
)";
    }

    // While uFogLive is below 0.5 the density is 1 and the texture is not read; callers blend with
    // mix (1.0, density, amount), so that leaves their colour unchanged whatever the amount.
    const char* fog()
    {
        return R"(uniform sampler2D uFogDensity;
uniform vec2 uFogTargetPx;
uniform float uFogLive;

float fogDensity()
{
    if (uFogLive < 0.5)
        return 1.0;

    return texture (uFogDensity, gl_FragCoord.xy / uFogTargetPx).r;
}
)";
    }

    // Up to size 1 each pixel takes one texel of the red channel, wrapped by mod 512, so the
    // texture must be at least 512 texels on each side. Larger grain reads the green channel
    // twice, at turned and differently scaled positions, which hides the repeat; at size 2 one
    // texture span covers 256 px. The matrix is a pure rotation, as 0.8 and 0.6 square to a sum of
    // 1. Coarse noise can reach -1.3, so grainFactor stops at 0 to keep light from going negative.
    const char* grain()
    {
        return R"(precision highp int;
uniform sampler2D uGrainTex;
uniform float uGrainAmount;
uniform float uGrainSize;
uniform vec2 uGrainOffset;

float grainNoise (vec2 px)
{
    if (uGrainSize <= 1.0)
    {
        ivec2 texel = ivec2 (mod (floor (px) + uGrainOffset, 512.0));
        return texelFetch (uGrainTex, texel, 0).r * 2.0 - 1.0;
    }

    const mat2 turn = mat2 (0.8, 0.6, -0.6, 0.8);
    vec2 q = px / uGrainSize * 4.0 / 512.0 + uGrainOffset / 512.0;
    float a = texture (uGrainTex, turn * q).g * 2.0 - 1.0;
    float b = texture (uGrainTex, turn * (turn * q) * 2.03 + vec2 (0.37, 0.71)).g * 2.0 - 1.0;
    return (a * 0.7 + b * 0.3) * 1.3;
}

float grainFactor (vec2 px)
{
    return max (0.0, 1.0 + uGrainAmount * grainNoise (px));
}
)";
    }

    // For c = 1, curve 1 gives 1 - 1/8 = 0.875, while curve 0 gives 0.5 to the power 1/2.2, about
    // 0.73. Mapping channels one by one pulls bright colours towards white, which
    // toneMapKeepingHue counters: with curve 0 and c = (4, 1, 0) the peak maps to about 0.90 and
    // green keeps its share, 0.90 * 0.53 = 0.48, in place of 0.73. The test on peak also prevents
    // a division by zero for black.
    const char* tone()
    {
        return R"(uniform int uToneCurve;

vec3 toneMap (vec3 c)
{
    c = max (c, vec3 (0.0));

    if (uToneCurve == 1)
    {
        vec3 inverse = 1.0 / (1.0 + c);
        return 1.0 - inverse * inverse * inverse;
    }

    if (uToneCurve >= 2)
        return pow (1.0 - exp (-1.2 * c), vec3 (0.45));

    return pow (c / (c + 1.0), vec3 (1.0 / 2.2));
}

vec3 toneMapKeepingHue (vec3 c, float keep)
{
    vec3 mapped = toneMap (c);
    float peak = max (c.r, max (c.g, c.b));

    if (keep <= 0.0 || peak <= 0.0)
        return mapped;

    // The brightest channel is mapped alone; the others keep their share of it.
    float mappedPeak = toneMap (vec3 (peak)).r;
    vec3 kept = mappedPeak * pow (max (c / peak, vec3 (0.0)), vec3 (1.0 / 2.2));
    return mix (mapped, kept, keep);
}
)";
    }

    // Uses emitterRow and uPadCount without declaring them, so a piece holding VQ_EMITTER_ROW must
    // come first. A negative shape.z marks a row given by corner points, three of them or four
    // when shape.w is above 3.5; other rows hold a centre and half sizes. A pad weighs 1 inside
    // its box and about 0.37 at a distance of uPadReachPx. Weights 1 and 0.37 average the two
    // tints over 1.37, and the strongest weight, here 1, says how much of the base colour is
    // replaced. The test on strongest also guards the division by weightSum.
    const char* inkColour()
    {
        return R"(uniform vec3 uColour;
uniform int uTintSun;
uniform int uTintPads;
uniform vec3 uSunTint;
uniform vec3 uSkyTint;
uniform float uTintGain;
uniform float uPadReachPx;

vec4 padBox (int i)
{
    vec4 shape = emitterRow (i, 0);

    if (shape.z < 0.0)
    {
        vec4 c01 = emitterRow (i, 3);
        vec4 c23 = emitterRow (i, 4);
        vec2 lo = min (min (c01.xy, c01.zw), c23.xy);
        vec2 hi = max (max (c01.xy, c01.zw), c23.xy);

        if (shape.w > 3.5)
        {
            lo = min (lo, c23.zw);
            hi = max (hi, c23.zw);
        }

        return vec4 (lo, hi);
    }

    return vec4 (shape.xy - shape.zw, shape.xy + shape.zw);
}

vec3 inkColour (vec2 p, float v)
{
    vec3 base = uTintSun != 0 ? mix (uSkyTint, uSunTint, v) * uTintGain : uColour;

    if (uTintPads == 0)
        return base;

    vec3 tintSum = vec3 (0.0);
    float weightSum = 0.0;
    float strongest = 0.0;
    float reach = max (uPadReachPx, 1.0e-3);

    for (int i = 0; i < 64; ++i)
    {
        if (i >= uPadCount)
            break;

        vec3 tint = emitterRow (i, 2).rgb;

        if (max (tint.r, max (tint.g, tint.b)) < 1.0e-3)
            continue;

        vec4 box = padBox (i);
        float d = length (max (max (box.xy - p, p - box.zw), vec2 (0.0)));
        float w = exp (-d / reach);
        tintSum += tint * w;
        weightSum += w;
        strongest = max (strongest, w);
    }

    if (strongest <= 1.0e-6)
        return base;

    return mix (base, tintSum / weightSum * uTintGain, strongest);
}
)";
    }

    // fieldPx() flips y, since gl_FragCoord counts from the bottom, and scales target pixels to
    // field pixels: with a 1600 by 1200 target and an 800 by 600 field, fragment (400, 1100)
    // becomes (200, 50). The piece relies on uTargetPx, uFieldPx, uPadCount and emitterRow being
    // declared before it. The comparison is strict, so a point exactly on a pad's edge is not
    // covered.
    const char* padCover()
    {
        return R"(vec2 fieldPx()
{
    return vec2 (gl_FragCoord.x, uTargetPx.y - gl_FragCoord.y) * uFieldPx / uTargetPx;
}

bool underAPad (vec2 p)
{
    for (int i = 0; i < 64; ++i)
    {
        if (i >= uPadCount)
            break;

        vec4 shape = emitterRow (i, 0);

        if (all (lessThan (abs (p - shape.xy), shape.zw)))
            return true;
    }

    return false;
}
)";
    }

// Reads one texel of the emitter table: x the emitter, y the row.
#define VQ_EMITTER_ROW                                                                                                 \
    "uniform sampler2D uEmitters;\n"                                                                                   \
    "uniform int uPadCount;\n"                                                                                         \
    "\n"                                                                                                               \
    "vec4 emitterRow (int i, int row)\n"                                                                               \
    "{\n"                                                                                                              \
    "    return texelFetch (uEmitters, ivec2 (i, row), 0);\n"                                                          \
    "}\n"

    const char* compositeDeclarations()
    {
        return R"(in vec2 vUv;
out vec4 fragColour;
uniform sampler2D uLight;
uniform float uExposure;
uniform int uDebugView;
uniform float uFogAmount;
uniform sampler2D uHaze;
uniform float uHazeAmount;
uniform float uHazeNoise;
)";
    }

    // The density is fetched just when fog or haze will use it. A density of 0.4 with uFogAmount
    // 0.5 scales the light by 0.7; haze is added after that step, so it is thinned by uHazeNoise
    // and not by the fog amount. Grain comes before the tone curve and so acts on linear light.
    // Debug view 1 leaves early and shows the exposed light clipped at 1, without fog, haze, grain
    // or curve.
    const char* compositeMain()
    {
        return R"(
void main()
{
    vec3 c = texture (uLight, vUv).rgb * uExposure;

    if (uDebugView == 1)
    {
        fragColour = vec4 (min (c, vec3 (1.0)), 1.0);
        return;
    }

    float density = 1.0;

    if (uFogAmount > 0.0 || (uHazeAmount > 0.0 && uHazeNoise > 0.0))
        density = fogDensity();

    c *= mix (1.0, density, uFogAmount);
    c += uHazeAmount * mix (1.0, density, uHazeNoise) * texture (uHaze, vUv).rgb * uExposure;

    if (uGrainAmount > 0.0)
        c *= grainFactor (gl_FragCoord.xy);

    fragColour = vec4 (toneMap (c), 1.0);
}
)";
    }

    // Averages four diagonal reads one source texel away. The weights of a quarter add up to 1, so
    // an even area keeps its brightness.
    const char* haze()
    {
        return R"(in vec2 vUv;
out vec4 fragColour;
uniform sampler2D uSource;
uniform vec2 uSourceTexel;

void main()
{
    vec3 sum = texture (uSource, vUv + vec2 (-1.0, -1.0) * uSourceTexel).rgb
             + texture (uSource, vUv + vec2 (1.0, -1.0) * uSourceTexel).rgb
             + texture (uSource, vUv + vec2 (-1.0, 1.0) * uSourceTexel).rgb
             + texture (uSource, vUv + vec2 (1.0, 1.0) * uSourceTexel).rgb;
    fragColour = vec4 (sum * 0.25, 1.0);
}
)";
    }

    // A Gaussian along uStep alone; blurring in two dimensions takes two runs with different
    // steps. Sigma 2 gives radius 6 and thus 13 reads. Dividing by the summed weights makes up for
    // the cut tails, so nothing darkens. The floor on sigma avoids a division by zero: at 0.001
    // the radius is 1, the neighbours weigh practically nothing and the centre comes back
    // unchanged.
    const char* blur()
    {
        return R"(in vec2 vUv;
out vec4 fragColour;
uniform sampler2D uSource;
uniform float uSourceLod;
uniform vec2 uStep;
uniform float uSigma;

void main()
{
    float sigma = max (uSigma, 1.0e-3);
    int radius = int (ceil (3.0 * sigma));
    vec3 sum = vec3 (0.0);
    float weightSum = 0.0;

    for (int i = -radius; i <= radius; ++i)
    {
        float w = exp (-0.5 * float (i * i) / (sigma * sigma));
        sum += w * textureLod (uSource, vUv + float (i) * uStep, uSourceLod).rgb;
        weightSum += w;
    }

    fragColour = vec4 (sum / weightSum, 1.0);
}
)";
    }

    // The macro's text merges with the literals before it at compile time, so this stays a single
    // constant string that can be returned as a pointer.
    const char* inkGlowDeclarations()
    {
        return "in vec2 vUv;\n"
               "out vec4 fragColour;\n"
               "uniform sampler2D uTrail;\n"
               "uniform float uInkFloor;\n"
               "uniform vec2 uFieldPx;\n" VQ_EMITTER_ROW;
    }

    // Scaling vUv by the longer field side treats the trail as a square canvas: in an 800 by 600
    // field (0.5, 0.5) means the point (400, 400). Pixels without ink skip inkColour and its loop
    // over the pads. GLSL leaves smoothstep undefined when its edges meet, so uInkFloor must stay
    // below 1.
    const char* inkGlowMain()
    {
        return R"(
void main()
{
    float v = smoothstep (uInkFloor, 1.0, clamp (texture (uTrail, vUv).r, 0.0, 1.0));
    vec3 c = vec3 (0.0);

    if (v > 0.0)
        c = inkColour (vUv * max (uFieldPx.x, uFieldPx.y), v) * v;

    fragColour = vec4 (c, 1.0);
}
)";
    }

    // uFieldPx, uTargetPx and the emitter table are declared here on behalf of padCover(), which
    // must follow this piece.
    const char* orbDeclarations()
    {
        return "in vec2 vLocal;\n"
               "out vec4 fragColour;\n"
               "uniform vec3 uRadiance;\n"
               "uniform float uExposure;\n"
               "uniform float uFogAmount;\n"
               "uniform float uKeepHue;\n"
               "uniform vec2 uFieldPx;\n"
               "uniform vec2 uTargetPx;\n" VQ_EMITTER_ROW;
    }

    // The edge is softened between 0.88 and 1.02 radii, with half coverage at 0.95. The colour is
    // not multiplied by a, which leaves that to blending.
    const char* orbMain()
    {
        return R"(
void main()
{
    // The disc first: the quad's corners lie outside it.
    float a = 1.0 - smoothstep (-0.12, 0.02, length (vLocal) - 1.0);

    if (a <= 0.0 || underAPad (fieldPx()))
        discard;

    vec3 c = uRadiance * uExposure;

    if (uFogAmount > 0.0)
        c *= mix (1.0, fogDensity(), uFogAmount);

    if (uGrainAmount > 0.0)
        c *= grainFactor (gl_FragCoord.xy);

    fragColour = vec4 (toneMapKeepingHue (c, uKeepHue), a);
}
)";
    }

    const char* overlayDeclarations()
    {
        return "in vec2 vUv;\n"
               "out vec4 fragColour;\n"
               "uniform sampler2D uTrail;\n"
               "uniform float uInkFloor;\n"
               "uniform float uExposure;\n"
               "uniform float uKeepHue;\n"
               "uniform float uFogAmount;\n"
               "uniform vec2 uCanvasUvScale;\n"
               "uniform vec2 uFieldPx;\n"
               "uniform vec2 uTargetPx;\n" VQ_EMITTER_ROW;
    }

    // With uInkFloor at 0.2 a trail value of 0.6 lies halfway and gives v = 0.5, which picks the
    // ink's colour and is also written as alpha. vUv.y is flipped because the trail is read from
    // the top down, matching the direction of fieldPx().
    const char* overlayMain()
    {
        return R"(
void main()
{
    // One read of the trail; the pads only where there is ink.
    float v = smoothstep (uInkFloor, 1.0, clamp (texture (uTrail, vec2 (vUv.x, 1.0 - vUv.y) * uCanvasUvScale).r, 0.0, 1.0));

    if (v <= 0.0)
        discard;

    vec2 p = fieldPx();

    if (underAPad (p))
        discard;

    vec3 c = inkColour (p, v) * uExposure;

    if (uFogAmount > 0.0)
        c *= mix (1.0, fogDensity(), uFogAmount);

    if (uGrainAmount > 0.0)
        c *= grainFactor (gl_FragCoord.xy);

    fragColour = vec4 (toneMapKeepingHue (c, uKeepHue), v);
}
)";
    }

#undef VQ_EMITTER_ROW
} // namespace pieces

namespace
{
    // Puts nothing between the parts, so each piece has to end its own last line; otherwise the
    // next declaration would run on from it.
    juce::String join (std::initializer_list<const char*> parts)
    {
        juce::String text;

        for (const auto* part : parts)
            text << part;

        return text;
    }
} // namespace

// Writes the C++ constant into the GLSL, so the shaders' MAX_EMITTERS follows maxEmitters when
// that changes. C++ guarantees that a local static is initialised once even if several threads
// arrive together.
const juce::String& sourceHeader()
{
    static const juce::String text =
        juce::String (pieces::version()) + "#define MAX_EMITTERS " + juce::String (maxEmitters) + "\n";
    return text;
}

const juce::String& fullScreenVertexSource()
{
    static const juce::String text = join ({pieces::version(), pieces::fullScreenVertex()});
    return text;
}

const juce::String& orbVertexSource()
{
    static const juce::String text = join ({pieces::version(), pieces::orbVertex()});
    return text;
}

const juce::String& bakeFragmentSource()
{
    static const juce::String text =
        sourceHeader() + join ({pieces::bakeDeclarations(), fieldLibrarySource().toRawUTF8(), pieces::bakeMain()});
    return text;
}

// bouncePiece() is also part of the bounce program, so an edit to it changes both.
const juce::String& lightFragmentSource()
{
    static const juce::String text =
        sourceHeader() + join ({pieces::lightDeclarations(), fieldLibrarySource().toRawUTF8(), pieces::bouncePiece(),
                                pieces::lightMain()});
    return text;
}

// Shares skyPiece() with the sun edges program; a change to the sky there reaches both.
const juce::String& sunBakeFragmentSource()
{
    static const juce::String text =
        sourceHeader() + join ({pieces::sunBakeDeclarations(), fieldLibrarySource().toRawUTF8(), pieces::skyPiece(),
                                pieces::sunBakeMain()});
    return text;
}

const juce::String& sunEdgesFragmentSource()
{
    static const juce::String text =
        sourceHeader() + join ({pieces::sunEdgesDeclarations(), fieldLibrarySource().toRawUTF8(), pieces::skyPiece(),
                                pieces::sunEdgesMain()});
    return text;
}

const juce::String& edgeWeightsFragmentSource()
{
    static const juce::String text =
        sourceHeader() +
        join ({pieces::edgeWeightsDeclarations(), fieldLibrarySource().toRawUTF8(), pieces::edgeWeightsMain()});
    return text;
}

const juce::String& bounceFragmentSource()
{
    static const juce::String text =
        sourceHeader() + join ({pieces::bounceDeclarations(), fieldLibrarySource().toRawUTF8(), pieces::bouncePiece(),
                                pieces::bounceMain()});
    return text;
}

// Starts from version() and not sourceHeader(), so MAX_EMITTERS is not defined in this text. The
// fog, grain and tone pieces precede the main that calls them.
const juce::String& compositeFragmentSource()
{
    static const juce::String text = join ({pieces::version(), pieces::compositeDeclarations(), pieces::fog(),
                                            pieces::grain(), pieces::tone(), pieces::compositeMain()});
    return text;
}

const juce::String& hazeFragmentSource()
{
    static const juce::String text = join ({pieces::version(), pieces::haze()});
    return text;
}

const juce::String& blurFragmentSource()
{
    static const juce::String text = join ({pieces::version(), pieces::blur()});
    return text;
}

// inkColour() has to stand after the declarations, since it calls emitterRow.
const juce::String& inkGlowFragmentSource()
{
    static const juce::String text =
        join ({pieces::version(), pieces::inkGlowDeclarations(), pieces::inkColour(), pieces::inkGlowMain()});
    return text;
}

const juce::String& touchOrbsFragmentSource()
{
    static const juce::String text = join ({pieces::version(), pieces::orbDeclarations(), pieces::padCover(),
                                            pieces::fog(), pieces::grain(), pieces::tone(), pieces::orbMain()});
    return text;
}

// Both inkColour() and padCover() draw on the emitter table in the overlay's declarations, and the
// main calls functions from each of the five pieces before it.
const juce::String& inkOverlayFragmentSource()
{
    static const juce::String text =
        join ({pieces::version(), pieces::overlayDeclarations(), pieces::inkColour(), pieces::padCover(), pieces::fog(),
               pieces::grain(), pieces::tone(), pieces::overlayMain()});
    return text;
}

// A row holds functions, not texts, so creating the table assembles no GLSL; a text is made when
// its function is called. The member pointer lets one loop fill any LightPassPrograms object. A
// new program needs a member there, a source function and a row here. The touch orbs are the one
// row with another vertex stage, because they are drawn as small quads.
const std::vector<ProgramSpec>& programs()
{
    using P = LightPassPrograms;
    static const std::vector<ProgramSpec> table{
        {&P::bake, fullScreenVertexSource, bakeFragmentSource, "bake"},
        {&P::light, fullScreenVertexSource, lightFragmentSource, "light"},
        {&P::composite, fullScreenVertexSource, compositeFragmentSource, "composite"},
        {&P::sunBake, fullScreenVertexSource, sunBakeFragmentSource, "sun bake"},
        {&P::sunEdges, fullScreenVertexSource, sunEdgesFragmentSource, "sun edges"},
        {&P::edgeWeights, fullScreenVertexSource, edgeWeightsFragmentSource, "edge weights"},
        {&P::bounce, fullScreenVertexSource, bounceFragmentSource, "bounce"},
        {&P::haze, fullScreenVertexSource, hazeFragmentSource, "haze"},
        {&P::blur, fullScreenVertexSource, blurFragmentSource, "blur"},
        {&P::inkGlow, fullScreenVertexSource, inkGlowFragmentSource, "ink glow"},
        {&P::touchOrbs, orbVertexSource, touchOrbsFragmentSource, "touch orbs"},
        {&P::inkOverlay, fullScreenVertexSource, inkOverlayFragmentSource, "ink overlay"},
    };
    return table;
}
} // namespace vq_touchfield::aldetail

namespace vq_touchfield
{
const juce::String& padVertexSource()
{
    static const juce::String text = juce::String (aldetail::pieces::version()) + aldetail::pieces::padVertex();
    return text;
}
} // namespace vq_touchfield

#endif
