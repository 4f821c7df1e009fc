/*
 * Supplies the GLSL text of two noise maps and of the vertex stage they can share. Each text is
 * put together on its first call and then returned by reference. A fragment source is the version
 * line, the common noise block and its own uniforms with main, in that order, because GLSL wants
 * the version line ahead of other code.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/LightPassMaps.h"

namespace vq_touchfield::aldetail
{
namespace
{
    // Value noise and its fractal sum; a canvas point comes from vUv with y down.
    const char* const noise = R"(in vec2 vUv;
out vec4 fragColour;
uniform vec2 uCanvasOrigin;
uniform vec2 uCanvasSpan;

float hash (vec2 p)
{
    p = fract (p * vec2 (123.34, 456.21));
    p += dot (p, p + 45.32);
    return fract (p.x * p.y);
}

float valueNoise (vec2 p)
{
    vec2 i = floor (p);
    vec2 f = fract (p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix (mix (hash (i), hash (i + vec2 (1.0, 0.0)), u.x), mix (hash (i + vec2 (0.0, 1.0)), hash (i + vec2 (1.0)), u.x), u.y);
}

float fbm (vec2 p)
{
    float sum = 0.0;
    float amplitude = 0.5;

    for (int octave = 0; octave < 5; ++octave)
    {
        sum += amplitude * valueNoise (p);
        p = p * 2.03 + vec2 (17.1, 9.7);
        amplitude *= 0.5;
    }

    return sum / 0.96875;
}

vec2 canvasPoint() { return uCanvasOrigin + vec2 (vUv.x, 1.0 - vUv.y) * uCanvasSpan; }
)";
} // namespace

const juce::String& passThroughVertexSource()
{
    static const juce::String text = R"(#version 150
in vec2 aPos;
out vec2 vUv;

void main()
{
    vUv = aPos * 0.5 + 0.5;
    gl_Position = vec4 (aPos, 0.0, 1.0);
}
)";
    return text;
}

const juce::String& fogDensityFragmentSource()
{
    // Two noise samples, drifting in opposite directions and centred on 0, shift the point at
    // which the final sample is taken. The contrast then spreads the result about 0.5: a sample of
    // 0.6 with contrast 1 becomes 0.7, and contrast 0.5 leaves it as it was.
    static const juce::String text = juce::String ("#version 150\n") + noise + R"(uniform float uFogScale;
uniform float uFogWarp;
uniform float uFogContrast;
uniform float uTime;

void main()
{
    vec2 q = canvasPoint() * uFogScale;
    vec2 drift = vec2 (0.37, 0.21) * uTime;
    vec2 warp = vec2 (fbm (q + drift), fbm (q + vec2 (5.2, 1.3) - drift)) - 0.5;
    float n = fbm (q + uFogWarp * warp + drift * 0.5);
    float density = clamp (0.5 + (n - 0.5) * uFogContrast * 2.0, 0.0, 1.0);
    fragColour = vec4 (density, density, density, 1.0);
}
)";
    return text;
}

const juce::String& cloudMapFragmentSource()
{
    // More cover lowers the threshold: 0.4 puts it at 0.6, with a soft rim from 0.48 to 0.72. The
    // step factor removes clouds altogether at cover 0, where noise above 0.88 would otherwise
    // still cast a shadow.
    static const juce::String text = juce::String ("#version 150\n") + noise + R"(uniform vec2 uWind;
uniform float uCloudSize;
uniform float uCover;
uniform float uDarkness;

void main()
{
    float n = fbm ((canvasPoint() + uWind) / uCloudSize * 2.0);
    float threshold = 1.0 - uCover;
    float cloud = smoothstep (threshold - 0.12, threshold + 0.12, n) * step (0.0, uCover - 1e-4);
    float shade = 1.0 - uDarkness * cloud;
    fragColour = vec4 (shade, shade, shade, 1.0);
}
)";
    return text;
}
} // namespace vq_touchfield::aldetail

#endif
