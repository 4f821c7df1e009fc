/*
 * Checks the numbers behind a frame of the pad view as plain function calls, with nothing drawn. A
 * look record goes through frameLook, which resolves sun, sky, haze and exposure, while a pad's
 * state goes through levelOf, bumpedBounds and emitterFor to give its loudness, its moved box and
 * its light. Time is passed in as an argument throughout, so the tests can step through a bump, a
 * tube's start-up or twenty minutes of flicker without waiting. The flicker tests rest on seeded
 * draws, which give the same bursts on a repeated run.
 */
#include "vq_touchfield/view/gl/PadAnimation.h"
#include "vq_touchfield/view/gl/SkyClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace vq_touchfield;
using vq_touchfield::gl::PadLightingSettings;

namespace
{
// The shift picks the byte of a packed 0xRRGGBB value: 16 for red, 8 for green, 0 for blue.
int channel (int rgb, int shift) { return (rgb >> shift) & 0xff; }

// The stamp must be on the same millisecond clock as the time given to levelOf, which judges a
// note's age from the difference.
std::shared_ptr<LevelSample> sample (float level, float pitch, double stampMs)
{
    return std::make_shared<LevelSample> (LevelSample{level, pitch, stampMs});
}
} // namespace

// The sun's intensity is added to the sky's, 0.06 + 0.12 = 0.18, and the colours are averaged by
// those weights. Red gives (202 * 0.06 + 105 * 0.12) / 0.18 = 137.3, so 137; blue gives 96.7,
// which rounds up to 97. The haze is halved.
TEST (FrameLook, WithoutShadowsTheSunFoldsIntoTheSky)
{
    PadLightingSettings look;
    look.mode = 3;
    // Keeps the sun and sky set below; with the clock on, frameLook would replace the sky colour
    // and the sums would not hold.
    look.alSunFromClock = 0;
    look.alShadows = 0;
    look.alSunIntensity = 0.12f;
    look.alSkyIntensity = 0.06f;
    look.alSkyColour = (202 << 16) | (141 << 8) | 80;
    look.alSunColour = 0x696969;
    look.hazeAmount = 0.4f;

    const auto frame = frameLook (look, 0);
    EXPECT_EQ (frame.alSunIntensity, 0.0f);
    EXPECT_NEAR (frame.alSkyIntensity, 0.18f, 1e-6);
    EXPECT_EQ (channel (frame.alSkyColour, 16), 137);
    EXPECT_EQ (channel (frame.alSkyColour, 8), 117);
    EXPECT_EQ (channel (frame.alSkyColour, 0), 97);
    EXPECT_NEAR (frame.hazeAmount, 0.2f, 1e-6);

    // With shadows, or in another mode, or with no sun, nothing folds.
    for (auto change : {+[] (PadLightingSettings& l) { l.alShadows = 1; }, +[] (PadLightingSettings& l) { l.mode = 0; },
                        +[] (PadLightingSettings& l) { l.alSunIntensity = 0.0f; }})
    {
        // A fresh copy per change means a single condition is broken at a time. The unary plus
        // above turns the lambdas into plain function pointers, so the list has one element type.
        auto other = look;
        change (other);
        const auto kept = frameLook (other, 0);
        EXPECT_EQ (kept.alSkyColour, other.alSkyColour);
        EXPECT_EQ (kept.alSunIntensity, other.alSunIntensity);
    }
}

