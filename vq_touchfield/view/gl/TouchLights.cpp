/*
 * Eases one glow per touch id towards its touch and turns the glows into round lights for the
 * frame. Position, alpha and flash live on in the caller's map between calls, and the easing steps
 * are fractions per call without a time value, so updateTouchGlows is meant to run once per frame.
 * A light's colour starts from touchLightBaseColour and, with trailPadTint set, is pulled towards
 * the pads near the glow.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/TouchLights.h"

#include <cmath>

namespace vq_touchfield
{
namespace
{
    juce::uint8 channel (float value) { return (juce::uint8)juce::jlimit (0, 255, juce::roundToInt (value)); }

    /** Distance from a point to an emitter's box; 0 inside. */
    float distanceToBox (juce::Point<float> p, const LightEmitter& e)
    {
        const auto dx = std::max (std::abs (p.x - e.centreX) - e.halfWidth, 0.0f);
        const auto dy = std::max (std::abs (p.y - e.centreY) - e.halfHeight, 0.0f);
        return std::sqrt (dx * dx + dy * dy);
    }

    /** Nearby pads lend the glow their hue, the nearest most. */
    juce::Colour padTinted (juce::Colour base, juce::Point<float> position, const std::vector<LightEmitter>& emitters,
                            float canvasScale)
    {
        // The weight drops to about 0.37 at 6% of the larger field side, 60 px for a side of 1000.
        // The floor of 1 keeps the division valid on a tiny field.
        const auto falloff = std::max (0.06f * canvasScale, 1.0f);
        float r = 0.0f, g = 0.0f, b = 0.0f, total = 0.0f, largest = 0.0f;

        for (const auto& e : emitters)
        {
            const auto c = juce::Colour (e.colour);
            const auto brightest = (float)std::max ({c.getRed(), c.getGreen(), c.getBlue()});

            // A black pad has no hue to lend, and its brightest channel is a divisor below.
            if (brightest < 0.001f * 255.0f)
                continue;

            const auto weight = std::exp (-distanceToBox (position, e) / falloff);
            r += weight * (float)c.getRed() / brightest;
            g += weight * (float)c.getGreen() / brightest;
            b += weight * (float)c.getBlue() / brightest;
            total += weight;
            largest = std::max (largest, weight);
        }

        if (total <= 1.0e-6f)
            return base;

        const juce::Colour mean (channel (r / total * 255.0f), channel (g / total * 255.0f),
                                 channel (b / total * 255.0f));
        // The largest weight sets how far to go: inside a pad it is 1 and the mean replaces the
        // base.
        return base.interpolatedWith (mean, largest);
    }
} // namespace

juce::Colour touchLightBaseColour (const gl::PadLightingSettings& look)
{
    if (look.trailSunTint != 0)
    {
        const auto sun = juce::Colour ((juce::uint32)look.alSunColour | 0xff000000u);
        const auto brightest = std::max ({sun.getRed(), sun.getGreen(), sun.getBlue()});

        if (brightest == 0)
            return juce::Colours::white;

        // One factor for the three channels keeps the hue: 85, 17, 34 times 3 gives 255, 51, 102.
        const auto scale = 255.0f / (float)brightest;
        return juce::Colour (channel ((float)sun.getRed() * scale), channel ((float)sun.getGreen() * scale),
                             channel ((float)sun.getBlue() * scale));
    }

    const auto t = juce::jlimit (0.0f, 1.0f, look.trailWarmth);
    return juce::Colour (255, channel ((1.0f - 0.45f * t) * 255.0f), channel ((1.0f - 0.78f * t) * 255.0f));
}

void updateTouchGlows (std::map<int, TouchGlow>& glows, const std::map<int, juce::Point<float>>& touches,
                       const gl::PadLightingSettings& look, const std::vector<LightEmitter>& emitters,
                       float canvasScale, std::vector<TouchLight>& lights)
{
    for (auto& [id, glow] : glows)
        glow.seen = false;

    for (const auto& [id, position] : touches)
    {
        auto& glow = glows[id];

        // A new glow has alpha 0 and starts on its touch; one that is still fading keeps its place
        // and slides over.
        if (glow.alpha <= 0.0f)
            glow.position = position;

        glow.target = position;
        glow.seen = true;
    }

    // No lag gives 1, a jump onto the touch; a lag of 1 still moves 3% per call.
    const auto follow = juce::jlimit (0.03f, 1.0f, 1.0f - look.trailLag);
    const auto base = touchLightBaseColour (look);

    for (auto it = glows.begin(); it != glows.end();)
    {
        auto& glow = it->second;
        glow.position += (glow.target - glow.position) * follow;
        glow.alpha += ((glow.seen ? 1.0f : 0.0f) - glow.alpha) * (glow.seen ? 0.4f : 0.3f);

        if (glow.seen)
        {
            glow.flash = 1.0f;
        }
        else
        {
            // After the lift the light's release reads 0.6, then 0.84, nearing 1.
            glow.flash *= 0.4f;

            if (glow.alpha < 0.01f)
            {
                // erase hands back the next glow, so the loop must not advance again. From full
                // alpha this happens on the 13th call after the lift.
                it = glows.erase (it);
                continue;
            }
        }

        auto colour = base;

        if (look.trailPadTint != 0 && !emitters.empty())
            colour = padTinted (base, glow.position, emitters, canvasScale);

        TouchLight light;
        light.position = glow.position;
        light.radius = look.trailRadiusPx;
        light.colour = colour.getARGB();
        light.strength = glow.alpha * look.trailEmission;
        light.skip = false;
        light.release = 1.0f - glow.flash;
        lights.push_back (light);
        ++it;
    }
}
} // namespace vq_touchfield

#endif
