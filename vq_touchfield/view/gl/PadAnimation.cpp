/*
 * Computes on the CPU the values that a frame's pads are drawn with. The look is settled first,
 * with the clock sun applied before the folding of sun, fog and haze; levels read from the sound
 * cells then feed the bump and the light emitters. Neon flicker and start-up keep no state: their
 * randomness is hashed from a seed, a purpose and an index, so the same moment gives the same
 * brightness. The flicker and its next-change forecast must therefore use identical draws.
 */
#include "vq_touchfield/view/gl/PadAnimation.h"

#include "vq_touchfield/view/gl/SkyClock.h"

#include <algorithm>
#include <cmath>

namespace vq_touchfield
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Purposes of the neon draws: each sequence of a tube has its own.
    enum : std::uint64_t
    {
        drawPhase = 0x6e656f6e01,
        drawQuiet = 0x6e656f6e02,
        drawLength = 0x6e656f6e03,
        drawStart = 0x6e656f6e04,
        drawStep = 0x6e656f6e05,
        drawDelay = 0x6e656f6e06,
        drawDuration = 0x6e656f6e07,
        drawStartupStep = 0x6e656f6e08,
    };

    float alphaOf (juce::uint32 argb) noexcept { return (float)((argb >> 24) & 0xff) / 255.0f; }

    int mixChannel (int from, int to, float t) noexcept
    {
        return juce::jlimit (0, 255, (int)std::lround ((double)from + ((double)to - (double)from) * (double)t));
    }

    // A level not written for 300 ms counts as silence, so a source that stops writing cannot
    // leave its pad lit.
    bool youngEnough (const InstrumentLevels::Cell& cell, double nowMs) noexcept
    {
        return nowMs - cell.lastWriteMs < 300.0;
    }
} // namespace

// The modulo is taken in double before narrowing, which keeps the float fine-grained: 1234567 ms
// becomes 234.567.
float clockSecondsOf (double ms) noexcept { return (float)std::fmod (ms * 0.001, 1000.0); }

float elapsedOnClock (float now, float then) noexcept
{
    auto e = now - then;

    // With `then` at 998 and `now` at 2 the difference is -996, and adding 1000 gives the true 4
    // seconds. A negative `then` is not a time on the clock and gets no correction.
    if (then >= 0.0f && e < 0.0f)
        e += 1000.0f;

    return e;
}

gl::PadLightingSettings foldFrameLook (gl::PadLightingSettings look)
{
    // Without shadows the sun's light joins the sky's, weighted by the two.
    if (look.mode == 3 && look.alShadows == 0 && look.alSunIntensity > 0.0f)
    {
        const auto s = look.alSunIntensity;
        const auto sky = std::max (look.alSkyIntensity, 0.0f);
        // The test for a positive sun above keeps the divisor from being zero. A sun of 1 and a
        // sky of 3 give t = 0.25: the sky colour moves a quarter of the way to the sun's and the
        // intensity becomes 4.
        const auto t = s / (s + sky);
        const auto skyColour = look.alSkyColour;
        const auto sunColour = look.alSunColour;
        int mixed = 0;

        for (int shift : {16, 8, 0})
            mixed |= mixChannel ((skyColour >> shift) & 0xff, (sunColour >> shift) & 0xff, t) << shift;

        look.alSkyColour = mixed;
        look.alSkyIntensity = sky + s;
        look.alSunIntensity = 0.0f;
        // Halved before the fog's share is added below, so only the look's own haze is reduced.
        look.hazeAmount *= 0.5f;
    }

    // Negative inputs count as zero. Haze 0.1 with fog 0.5 and hazeFromFog 0.4 gives 0.1 + 0.2 =
    // 0.3.
    look.hazeAmount =
        std::max (look.hazeAmount, 0.0f) + std::max (look.fogAmount, 0.0f) * std::max (look.hazeFromFog, 0.0f);

    if (look.effectsOn == 0)
    {
        // The exposure takes up the haze before the haze is cleared: haze 0.25 raises it by a
        // quarter. Clearing first would lose that brightness.
        if (look.mode == 3)
            look.exposure *= 1.0f + look.hazeAmount;

        look.grainAmount = 0.0f;
        look.hazeAmount = 0.0f;
    }

    return look;
}