// With the effects off, haze and grain drop to 0, and mode 3 also raises exposure by half, 2.0 to
// 3.0 in the last case. A hazeAmount of -1 gives way to fogAmount * hazeFromFog, 0.5 * 2 = 1. The
// case that keeps a haze of 0.5 in mode 3 also needs the default look not to fold the sun into the
// sky, since that would halve it.
TEST (FrameLook, HazeFromFogAndEffectsOff)
{
    struct Case
    {
        int mode, effectsOn;
        float haze, fog, hazeFromFog;
        float exposure, wantHaze, wantExposure, wantGrain;
    };

    for (const auto& c :
         {Case{3, 0, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.5f, 0.0f}, Case{0, 0, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
          Case{3, 1, 0.5f, 0.0f, 0.0f, 1.0f, 0.5f, 1.0f, 0.3f}, Case{3, 1, -1.0f, 0.5f, 2.0f, 1.0f, 1.0f, 1.0f, 0.3f},
          Case{3, 0, 0.25f, 0.5f, 0.5f, 2.0f, 0.0f, 3.0f, 0.0f}})
    {
        PadLightingSettings look;
        look.mode = c.mode;
        look.alSunFromClock = 0;
        look.effectsOn = c.effectsOn;
        look.hazeAmount = c.haze;
        look.fogAmount = c.fog;
        look.hazeFromFog = c.hazeFromFog;
        look.exposure = c.exposure;
        look.grainAmount = 0.3f;
        const auto frame = frameLook (look, 0);
        EXPECT_NEAR (frame.hazeAmount, c.wantHaze, 1e-6) << c.mode << " " << c.effectsOn;
        EXPECT_NEAR (frame.exposure, c.wantExposure, 1e-6) << c.mode << " " << c.effectsOn;
        EXPECT_NEAR (frame.grainAmount, c.wantGrain, 1e-6);
    }
}

TEST (FrameLook, TheClockSunOnlyInModeThreeAndItsFogAndCloudsPutBack)
{
    // Noon of 2025-06-21 in the computer's zone: whatever the sky, it is the
    // clock's, not the record's sky colour.
    const std::int64_t noon = 1750507200000;
    // The mode is left at its default, which has to be the one that follows the clock. The fog and
    // cloud fields get values that all differ, so a field restored from the wrong source shows up
    // below.
    PadLightingSettings look;
    look.alSkyColour = 0x010203;
    look.fogAmount = 0.123f;
    look.fogSpeed = 0.456f;
    look.fogWarp = 0.789f;
    look.alCloudCover = 0.321f;
    look.alCloudSize = 0.654f;
    look.alCloudSpeed = 0.987f;
    look.alCloudDirection = 12.0f;
    look.alCloudDarkness = 0.111f;
    look.alSkyVariation = 1.0f;

    // The reference comes from the same sky function for the same moment, so the test pins what
    // frameLook takes over and not the sky model's own numbers.
    const auto clock = gl::skyForMoment (look, noon);

    {
        const auto frame = frameLook (look, noon);
        EXPECT_EQ (frame.alSkyColour, clock.alSkyColour);
        EXPECT_NE (frame.alSkyColour, look.alSkyColour);
        EXPECT_EQ (frame.alCloudCover, clock.alCloudCover);
    }

    for (int mode : {0, 4})
    {
        auto other = look;
        other.mode = mode;
        EXPECT_EQ (frameLook (other, noon).alSkyColour, look.alSkyColour) << mode;
    }

    {
        auto other = look;
        other.alSunFromClock = 0;
        EXPECT_EQ (frameLook (other, noon).alSkyColour, look.alSkyColour);
    }

    // With both switches off the fog and cloud fields come back from the record while the sky
    // colour stays the clock's. They are copied, not computed, hence the exact comparisons.
    auto keep = look;
    keep.skyDrivesFog = 0;
    keep.skyDrivesClouds = 0;
    const auto frame = frameLook (keep, noon);
    EXPECT_EQ (frame.alSkyColour, clock.alSkyColour);
    EXPECT_EQ (frame.fogAmount, 0.123f);
    EXPECT_EQ (frame.fogSpeed, 0.456f);
    EXPECT_EQ (frame.fogWarp, 0.789f);
    EXPECT_EQ (frame.alCloudCover, 0.321f);
    EXPECT_EQ (frame.alCloudSize, 0.654f);
    EXPECT_EQ (frame.alCloudSpeed, 0.987f);
    EXPECT_EQ (frame.alCloudDirection, 12.0f);
    EXPECT_EQ (frame.alCloudDarkness, 0.111f);
}

// The level is the larger of the loudest note and the instrument scaled by levelSpill, 0.8 * 0.5 =
// 0.4, and is held to 3. A note stops counting at an age of exactly 300 ms. The pitch follows the
// loudest note even when the instrument sets the level, and is 0 when no note sounds.
TEST (PadLevels, NotesInstrumentsAgeAndClamp)
{
    const double now = 50000.0;

    struct Case
    {
        const char* what;
        std::shared_ptr<LevelSample> instrument;
        std::vector<std::shared_ptr<LevelSample>> notes;
        float levelReact, levelSpill;
        float wantLevel, wantPitch;
    };

    const Case cases[] = {
        {"a note of 2 times 2 clamps to 3", nullptr, {sample (2.0f, 440.0f, now - 10.0)}, 2.0f, 0.5f, 3.0f, 440.0f},
        {"a 300 ms old note is gone", nullptr, {sample (0.9f, 440.0f, now - 300.0)}, 1.0f, 0.5f, 0.0f, 0.0f},
        {"a 299 ms old note counts", nullptr, {sample (0.9f, 440.0f, now - 299.0)}, 1.0f, 0.5f, 0.9f, 440.0f},
        {"levelSpill 0 drops the instrument", sample (0.8f, 0.0f, now), {}, 1.0f, 0.0f, 0.0f, 0.0f},
        {"the instrument spills", sample (0.8f, 0.0f, now), {}, 1.0f, 0.5f, 0.4f, 0.0f},
        {"the loudest note gives the pitch",
         sample (0.1f, 0.0f, now),
         {sample (0.3f, 100.0f, now), sample (0.7f, 200.0f, now), sample (0.5f, 300.0f, now)},
         1.0f,
         0.5f,
         0.7f,
         200.0f},
        {"a louder instrument wins the level, not the pitch",
         sample (2.0f, 0.0f, now),
         {sample (0.2f, 150.0f, now)},
         1.0f,
         0.5f,
         1.0f,
         150.0f},
        {"silent notes give no pitch", nullptr, {sample (0.0f, 150.0f, now)}, 1.0f, 0.5f, 0.0f, 0.0f},
    };

    for (const auto& c : cases)
    {
        PadRenderState state;
        // May be null, as in the cases without an instrument; levelOf has to take that as silence,
        // and an empty note list too.
        state.levelCell = c.instrument;
        state.noteLevelCells = std::make_shared<std::vector<std::shared_ptr<LevelSample>>> (c.notes);
        PadLightingSettings look;
        look.levelReact = c.levelReact;
        look.levelSpill = c.levelSpill;
        const auto level = levelOf (state, now, look);
        EXPECT_NEAR (level.level, c.wantLevel, 1e-6) << c.what;
        EXPECT_EQ (level.pitch, c.wantPitch) << c.what;
    }
}

TEST (PadBump, CurveAndSize)
{
    EXPECT_NEAR (bumpCurve (0.03f), 0.88f, 0.01f);
    EXPECT_NEAR (bumpCurve (0.06f), 0.37f, 0.01f);

    for (float t : {-0.01f, 0.24f, 0.25f, 1.0f, 999.0f})
        EXPECT_EQ (bumpCurve (t), 0.0f) << t;

    // Without noise the bump depends on time alone, and with a zero direction it scales the pad
    // about its centre, so the centre check can hold at each step.
    PadLightingSettings look;
    look.bumpNoise = 0.0f;
    PadRenderState state;
    state.bounds = {10.0f, 20.0f, 100.0f, 50.0f};
    state.impactStrength = 1.0f;
    state.impactDirection = {0.0f, 0.0f};

    float smallest = 1.0f;

    // Walks the whole bump in 1 ms steps, since the curve is zero again at 0.24 s, and keeps the
    // narrowest width. The pad is 100 wide, so dividing by 100 gives the scale, which dips by
    // about 3.5 percent.
    for (int i = 0; i <= 240; ++i)
    {
        state.impactTime = 100.0f;
        const auto bumped = bumpedBounds (state, 100.0f + (float)i * 0.001f, 0.0f, look);
        smallest = std::min (smallest, bumped.getWidth() / 100.0f);
        EXPECT_NEAR (bumped.getCentreX(), state.bounds.getCentreX(), 1e-3);
    }

    EXPECT_NEAR (1.0f - smallest, 0.035f, 0.003f);

    // padBump 0 leaves the pad; a push moves it along its direction.
    look.padBump = 0.0f;
    EXPECT_EQ (bumpedBounds (state, 100.03f, 0.0f, look), state.bounds);
    look.padBump = 1.0f;
    state.impactDirection = {1.0f, 0.0f};
    // At 0.03 s the curve is about 0.88, so the pad moves right by about 50 * 0.06 * 0.88 = 2.64
    // px.
    const auto pushed = bumpedBounds (state, 100.03f, 0.0f, look);
    EXPECT_NEAR (pushed.getCentreX() - state.bounds.getCentreX(), 50.0f * 0.06f * bumpCurve (0.03f), 1e-3);
}

// The clock runs from 0 to 1000 s, so 0.1 - 999.9 = -999.8 gets 1000 added and becomes 0.2. A
// positive difference is left as it is, which lets a start of -1000 stay 1005 s in the past. In
// the last check 1234.567 s wraps to 234.567.
TEST (Clock, ElapsedTimeWrapsOnce)
{
    EXPECT_NEAR (elapsedOnClock (0.1f, 999.9f), 0.2f, 1e-3);
    EXPECT_NEAR (elapsedOnClock (5.0f, 4.0f), 1.0f, 1e-6);
    EXPECT_NEAR (elapsedOnClock (5.0f, -1000.0f), 1005.0f, 1e-3) << "never pressed stays long past";
    EXPECT_NEAR (clockSecondsOf (1234567.0), 234.567f, 1e-3);
}

TEST (Neon, FlickerIsOffWithoutDepthOrRate)
{
    // Zero and negative values both switch the flicker off. The result must be exactly 1, and 300
    // s covers two full cycles of 120 s and part of a third.
    for (auto [depth, rate] : {std::pair{0.0f, 0.5f}, {0.2f, 0.0f}, {-1.0f, 0.5f}, {0.2f, -3.0f}})
        for (double t = 0.0; t < 300.0; t += 0.37)
            ASSERT_EQ (neonFlicker (42, t, depth, rate), 1.0f);
}

TEST (Neon, BurstsDimByStepsOncePerCycleOfOneHundredTwentySeconds)
{
    // Over 100 tubes and twenty minutes at 25 Hz: only the two dim steps, and
    // each burst lies within one cycle of 120 s, no longer than 0.5 s.
    std::set<float> values;
    int cyclesWithBurst = 0, cycles = 0;

    for (std::uint64_t tube = 1; tube <= 100; ++tube)
    {
        double burstStart = -1.0, lastDim = -1.0;
        int lastCycle = -1;

        for (int step = 0; step < 1200 * 25; ++step)
        {
            // Samples the middle of each 40 ms step, away from its edges.
            const auto t = step / 25.0 + 0.02;
            const auto f = neonFlicker (tube * 7919, t, 0.2f, 0.5f);
            // Rounding to three decimals folds float noise together, so the set holds the real
            // steps: 1, 1 - 0.2 and 1 - 0.1.
            values.insert (std::round (f * 1000.0f) / 1000.0f);

            if (f < 1.0f)
            {
                // A dim sample more than 0.6 s after the last one starts a new burst. The gap is
                // longer than the 0.5 s a burst may last, so a short return to full light inside a
                // burst does not count it twice.
                if (lastDim < 0.0 || t - lastDim > 0.6)
                {
                    burstStart = t;
                    ++cyclesWithBurst;
                }

                EXPECT_LT (t - burstStart, 0.5 + 1e-9);
                lastDim = t;
            }

            lastCycle = std::max (lastCycle, (int)(t / 120.0));
        }

        // Twenty minutes make ten cycles per tube, 1000 for all 100, so the bounds below allow
        // between 500 and 900 bursts.
        cycles += lastCycle + 1;
    }

    EXPECT_EQ (values, (std::set<float>{0.8f, 0.9f, 1.0f}));
    // 7 in 10 cycles have a burst; one more may fall in a cycle the window cuts.
    EXPECT_GT (cyclesWithBurst, cycles / 2);
    EXPECT_LT (cyclesWithBurst, cycles * 9 / 10);
}

// A starting tube is dark, at a faint 0.08 or fully on. Darkness may last until 0.35 s, and from
// 0.625 s the factor must be exactly 1, whatever the seed.
TEST (Neon, EveryTubeIsFullyOnAfterTheStartUp)
{
    for (std::uint64_t tube = 0; tube < 500; ++tube)
    {
        const auto seed = splitMix64 (tube);
        bool seenDark = false;

        for (double dt = 0.0; dt < 0.7; dt += 0.001)
        {
            const auto f = neonStartupFactor (seed, dt, 1.0f);
            ASSERT_TRUE (f == 0.0f || f == 0.08f || f == 1.0f) << f;

            if (dt >= 0.625)
            {
                ASSERT_EQ (f, 1.0f) << tube << " at " << dt;
            }

            if (dt > 0.35 && f == 0.0f)
                FAIL() << "dark after the longest delay";

            seenDark = seenDark || f == 0.0f;
        }

        (void)seenDark;
    }

    // The start-up covers 0 up to but not including 0.625 s, and a negative time is outside it. A
    // last argument of 2 stretches it, so 0.8 s is still running.
    EXPECT_TRUE (neonStartupRunning (0.0, 1.0f));
    EXPECT_TRUE (neonStartupRunning (0.624, 1.0f));
    EXPECT_FALSE (neonStartupRunning (0.625, 1.0f));
    EXPECT_FALSE (neonStartupRunning (-0.001, 1.0f));
    EXPECT_TRUE (neonStartupRunning (0.8, 2.0f));
}

TEST (Neon, DrawsAreStableAndSpread)
{
    // Pins the generator to SplitMix64's known first output for seed 0; a changed mix would alter
    // the tubes' patterns.
    EXPECT_EQ (splitMix64 (0), 0xE220A8397B1DCDAFull);
    double sum = 0.0;

    for (int i = 0; i < 10000; ++i)
    {
        const auto u = neonDraw (99, 1, i);
        ASSERT_GE (u, 0.0);
        ASSERT_LT (u, 1.0);
        sum += u;
    }

    // The mean of 10000 even draws strays by about 0.003, so 0.02 leaves ample room.
    EXPECT_NEAR (sum / 10000.0, 0.5, 0.02);
    EXPECT_EQ (neonDraw (5, 6, 7), neonDraw (5, 6, 7));
    EXPECT_NE (neonDraw (5, 6, 7), neonDraw (5, 7, 7));
}

TEST (Emitters, IntensityAndBoxFollowTheFormula)
{
    PadLightingSettings look;
    look.idleIntensity = 1.2f;
    look.activeGain = 12.0f;
    look.triggerLight = 0.5f;

    // a_b = 0.5 (0x80 ≈ 0.50196), a_f = 1.
    const auto ab = 128.0f / 255.0f;
    // The terms come to 0.602 + 1.5 + 2.409 = 4.512. Each carries one of the two alphas, so two
    // fully clear colours give no light however strong the other inputs are.
    EXPECT_NEAR (emitterIntensity (0xff102030, 0x80ffffff, 0.25f, 0.5f, look),
                 1.2f * ab + 1.0f * 12.0f * 0.5f * 0.25f + 0.8f * 12.0f * 0.5f * ab, 1e-5);
    EXPECT_NEAR (emitterIntensity (0x00102030, 0x00ffffff, 1.0f, 3.0f, look), 0.0f, 1e-6);

    PadRenderState state;
    state.bounds = {0.0f, 0.0f, 10.0f, 10.0f};
    state.borderWidth = 4.0f;
    state.cornerRadius = 3.0f;
    state.strokeColour = 0xff00ff00;
    state.fillColour = 0xff000000;
    state.glow = 1.0f;
    state.pointCount = 3;
    state.points = {{{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}, {}}};
    // The box comes from the rectangle passed in, not from state.bounds, so a bumped pad's light
    // moves with it. Half the border is added on each side: 20 / 2 + 4 / 2 = 12 and 10 / 2 + 2 =
    // 7.
    const auto e = emitterFor (state, {100.0f, 50.0f, 20.0f, 10.0f}, 0.0f, look);
    EXPECT_EQ (e.centreX, 110.0f);
    EXPECT_EQ (e.centreY, 55.0f);
    EXPECT_EQ (e.halfWidth, 12.0f);
    EXPECT_EQ (e.halfHeight, 7.0f);
    EXPECT_EQ (e.colour, 0xff00ff00u);
    EXPECT_EQ (e.borderThickness, 4.0f);
    EXPECT_EQ (e.cornerRadius, 3.0f);
    EXPECT_EQ (e.one, 1.0f);
    EXPECT_EQ (e.cornerCount, 3);
    EXPECT_EQ (e.corners[2], juce::Point<float> (5.0f, 6.0f));
    EXPECT_NEAR (e.intensity, 1.2f + 12.0f * 0.5f, 1e-5);
}

// Channels are rounded and held to 0 to 255: 0xff halved is 127.5 and becomes 0x80, while 0x80
// doubled is 256 and stops at 0xff. A negative factor gives black with the alpha kept.
TEST (Colours, ScaledRgbKeepsAlpha)
{
    EXPECT_EQ (scaleRgb (0x80ff8040, 0.5f), 0x80804020u);
    EXPECT_EQ (scaleRgb (0x80ff8040, -1.0f), 0x80000000u);
    EXPECT_EQ (scaleRgb (0x80ff8040, 2.0f), 0x80ffff80u);
}
