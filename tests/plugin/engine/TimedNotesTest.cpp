/*
 * Delivers events to an engine and finds the exact sample on which the output starts or stops. The
 * fixture's kit holds two constant samples, 0.5 on note 60 and 0.25 on note 62, so the output
 * level tells which note sounds. render() gives each block its start time on the clock and lets
 * the test deliver events just before it; firstSounding() and firstSilent() then scan the result.
 * The engine lives through the whole test, so a second render() goes on from the state the first
 * one left.
 */
#include "plugin/engine/KlomSamplerEngine.h"

#include <gtest/gtest.h>

#include "plugin/engine/EngineHarness.h"
#include "plugin/engine/EngineSession.h"
#include "plugin/engine/SampleFiles.h"

#include <cmath>
#include <optional>
#include <vector>

// Notes, note-offs and chokes with a time on the session's sample clock: each
// takes effect on the sample of the block that stands for its time.

using namespace vq_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int fixedBlock = 32;

struct TimedEngine : ::testing::Test
{
    void SetUp() override
    {
        engine.prepareToPlay (rate, fixedBlock);
        // One second each, far longer than a note is held here, so a note ends by its note-off or
        // choke and not by the end of its file.
        const auto low = samples.writeConstant ("low.wav", 1, 48000, rate, 0.5f);
        const auto high = samples.writeConstant ("high.wav", 1, 48000, rate, 0.25f);
        engine.loadKit (kitOf ({flatSound (low, 60, 60), flatSound (high, 62, 62)}), {});
    }

    /** Blocks of 32 standing for the clock from `firstTime` on; before block b
        the function may deliver events. */
    std::vector<float> render (juce::int64 firstTime, int blocks, const std::function<void (int)>& before = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, fixedBlock);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            if (before)
                before (b);

            block.clear();
            midi.clear();
            // Block times follow on without gaps: with firstTime 1000, block 2 starts at 1064.
            engine.processBlock (block, midi, firstTime + b * fixedBlock);
            // Only the left channel is kept.
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + fixedBlock);
        }

        return out;
    }

    // The index counts from the start of `out`, not from `from`; -1 means that nothing sounds. The
    // threshold of 1e-6 is -120 dB.
    static int firstSounding (const std::vector<float>& out, int from = 0)
    {
        for (int i = from; i < (int)out.size(); ++i)
            if (std::abs (out[(size_t)i]) > 1.0e-6f)
                return i;

        return -1;
    }

    // Works on single samples, so it relies on constant sample files: a waveform crossing zero
    // would count as silent.
    static int firstSilent (const std::vector<float>& out, int from)
    {
        for (int i = from; i < (int)out.size(); ++i)
            if (std::abs (out[(size_t)i]) <= 1.0e-6f)
                return i;

        return -1;
    }

    SampleFolder samples;
    // Declared before the engine, which is built from it, so the session is also destroyed after
    // it.
    EngineSession session;
    KlomSamplerEngine engine{session};
};
} // namespace

TEST_F (TimedEngine, EventsStartOnTheirSampleAlsoInALaterBlock)
{
    // Clock 1000 is sample 0 of the render. Both events are delivered before
    // the first block; the note-off waits for the block that holds it.
    const auto out = render (1000, 8,
                             [&] (int b)
                             {
                                 if (b == 0)
                                 {
                                     // 1045 - 1000 is sample 45, that is offset 13 in block 1.
                                     engine.handleNoteOn (noteOn (60), juce::int64 (1045));
                                     // The last sample of block 5, where being off by one would
                                     // move the event into block 6.
                                     engine.handleNoteOff (noteOff (60), juce::int64 (1000 + 5 * 32 + 31));
                                     EXPECT_EQ (engine.getNumWaitingEvents(), 2);
                                 }

                                 if (b == 2)
                                 {
                                     // Blocks 0 and 1 have run by now, and block 1 used up the
                                     // note-on.
                                     EXPECT_EQ (engine.getNumWaitingEvents(), 1);
                                 }
                             });

    EXPECT_EQ (firstSounding (out), 45);
    EXPECT_EQ (firstSilent (out, 45), 5 * 32 + 31);
    EXPECT_EQ (engine.getNumWaitingEvents(), 0);
}

