#pragma once

#include "vq_touchfield/view/RenderRecord.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <array>
#include <cstdint>
#include <optional>

/* What the renderer works out for its pads on the CPU before it draws: the
   frame clock, the frame's look, sound levels, the trigger bump, the neon
   start-up and flicker of the tubes, and the light each pad gives off. Plain
   functions of their arguments, so that each can be checked without GL. */
namespace vq_touchfield
{
/** Seconds modulo 1000 of a millisecond count: the clock pads and animations
    travel on. */
float clockSecondsOf (double ms) noexcept;

/** now - then on the modulo-1000 clock; a negative result of a real time (then
    not negative) had the clock wrap, and gets 1000 added. */
float elapsedOnClock (float now, float then) noexcept;

/** The look of one frame from the renderer's look copy: the clock sun for the
    moment (mode 3 with alSunFromClock), the sun folded into the sky without
    shadows, haze from fog, and effects off. `wallMs` is the wall clock in
    milliseconds since 1970. */
gl::PadLightingSettings frameLook (const gl::PadLightingSettings& lookCopy, std::int64_t wallMs);

/** The same without the clock sun: steps 3 to 5 on a record as it stands. */
gl::PadLightingSettings foldFrameLook (gl::PadLightingSettings look);

/** What a pad's level sources say now (`nowMs` on the frame clock). */
struct PadLevel
{
    float level = 0.0f;
    float pitch = 0.0f;
};

PadLevel levelOf (const RenderRecord& state, double nowMs, const gl::PadLightingSettings& look);

/** The bump's curve at t seconds after the trigger, before padBump: 0 outside
    [0, 0.24). */
float bumpCurve (float t) noexcept;

/** The state's bounds bumped for `nowSeconds` (modulo-1000 clock) and its level;
    the bounds as they are when the look has no bump or the curve is 0. */
juce::Rectangle<float> bumpedBounds (const RenderRecord& state, float nowSeconds, float level,
                                     const gl::PadLightingSettings& look);

/** The SplitMix64 finaliser. */
std::uint64_t splitMix64 (std::uint64_t x) noexcept;

/** A uniform draw in [0, 1), stable for a seed, a purpose and an index. */
double neonDraw (std::uint64_t seed, std::uint64_t purpose, std::int64_t index) noexcept;

/** Brightness factor of a tube's flicker at t seconds; 1 means no dimming. */
float neonFlicker (std::uint64_t seed, double t, float depth, float rate);

/** Seconds from t until a tube's flicker factor can next change (the next
    step of a burst, the start of the next burst); none when it never does. */
std::optional<double> neonNextChange (std::uint64_t seed, double t, float depth, float rate);

/** Whether the neon start-up runs `dt` seconds after its start. */
bool neonStartupRunning (double dt, float scale) noexcept;

/** A tube's brightness `dt` seconds into the start-up: 0 before its delay, 0.08
    or 1 while it flickers on, 1 once it is on. */
float neonStartupFactor (std::uint64_t seed, double dt, float scale);

/** The R, G and B of an ARGB colour times the factor (negative as 0), each
    rounded and clamped to 0..255; alpha stays. */
juce::uint32 scaleRgb (juce::uint32 argb, float factor) noexcept;

/** One pad's light, as the light pass packs it. */
struct LightEmitter
{
    float centreX = 0.0f, centreY = 0.0f, halfWidth = 0.0f, halfHeight = 0.0f;
    juce::uint32 colour = 0;
    float borderThickness = 0.0f, cornerRadius = 0.0f;
    float intensity = 0.0f;
    float one = 1.0f;
    std::array<juce::Point<float>, 4> corners{};
    int cornerCount = 0;
};

/** idleIntensity × a_b + a_f × activeGain × triggerLight × active
    + 0.8 × activeGain × level × a_b. */
float emitterIntensity (juce::uint32 fill, juce::uint32 border, float active, float level,
                        const gl::PadLightingSettings& look) noexcept;

/** The emitter of a state whose bounds before the bump are `unbumped`. */
LightEmitter emitterFor (const RenderRecord& state, juce::Rectangle<float> unbumped, float level,
                         const gl::PadLightingSettings& look) noexcept;
} // namespace vq_touchfield