gl::PadLightingSettings frameLook (const gl::PadLightingSettings& lookCopy, std::int64_t wallMs)
{
    auto look = lookCopy;

    if (look.alSunFromClock != 0 && look.mode == 3)
    {
        // Replaces the whole record, so the fog and cloud fields the sky is not meant to drive are
        // put back from the copy below.
        look = gl::skyForMoment (lookCopy, wallMs);

        if (lookCopy.skyDrivesFog == 0)
        {
            look.fogAmount = lookCopy.fogAmount;
            look.fogSpeed = lookCopy.fogSpeed;
            look.fogWarp = lookCopy.fogWarp;
        }

        if (lookCopy.skyDrivesClouds == 0)
        {
            look.alCloudCover = lookCopy.alCloudCover;
            look.alCloudSize = lookCopy.alCloudSize;
            look.alCloudSpeed = lookCopy.alCloudSpeed;
            look.alCloudDirection = lookCopy.alCloudDirection;
            look.alCloudDarkness = lookCopy.alCloudDarkness;
        }
    }

    // Folding comes last so that it works on the sun and sky of the moment, not on those stored in
    // the look.
    return foldFrameLook (look);
}

PadLevel levelOf (const RenderRecord& state, double nowMs, const gl::PadLightingSettings& look)
{
    PadLevel result;
    float instrument = 0.0f;

    if (const auto cell = state.levelCell; cell != nullptr && youngEnough (*cell, nowMs))
        instrument = cell->x;

    // The spill scales only the instrument's level; note levels enter the maximum below unscaled.
    instrument *= look.levelSpill;

    float note = 0.0f;

    if (const auto cells = state.noteLevelCells; cells != nullptr)
    {
        for (const auto& cell : *cells)
        {
            if (cell == nullptr || !youngEnough (*cell, nowMs))
                continue;

            // Read once: the sound side writes the cell without a lock.
            const auto level = cell->x;

            // The loudest fresh note supplies both level and pitch. With no sounding note the
            // pitch stays 0, even if the instrument has a level.
            if (level > 0.0f && level > note)
            {
                note = level;
                result.pitch = cell->y;
            }
        }
    }

    // The louder source wins, they are not added: note 0.5 against instrument 0.4 with levelReact
    // 2 gives 1. The result is capped at 3.
    result.level = juce::jlimit (0.0f, 3.0f, std::max (note, instrument) * look.levelReact);
    return result;
}

float bumpCurve (float t) noexcept
{
    // Written as a negated comparison so that a NaN time also gives 0.
    if (!(t >= 0.0f) || t >= 0.24f)
        return 0.0f;

    // The damped sine peaks near 0.527 at about 0.03 s, so the division brings that peak to about
    // 1 before the fade. It turns negative after about 0.083 s, which makes the pad swing back,
    // and the last factor reaches 0 at 0.24 s without a jump.
    return std::exp (-18.0f * t) * std::sin (37.699112f * t) / 0.527f * (1.0f - t / 0.24f);
}

juce::Rectangle<float> bumpedBounds (const RenderRecord& state, float nowSeconds, float level,
                                     const gl::PadLightingSettings& look)
{
    if (!(look.padBump > 0.0f))
        return state.bounds;

    const auto t = nowSeconds - state.impactTime;
    auto dx = state.impactDirection[0];
    auto dy = state.impactDirection[1];

    if (look.bumpNoise > 0.0f)
    {
        const auto fract = [] (double v) { return v - std::floor (v); };
        // Position and trigger time stay fixed through one bump, so the noise is steady from frame
        // to frame yet differs between pads and triggers.
        const auto seed = (double)state.bounds.getX() * 0.01 + (double)state.impactTime;
        const auto r1 = fract (std::sin (seed * 12.9898 + 78.233) * 43758.547);
        const auto r2 = fract (std::sin ((seed + 17.0) * 12.9898 + 78.233) * 43758.547);
        const auto tau = std::max ((double)t, 0.0);
        const auto n = 0.6 * std::sin ((11.0 * tau + r1) * twoPi) + 0.4 * std::sin ((17.0 * tau + r2) * twoPi);
        // The direction is turned by a fixed part from r1 and a wobble that grows with the sound
        // level; at level 0 only the fixed part is left.
        const auto angle = ((r1 - 0.5) * 0.5 + n * 0.5 * level) * look.bumpNoise;
        const auto c = std::cos (angle), s = std::sin (angle);
        const auto rx = dx * c - dy * s;
        const auto ry = dx * s + dy * c;
        const auto phi = (0.25 * n + r2) * twoPi;
        const auto push = (double)level * 0.35 * look.bumpNoise;
        dx = (float)(rx + push * std::cos (phi));
        dy = (float)(ry + push * std::sin (phi));
    }

    const auto a = bumpCurve (t) * look.padBump;

    if (a == 0.0f)
        return state.bounds;

    // Shrinks about the centre, then shifts. A 100 by 50 pad with strength 1 and a = 1 becomes 96
    // by 48, is inset by 2 and 1 to stay centred, and moves by 3 along the direction. A negative a
    // enlarges the pad and reverses the shift.
    const auto scale = 1.0f - 0.04f * state.impactStrength * a;
    const auto shift = std::min (state.bounds.getWidth(), state.bounds.getHeight()) * 0.06f * a;
    const auto w = state.bounds.getWidth() * scale;
    const auto h = state.bounds.getHeight() * scale;
    const auto x = state.bounds.getX() + (state.bounds.getWidth() - w) * 0.5f + dx * shift;
    const auto y = state.bounds.getY() + (state.bounds.getHeight() - h) * 0.5f + dy * shift;
    return {x, y, w, h};
}

