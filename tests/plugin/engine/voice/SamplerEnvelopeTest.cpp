/*
 * Drives a SamplerEnvelope through start, noteOff, next and advance and compares its stages and
 * levels with values worked out by hand. The parameters helper fills the settings and run collects
 * the output of repeated next calls, so consecutive runs on one envelope continue the same course.
 * Low sample rates such as 1000 or 8 Hz turn the times into small sample counts that can be
 * checked as fractions. The last test uses next as the reference for advance, with two envelopes
 * started alike and moved in step.
 */
#include "plugin/engine/voice/SamplerEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Times are in seconds and become samples through the rate given to start: 0.01 at 1000 Hz is 10
// samples. Curves keep their defaults here, so a test that needs one sets it on the returned
// value.
EnvelopeParameters parameters (float attack, float decay, float hold, float sustain, float release, bool trigger,
                               float tilt = 0.0f)
{
    EnvelopeParameters p;
    p.attack = attack;
    p.decay = decay;
    p.hold = hold;
    p.sustain = sustain;
    p.release = release;
    p.trigger = trigger;
    p.holdTilt = tilt;
    return p;
}

// Element i is the level after i + 1 calls of next, which is why the expected values below count
// from i + 1.
std::vector<float> run (SamplerEnvelope& envelope, int samples)
{
    std::vector<float> levels;

    for (int i = 0; i < samples; ++i)
        levels.push_back (envelope.next());

    return levels;
}
} // namespace

TEST (SamplerEnvelope, ZeroAttackAndDecayStartAtSustain)
{
    SamplerEnvelope envelope;
    envelope.start (parameters (0.0f, 0.0f, 0.0f, 0.5f, 0.1f, false), 1000.0);
    EXPECT_EQ (envelope.stage, SamplerEnvelope::sustainStage);

    for (auto level : run (envelope, 10))
        EXPECT_FLOAT_EQ (level, 0.5f);
}

TEST (SamplerEnvelope, LinearAttackThenDecayTowardsSustain)
{
    SamplerEnvelope envelope;
    envelope.start (parameters (0.01f, 0.01f, 0.0f, 0.5f, 0.1f, false), 1000.0);
    const auto levels = run (envelope, 30);

    // An attack of 10 samples climbs by 0.1 a sample: 0.1 at index 0, 0.9 at index 8 and the peak
    // at index 9.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR (levels[(size_t)i], (i + 1) / 10.0, 1e-6) << i;

    EXPECT_FLOAT_EQ (levels[9], 1.0f);

    // The decay covers the distance from 1 to 0.5 in 10 samples, so index 10 holds 0.95 and index
    // 18 holds 0.55.
    for (int i = 10; i < 19; ++i)
        EXPECT_NEAR (levels[(size_t)i], 1.0 - 0.5 * (i - 9) / 10.0, 1e-6) << i;

    EXPECT_FLOAT_EQ (levels[29], 0.5f);
}

TEST (SamplerEnvelope, FullSustainStillDecaysForItsTime)
{
    SamplerEnvelope envelope;
    envelope.start (parameters (0.0f, 0.01f, 0.0f, 1.0f, 0.1f, false), 1000.0);
    EXPECT_EQ (envelope.stage, SamplerEnvelope::decayStage);
    run (envelope, 9);
    EXPECT_EQ (envelope.stage, SamplerEnvelope::decayStage);
    run (envelope, 1);
    EXPECT_EQ (envelope.stage, SamplerEnvelope::sustainStage);
    // A sustain of 1 ends just below full level; the float comparison is tight enough to tell
    // 0.999999 from 1.
    EXPECT_FLOAT_EQ (envelope.level, 0.999999f);
}

TEST (SamplerEnvelope, TriggerHoldWithTiltThenRelease)
{
    SamplerEnvelope envelope;
    envelope.start (parameters (0.0f, 0.0f, 0.5f, 0.8f, 0.1f, true, -0.5f), 1000.0);

    // A note-off changes nothing in trigger mode.
    envelope.noteOff();
    // The hold lasts 500 samples and the run takes 501, because index 0 still shows the untilted
    // 0.8. The tilt then takes off 0.5 in total, reaching 0.3 at index 500.
    const auto hold = run (envelope, 501);

    for (int i = 0; i <= 500; ++i)
        EXPECT_NEAR (hold[(size_t)i], 0.8 - 0.5 * i / 500.0, 1e-4) << i;

    EXPECT_EQ (envelope.stage, SamplerEnvelope::releaseStage);
    const auto release = run (envelope, 101);
    // The release starts from the tilted level 0.3 and takes 100 samples, so after 50 of them half
    // is left, 0.15.
    EXPECT_NEAR (release[49], 0.3 * 0.5, 1e-4);
    EXPECT_TRUE (envelope.isIdle());
}