TEST_F (TimedEngine, ATimeAlreadyPastAndAnUntimedNoteStartTheNextBlock)
{
    // The time 10 lies before the clock of the whole render, which starts at 500. All three
    // deliveries come before block 2, so the note is due on sample 2 * 32 = 64.
    for (const auto& [name, deliver] :
         std::vector<std::pair<const char*, std::function<void()>>>{
             {"past", [&] { engine.handleNoteOn (noteOn (60), juce::int64 (10)); }},
             {"untimed", [&] { engine.handleNoteOn (noteOn (60), std::nullopt); }},
             {"plain handler", [&] { engine.handleNoteOn (noteOn (60)); }}})
    {
        SCOPED_TRACE (name);
        const auto out = render (500, 4,
                                 [&] (int b)
                                 {
                                     if (b == 2)
                                         deliver();
                                 });

        EXPECT_EQ (firstSounding (out), 64);
        // Goes on at 500 + 4 * 32 = 628 and ends the note, so that the next case starts from
        // silence.
        render (628, 1, [&] (int) { engine.handleNoteOff (noteOff (60)); });
    }
}

TEST_F (TimedEngine, ATimedChokeActsOnItsSampleAndSparesANoteStartedThere)
{
    const auto out = render (0, 24,
                             [&] (int b)
                             {
                                 if (b == 0)
                                 {
                                     engine.handleNoteOn (noteOn (60), juce::int64 (3));
                                     // The choke and the note on 62 share the time 200 and are
                                     // delivered in this order.
                                     engine.handleChoke (juce::int64 (200));
                                     engine.handleNoteOn (noteOn (62), juce::int64 (200));
                                 }
                             });

    // Untouched up to the choke's sample, then the 6 ms fade down to the new
    // note alone.
    EXPECT_EQ (firstSounding (out), 3);

    for (int i = 60; i < 200; ++i) // past the 1 ms attack
        ASSERT_NEAR (out[(size_t)i], 0.5f, 1.0e-4f) << i;

    // The old note at 0.5 plus the new one at its full 0.25 would give 0.75. Staying below that
    // shows the fade has begun; staying above 0.25 shows the old note was not cut off at once.
    EXPECT_LT (out[201], out[199] + 0.25f);
    EXPECT_GT (out[201], 0.25f);
    // 6 ms are 288 samples at 48 kHz, and 40 more are left as a margin. Only note 62 remains.
    EXPECT_NEAR (out[200 + 288 + 40], 0.25f, 1.0e-4f);
}

TEST_F (TimedEngine, AfterItsMetersFallSilentTheEngineStillStartsANoteOnItsSample)
{
    // Long enough for the note to end and its meter to fall to zero: the
    // engine then renders nothing until something starts.
    const int idleBlocks = 1500;
    // 1500 blocks of 32 are 48000 samples, one second on the clock.
    const auto first = render (1000, idleBlocks,
                               [&] (int b)
                               {
                                   if (b == 0)
                                   {
                                       engine.handleNoteOn (noteOn (60), juce::int64 (1010));
                                       engine.handleNoteOff (noteOff (60), juce::int64 (1064));
                                   }
                               });

    ASSERT_EQ (firstSounding (first), 10);
    // Exactly zero, not just quiet: the idle state this test is about depends on it.
    EXPECT_EQ (engine.publishedNoteLevels[60].load(), 0.0f);
    const auto tail = std::vector<float> (first.end() - 32 * 100, first.end());
    EXPECT_EQ (firstSounding (tail), -1);

    // The clock has moved on through the idle blocks too, to 1000 + 48000 = 49000.
    const juce::int64 resume = 1000 + juce::int64 (idleBlocks) * fixedBlock;
    const auto second = render (resume, 20,
                                [&] (int b)
                                {
                                    // Delivered before block 3 but due at offset 7 of block 5, so
                                    // the event must stay waiting through idle blocks.
                                    if (b == 3)
                                        engine.handleNoteOn (noteOn (62), resume + 5 * 32 + 7);
                                });

    EXPECT_EQ (firstSounding (second), 5 * 32 + 7);
    // 153 samples after the start, in a later block: the engine keeps rendering once it has woken
    // up.
    EXPECT_GT (std::abs (second[(size_t)(10 * 32)]), 0.01f);
    EXPECT_GT (engine.publishedNoteLevels[62].load(), 0.0f);
    int played = -1, last = -1;
    // The queue may still hold note 60 from the first render, so only the last entry counts.
    while (engine.playedNotes.pop (played))
        last = played;
    EXPECT_EQ (last, 62);
}