std::uint64_t splitMix64 (std::uint64_t x) noexcept
{
    // The sums and products rely on unsigned 64-bit wrap-around, which is well defined.
    x += 0x9E3779B97F4A7C15ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

double neonDraw (std::uint64_t seed, std::uint64_t purpose, std::int64_t index) noexcept
{
    // Hashing the purpose before mixing it with the seed separates the sequences of one tube; the
    // index then picks a value within a sequence.
    const auto x = splitMix64 (splitMix64 (seed ^ splitMix64 (purpose)) + (std::uint64_t)index);
    // The shift by 11 leaves 53 bits, which a double holds exactly, and the scale by 2^-53 keeps
    // the result below 1.
    return (double)((x >> 11) ^ (x >> 42)) * 0x1.0p-53;
}

float neonFlicker (std::uint64_t seed, double t, float depth, float rate)
{
    if (!(depth > 0.0f) || !(rate > 0.0f))
        return 1.0f;

    // The rate is in cycles per minute: 12 gives cycles of 5 seconds. The seeded phase keeps tubes
    // from starting their cycles together.
    const auto h = 60.0 / (double)rate;
    const auto shifted = t + neonDraw (seed, drawPhase, 0) * h;
    const auto cycle = (std::int64_t)std::floor (shifted / h);
    const auto local = shifted - (double)cycle * h;

    // About three cycles in ten have no burst at all.
    if (neonDraw (seed, drawQuiet, cycle) < 0.3)
        return 1.0f;

    // A burst lasts 0.1 to 0.5 s and is placed to end within its cycle. If the cycle is shorter
    // than the burst, it starts at 0, which also avoids a negative range.
    const auto length = 0.1 + 0.4 * neonDraw (seed, drawLength, cycle);
    const auto start = length >= h ? 0.0 : neonDraw (seed, drawStart, cycle) * (h - length);

    if (local < start || local >= start + length)
        return 1.0f;

    // Brightness holds for steps of 40 ms. Mixing the cycle into the seed gives each burst its own
    // pattern of steps.
    const auto step = (std::int64_t)std::floor ((local - start) * 25.0);
    const auto u = neonDraw (seed ^ splitMix64 ((std::uint64_t)cycle), drawStep, step);

    // Of the steps, 35% dim fully, 25% dim by half and the rest not at all: depth 0.8 gives 0.2,
    // 0.6 or 1.
    if (u < 0.35)
        return 1.0f - depth;

    if (u < 0.6)
        return 1.0f - depth * 0.5f;

    return 1.0f;
}

std::optional<double> neonNextChange (std::uint64_t seed, double t, float depth, float rate)
{
    if (!(depth > 0.0f) || !(rate > 0.0f))
        return std::nullopt;

    // The same cycle, burst and steps as neonFlicker.
    const auto h = 60.0 / (double)rate;
    const auto shifted = t + neonDraw (seed, drawPhase, 0) * h;
    const auto cycle = (std::int64_t)std::floor (shifted / h);
    const auto local = shifted - (double)cycle * h;

    // These draws and thresholds must match neonFlicker exactly, or the forecast would miss
    // changes.
    const auto burstOf = [&] (std::int64_t c) -> std::optional<std::pair<double, double>>
    {
        if (neonDraw (seed, drawQuiet, c) < 0.3)
            return std::nullopt;

        const auto length = 0.1 + 0.4 * neonDraw (seed, drawLength, c);
        const auto start = length >= h ? 0.0 : neonDraw (seed, drawStart, c) * (h - length);
        return std::pair<double, double> (start, length);
    };

    if (const auto burst = burstOf (cycle))
    {
        const auto [start, length] = *burst;

        if (local < start)
            return start - local;

        if (local < start + length)
        {
            // The next 40 ms boundary, but no later than the burst's end. For a burst from 1.0 to
            // 1.1, local 1.05 gives 1.08 and a wait of 0.03 s; local 1.09 is cut to 1.1 and waits
            // 0.01 s.
            const auto nextStep = start + (std::floor ((local - start) * 25.0) + 1.0) / 25.0;
            return std::min (nextStep, start + length) - local;
        }
    }

    // Past this cycle's burst (or a quiet cycle): the next cycle's burst, or its
    // start when that one is quiet too.
    const auto next = burstOf (cycle + 1);
    // The rest of this cycle plus the next burst's start: h = 5, local 4 and a start of 0.5 give
    // 1.5 s.
    return h - local + (next.has_value() ? next->first : 0.0);
}

// The bounds are the longest duration (0.15 + 0.125, scaled) plus the longest delay of 0.35 s used
// in neonStartupFactor, so the slowest tube is on before this turns false. Change them together.
bool neonStartupRunning (double dt, float scale) noexcept { return dt >= 0.0 && dt < 0.275 * scale + 0.35; }

float neonStartupFactor (std::uint64_t seed, double dt, float scale)
{
    const auto delay = neonDraw (seed, drawDelay, 0) * 0.35;

    if (dt < delay)
        return 0.0f;

    // Only the flickering is scaled, not the delay: a scale of 2 gives 0.25 to 0.55 s.
    const auto duration = (neonDraw (seed, drawDuration, 0) * 0.15 + 0.125) * (double)scale;

    if (dt >= delay + duration)
        return 1.0f;

    const auto step = (std::int64_t)std::floor ((dt - delay) * 25.0);
    const auto u3 = neonDraw (seed, drawStartupStep, step);
    // A step is lit when progress exceeds its draw, so at a quarter of the way about a quarter of
    // the steps are lit, and more towards the end. A zero duration has already returned above, so
    // the division is defined.
    return (dt - delay) / duration > u3 ? 1.0f : 0.08f;
}

juce::uint32 scaleRgb (juce::uint32 argb, float factor) noexcept
{
    const auto f = std::max (factor, 0.0f);
    juce::uint32 result = argb & 0xff000000u;

    for (int shift : {16, 8, 0})
    {
        const auto channel = (float)((argb >> shift) & 0xffu) * f;
        // Clamping each channel keeps it from spilling into its neighbour: 0xff804020 times 2
        // gives 0xffff8040.
        result |= (juce::uint32)juce::jlimit (0, 255, (int)std::lround (channel)) << shift;
    }

    return result;
}

float emitterIntensity (juce::uint32 fill, juce::uint32 border, float active, float level,
                        const gl::PadLightingSettings& look) noexcept
{
    const auto ab = alphaOf (border);
    const auto af = alphaOf (fill);
    // The border's alpha gates the idle and sound light, the fill's alpha the trigger light. With
    // idle 0.2, ab 1, af 0.5, activeGain 2, triggerLight 1, active 1 and level 0.5 the sum is 0.2
    // + 1 + 0.8 = 2.
    return look.idleIntensity * ab + af * look.activeGain * look.triggerLight * active +
           0.8f * look.activeGain * level * ab;
}

LightEmitter emitterFor (const RenderRecord& state, juce::Rectangle<float> unbumped, float level,
                         const gl::PadLightingSettings& look) noexcept
{
    LightEmitter e;
    const auto centre = unbumped.getCentre();
    e.centreX = centre.x;
    e.centreY = centre.y;
    // Half the stroke lies outside the bounds, so a pad 100 wide with a border of 4 has a half
    // width of 52.
    e.halfWidth = unbumped.getWidth() * 0.5f + state.borderWidth * 0.5f;
    e.halfHeight = unbumped.getHeight() * 0.5f + state.borderWidth * 0.5f;
    e.colour = state.strokeColour;
    e.borderThickness = state.borderWidth;
    e.cornerRadius = state.cornerRadius;
    e.intensity = emitterIntensity (state.fillColour, state.strokeColour, state.glow, level, look);
    e.corners = state.points;
    e.cornerCount = state.pointCount;
    return e;
}
} // namespace vq_touchfield