TEST (SamplerEnvelope, TriggerWithoutHoldReleasesAfterDecay)
{
    SamplerEnvelope envelope;
    // Times that are whole numbers of samples in binary: 2 samples of decay, 4 of release.
    envelope.start (parameters (0.0f, 0.25f, 0.0f, 0.5f, 0.5f, true), 8.0);
    const auto levels = run (envelope, 8);
    // Index 1 ends the decay and index 2 stays at sustain for one sample even though the hold is
    // zero. The release begins at index 3 with a quarter of the level gone.
    EXPECT_FLOAT_EQ (levels[1], 0.5f);
    EXPECT_FLOAT_EQ (levels[2], 0.5f);
    EXPECT_NEAR (levels[3], 0.5 * 0.75, 1e-6);
    EXPECT_TRUE (envelope.isIdle());
}

TEST (SamplerEnvelope, GateReleaseAndZeroRelease)
{
    SamplerEnvelope envelope;
    envelope.start (parameters (0.0f, 0.0f, 0.0f, 0.6f, 0.5f, false), 8.0);
    run (envelope, 5);
    envelope.noteOff();
    const auto levels = run (envelope, 4);
    EXPECT_NEAR (levels[0], 0.6 * 0.75, 1e-6);
    EXPECT_NEAR (levels[2], 0.6 * 0.25, 1e-6);
    EXPECT_FLOAT_EQ (levels[3], 0.0f);
    EXPECT_TRUE (envelope.isIdle());

    // Starting again reuses the idle envelope. With a release time of zero, noteOff itself must
    // make it idle, without waiting for another next.
    envelope.start (parameters (0.0f, 0.0f, 0.0f, 0.6f, 0.0f, false), 1000.0);
    run (envelope, 5);
    envelope.noteOff();
    EXPECT_TRUE (envelope.isIdle());
    EXPECT_FLOAT_EQ (envelope.next(), 0.0f);
}

TEST (SamplerEnvelope, CurvesFollowTheExactShapeEvery32Samples)
{
    auto p = parameters (0.1f, 0.0f, 0.0f, 0.5f, 0.1f, false);
    p.attackCurve = 0.5f;
    SamplerEnvelope envelope;
    envelope.start (p, 1000.0);
    const auto levels = run (envelope, 99);

    // Exponent 2^-1: the square root of the phase, exact at every 32nd sample.
    for (int i : {0, 32, 64, 96})
        EXPECT_NEAR (levels[(size_t)i], std::sqrt ((i + 1) / 100.0), 1e-5) << i;

    // Between two exact points the level runs straight: index 16 is midway between 0.1 and about
    // 0.574, so about 0.337, where the true root would give 0.412.
    EXPECT_NEAR (levels[16], std::sqrt (0.01) + (std::sqrt (0.33) - std::sqrt (0.01)) * 16.0 / 32.0, 1e-5);
}

// advance (n) moves whole blocks at once where a straight segment or a hold
// cannot end inside them; block by block it must follow the same course as
// next () sample by sample: same stages at every block's end, same levels
// within float rounding.
TEST (SamplerEnvelope, AdvanceByBlocksFollowsTheSampleBySampleCourse)
{
    struct Case
    {
        const char* name;
        EnvelopeParameters parameters;
        // Block index before which both envelopes get their note-off; -1 matches no block, so
        // those cases run without one.
        int noteOffBlock;
    };

    auto curved = parameters (0.02f, 0.05f, 0.0f, 0.3f, 0.04f, false);
    curved.attackCurve = 0.5f;
    curved.releaseCurve = -0.7f;

    const Case cases[]{
        {"straight gate", parameters (0.013f, 0.07f, 0.0f, 0.4f, 0.09f, false), 20},
        {"trigger with hold", parameters (0.005f, 0.02f, 0.031f, 0.6f, 0.05f, true), -1},
        {"trigger with tilted hold", parameters (0.0f, 0.011f, 0.045f, 0.8f, 0.027f, true, -0.5f), -1},
        {"trigger without hold", parameters (0.002f, 0.03f, 0.0f, 0.5f, 0.06f, true), -1},
        {"curved gate", curved, 12},
        {"release to zero", parameters (0.001f, 0.0f, 0.0f, 1.0f, 0.0f, false), 5},
    };

    for (const auto& c : cases)
    {
        // The same block index falls at different times for each length. In the straight gate
        // case, block 20 is sample 20 or 140, inside the 624-sample attack, but sample 640, in the
        // decay, for blocks of 32.
        for (const int blockLength : {1, 7, 32})
        {
            SamplerEnvelope byBlock, bySample;
            byBlock.start (c.parameters, 48000.0);
            bySample.start (c.parameters, 48000.0);

            for (int block = 0; block < 400; ++block)
            {
                if (block == c.noteOffBlock)
                {
                    byBlock.noteOff();
                    bySample.noteOff();
                }

                const float last = byBlock.advance (blockLength);
                float expected = 0.0f;

                for (int i = 0; i < blockLength; ++i)
                    expected = bySample.next();

                // Asserting stops at the first block that differs, since later blocks would repeat
                // the same error.
                ASSERT_EQ (byBlock.stage, bySample.stage) << c.name << " " << blockLength << " block " << block;
                ASSERT_NEAR (last, expected, 1e-6) << c.name << " " << blockLength << " block " << block;
                ASSERT_NEAR (byBlock.level, bySample.level, 1e-6) << c.name << " " << blockLength << " block " << block;
            }
        }
    }
}
