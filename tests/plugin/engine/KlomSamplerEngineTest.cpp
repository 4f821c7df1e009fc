/*
 * Renders notes through the sampler engine offline and compares the output, mostly sample by
 * sample, with values worked out independently in each test. A test builds a kit tree from small
 * generated WAV files, loads it, and sends note, choke or macro events from a callback that runs
 * before each block, so an event takes effect at a block boundary. Constant files expose envelopes
 * and mixing, while ramp files expose the playback position, because a ramp's value tells which
 * frame was read. The later tests need no rendering: they cover oversized WAV headers, macro
 * trees, property comparison and message decoding. The last one sends actions through the session
 * to the engine.
 */
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "vq_touchfield/messages/EngineMessages.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "plugin/engine/EngineHarness.h"
#include "plugin/engine/EngineSession.h"
#include "plugin/engine/SampleFiles.h"

#include <cmath>
#include <limits>

using namespace klom;
using namespace vq_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// The envelope level of a fully open note, just below 1. Expected values are multiplied by it
// because a factor of exactly 1 would use up the whole 1e-6 tolerance in the tight comparisons.
constexpr float fullLevel = 0.999999f;

// Googletest builds a new fixture for each test, so controls, choke groups and macros set in one
// test don't reach the next. The member order matters: the engine is constructed from the session
// and therefore has to follow it, which also means that it is destroyed first.
class EngineRender : public ::testing::Test
{
protected:
    void SetUp() override { engine.prepareToPlay (rate, blockSize); }

    /** Renders one note started before block 0. */
    juce::AudioBuffer<float> playNote (const juce::ValueTree& kit, int note, int blocks, int channels = 2)
    {
        // Loading the kit again on each call lets one test render several variants. FilterTypes
        // depends on this: its last render must equal its first one exactly, so no voice or filter
        // state may carry over from the renders in between.
        engine.loadKit (kit, {});
        return renderBlocks (
            engine, blocks, blockSize,
            [&] (int b)
            {
                if (b == 0)
                    engine.handleNoteOn (noteOn (note));
            },
            channels);
    }

    // Expected envelope gain i samples after a note-on at the fixture's rate: the choke attack
    // curve, capped at the level where the engine holds. The index counts from the start of the
    // note, not of the render, and must stay below the 200000 precomputed samples.
    float amp (int i) const { return std::min (attack[(size_t)i], fullLevel); }

    SampleFolder samples;
    EngineSession session;
    KlomSamplerEngine engine{session};
    std::vector<float> attack = chokeAttack (rate, 200000);
};

// Expected content of a ramp file at a frame. Frames at or past the end read as 0, which gives the
// loop test its one silent sample at frame 1000.
float rampValue (int frame, int frames) { return frame < frames ? (float)frame / (float)frames : 0.0f; }
} // namespace

TEST_F (EngineRender, PlaysFromTheStartFrameOfTheTrimmedRegionAndFadesItsEnd)
{
    constexpr int frames = 10000;
    const auto file = samples.writeRamp ("ramp.wav", 1, frames, rate);
    auto sound = flatSound (file);
    // Start and length ratio are both fractions of the whole file: 0.2 * 10000 = frame 2000, and
    // 0.6 * 10000 = frame 6000 as the end, not as a length. The play start is a fraction of the
    // region between them: 2000 + 0.5 * 4000 = 4000.
    sound = with (sound, SoundIDs::sampleStart, 0.2);
    sound = with (sound, SoundIDs::sampleLengthRatio, 0.6);
    sound = with (sound, SoundIDs::playStart, 0.5);

    const auto out = playNote (kitOf ({sound}), 60, 6);
    const auto fade = rate * 0.006;

    // Region 2000..6000, playback from 4000; the last 6 ms fade out linearly.
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        float expected = 0.0f;

        // From frame 4000 to 6000 there are 2000 samples to play. The fade covers 48000 * 0.006 =
        // 288 of them, so its gain is 1 up to i = 1712 and 1/288 at i = 1999. The remaining 1072
        // samples of the six blocks must be silent.
        if (i < 2000)
            expected = rampValue (4000 + i, frames) * amp (i) * (float)std::min (1.0, (2000 - i) / fade);

        ASSERT_NEAR (out.getSample (0, i), expected, 1e-6) << i;
        ASSERT_NEAR (out.getSample (1, i), expected, 1e-6) << i;
    }
}

TEST_F (EngineRender, RegionEndsFifteenSecondsAfterTheTrimStart)
{
    constexpr double slowRate = 2000.0;
    // Replaces the rate set by the fixture. At 2000 Hz, 15 seconds are only 30000 frames, which
    // keeps the file and the render short. The file is written at the same rate, so one output
    // sample still advances one frame.
    engine.prepareToPlay (slowRate, blockSize);
    constexpr int frames = 40000; // 20 s
    const auto file = samples.writeConstant ("long.wav", 1, frames, slowRate, 0.5f);
    const auto out = playNote (kitOf ({flatSound (file)}), 60, 70);
    const auto slowAttack = chokeAttack (slowRate, 100);
    const double fade = slowRate * 0.006;
    // 15 s * 2000 Hz. The file goes on to frame 40000 and 70 blocks give 35840 samples, so the
    // silence checked after this point comes from the limit and not from the end of the file or of
    // the render.
    const int end = 30000;

    // The fixture's amp() was computed for 48000 Hz and doesn't fit here, so the attack is taken
    // from a curve made for the slow rate. After its 100 samples (50 ms) the note is expected at
    // full level.
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        float expected = 0.0f;

        if (i < end)
            expected = 0.5f * std::min (i < 100 ? slowAttack[(size_t)i] : fullLevel, fullLevel) *
                       (float)std::min (1.0, (end - i) / fade);

        ASSERT_NEAR (out.getSample (0, i), expected, 1e-6) << i;
    }
}

TEST_F (EngineRender, PitchFollowsNoteRootAndPitchEnvelope)
{
    constexpr int frames = 48000;
    const auto file = samples.writeRamp ("ramp.wav", 1, frames, rate);

    // One pitch setup: the properties changed on a flat sound, the note played, and the number of
    // file frames each output sample should advance.
    struct Case
    {
        const char* what;
        int note;
        juce::NamedValueSet changes;
        double increment;
    };

    // The increment is 2 to the power of semitones / 12. Note 72 over root 60 is 12 semitones up,
    // so 2; note 60 under root 72 gives 0.5; sample pitch 7 plus fine tune 5 add up to 12, so 2
    // again. The envelope case reaches 12 * 0.999999 semitones, hence the exponent 0.999999.
    const Case cases[] = {
        {"root note", 72, {}, 2.0},
        {"root 72", 60, {{SoundIDs::playbackRootNote, 72.0}}, 0.5},
        {"sample pitch and fine tune", 60, {{SoundIDs::samplePitch, 7.0}, {SoundIDs::pitchFinetune, 5.0}}, 2.0},
        // A pitch envelope held at its full sustain (limited just below 1).
        {"pitch envelope",
         60,
         {{SoundIDs::pitchEnvAmount, 12.0},
          {SoundIDs::pitchAttack, 0.0},
          {SoundIDs::pitchDecay, 0.0},
          {SoundIDs::pitchSustain, 1.0},
          {SoundIDs::pitchEnvTrigger, false}},
         std::exp2 (0.999999f)},
    };

    for (const auto& c : cases)
    {
        auto sound = flatSound (file);

        for (const auto& change : c.changes)
            sound.setProperty (change.name, change.value, nullptr);

        const auto out = playNote (kitOf ({sound}), c.note, 4);

        // The tolerance is just under one ramp step, 1 / 48000 = 2.08e-5, so at full level a
        // position that is off by a whole frame fails. The fastest case reaches about frame 4000,
        // far from the end of the file and its fade.
        for (int i = 1; i < 2000; ++i)
            ASSERT_NEAR (out.getSample (0, i), (float)(i * c.increment / frames) * amp (i), 2e-5) << c.what << " " << i;
    }

    // The instrument's transposition counts as well.
    engine.controls.transposeSemitones = 12.0f;
    // Twelve semitones double the speed, so output sample 500 reads frame 1000.
    const auto out = playNote (kitOf ({flatSound (file)}), 60, 2);
    EXPECT_NEAR (out.getSample (0, 500), 1000.0f / frames * amp (500), 1e-6);
}

TEST_F (EngineRender, NoteOffInGateModeAndNoteOffVelocity127)
{
    const auto file = samples.writeConstant ("c.wav", 1, 48000, rate, 0.5f);

    // Release 0 in gate mode: silent from the first sample of the next block.
    engine.loadKit (kitOf ({flatSound (file)}), {});
    auto out = renderBlocks (engine, 3, blockSize,
                             [&] (int b)
                             {
                                 if (b == 0)
                                     engine.handleNoteOn (noteOn (60));
                                 if (b == 1)
                                     engine.handleNoteOff (noteOff (60));
                             });
    // Shows that the note was at full level right up to the boundary. Without this check, the
    // silence below would also pass for a note that never sounded.
    EXPECT_NEAR (out.getSample (0, blockSize - 1), 0.5f * fullLevel, 1e-6);

    for (int i = blockSize; i < 3 * blockSize; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    // A long release, but a note-off of velocity 127 also releases the choke
    // envelope: the note ends within the choke release time (8 ms).
    engine.loadKit (kitOf ({with (flatSound (file), SoundIDs::gainRelease, 2000.0)}), {});
    out = renderBlocks (engine, 4, blockSize,
                        [&] (int b)
                        {
                            if (b == 0)
                                engine.handleNoteOn (noteOn (60));
                            if (b == 1)
                                engine.handleNoteOff (noteOff (60, 127));
                        });

    // 512 + 384 + 1 = 897: the 8 ms choke release at 48000 Hz, counted from the block in which the
    // note-off arrives, plus one sample of margin.
    const int chokeEnd = blockSize + (int)(0.008 * rate) + 1;
    // The choke release is a ramp, not a cut: 100 samples into it the note must still be audible.
    EXPECT_GT (out.getSample (0, blockSize + 100), 0.1f);

    for (int i = chokeEnd; i < 4 * blockSize; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

TEST_F (EngineRender, FilterTypes)
{
    // The two sines lie on either side of the 800 Hz cutoff used below, so low-pass, high-pass and
    // band-pass give clearly different results and a mixed-up type can't pass.
    const auto file = samples.writeWav (
        "sine.wav", 1, 48000, rate,
        [] (int, int i)
        {
            return 0.5f * (float)(std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * i / rate) +
                                  std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / rate));
        });

    const auto dry = playNote (kitOf ({flatSound (file)}), 60, 8);

    struct Case
    {
        int type;
        juce::dsp::StateVariableTPTFilterType reference;
    };

    // Pairs the kit's type numbers with the JUCE filter types. The numbers are not consecutive:
    // band-pass is 5, not 2.
    for (const auto& c : {Case{0, juce::dsp::StateVariableTPTFilterType::lowpass},
                          Case{1, juce::dsp::StateVariableTPTFilterType::highpass},
                          Case{5, juce::dsp::StateVariableTPTFilterType::bandpass}})
    {
        auto sound = flatSound (file);
        sound = with (sound, SoundIDs::filterEnabled, true);
        sound = with (sound, SoundIDs::filterType, c.type);
        sound = with (sound, SoundIDs::filterCutoff, 800.0);
        sound = with (sound, SoundIDs::filterResonance, 2.0);
        const auto wet = playNote (kitOf ({sound}), 60, 8);

        // The same filter, run over the unfiltered render in 32-sample blocks.
        juce::dsp::StateVariableTPTFilter<float> filter;
        filter.prepare ({rate, 32, 2});
        filter.setType (c.reference);
        filter.setCutoffFrequency (800.0f);
        filter.setResonance (2.0f);

        for (int i = 0; i < dry.getNumSamples(); ++i)
        {
            // The reference runs over the dry render, which already contains the attack. The
            // engine's output therefore has to match filtering after the gain envelope; filtering
            // before it would differ while the gain is still rising.
            ASSERT_NEAR (wet.getSample (0, i), filter.processSample (0, dry.getSample (0, i)), 1e-5)
                << c.type << " " << i;

            // Clears tiny filter states after each 32 samples, at i = 31, 63 and so on, so that
            // the reference goes through the same steps as block-wise processing.
            if (i % 32 == 31)
                filter.snapToZero();
        }
    }

    // Disabled, the filter leaves the signal alone even with a low cutoff.
    auto off = flatSound (file);
    off = with (off, SoundIDs::filterCutoff, 100.0);
    const auto bypassed = playNote (kitOf ({off}), 60, 8);

    // Compared for exact equality: a disabled filter must be skipped, not merely set to do little.
    for (int i = 0; i < dry.getNumSamples(); ++i)
        ASSERT_EQ (bypassed.getSample (0, i), dry.getSample (0, i)) << i;
}

TEST_F (EngineRender, LoopWrapsToFrameZero)
{
    constexpr int frames = 1000;
    const auto file = samples.writeRamp ("ramp.wav", 1, frames, rate);
    auto sound = flatSound (file);
    // Trims the first half away: playback starts at frame 500. The trim start sets only where the
    // first pass begins, since the loop jumps back to frame 0 and not to 500.
    sound = with (sound, SoundIDs::sampleStart, 0.5);
    sound = with (sound, SoundIDs::loopEnabled, true);
    const auto out = playNote (kitOf ({sound}), 60, 6);

    // 500..1000 (frame 1000 is the first silent frame), then 1, 2, ... without fade.
    for (int i = 0; i < 500; ++i)
        ASSERT_NEAR (out.getSample (0, i), rampValue (500 + i, frames) * amp (i), 1e-6) << i;

    EXPECT_EQ (out.getSample (0, 500), 0.0f);

    // Sample 501 reads frame 1, and from there a pass takes 1000 samples: i = 1500 is frame 0
    // again and i = 1501 is frame 1. The plain full level is enough here because the attack is
    // over by then.
    for (int i = 501; i < 3000; ++i)
        ASSERT_NEAR (out.getSample (0, i), rampValue ((i - 500) % 1000, frames) * fullLevel, 1e-6) << i;
}

TEST_F (EngineRender, MonoOutputGetsHalfOfEachChannel)
{
    const auto file = samples.writeWav ("stereo.wav", 2, 4800, rate, [] (int c, int) { return c == 0 ? 0.5f : 0.25f; });
    const auto out = playNote (kitOf ({flatSound (file)}), 60, 2, 1);

    // 0.5 * 0.5 + 0.5 * 0.25 = 0.375. The two channels differ, so dropping one of them or counting
    // one twice would give another value.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.375f * amp (i), 1e-6) << i;
}

TEST_F (EngineRender, ChokeFadesWithin6msAndALaterNoteStartsInThatBlock)
{
    const auto low = samples.writeConstant ("low.wav", 1, 48000, rate, 0.5f);
    const auto high = samples.writeConstant ("high.wav", 1, 48000, rate, 0.25f);
    // Each sound covers a single key, 60 or 62, so each note starts exactly one of them and the
    // two levels can be told apart in the sum.
    const auto kit = kitOf ({flatSound (low, 60, 60), flatSound (high, 62, 62)});

    engine.loadKit (kit, {});
    const auto out = renderBlocks (engine, 3, blockSize,
                                   [&] (int b)
                                   {
                                       if (b == 0)
                                           engine.handleNoteOn (noteOn (60));
                                       if (b == 1)
                                       {
                                           // The order is the point: the choke must catch the note
                                           // that is already sounding, but not the one started
                                           // after it, although both events arrive before the same
                                           // block.
                                           engine.handleChoke();
                                           engine.handleNoteOn (noteOn (62));
                                       }
                                   });

    const int fadeEnd = (int)(0.006 * rate);

    for (int i = 0; i < 2 * blockSize; ++i)
    {
        const int j = i - blockSize;

        if (j < 0)
            continue;

        const float newNote = 0.25f * amp (j);
        // A choke fades in 288 samples (6 ms), shorter than the 384 samples (8 ms) of a choke
        // release by note-off or retrigger. The fade has already taken one step at its first
        // sample: the gain is 287/288 at j = 0 and 0 at j = 287.
        const float oldNote = j < fadeEnd ? 0.5f * fullLevel * (1.0f - (float)(j + 1) / (float)fadeEnd) : 0.0f;
        ASSERT_NEAR (out.getSample (0, i), newNote + oldNote, 1e-5) << j;
    }
}

TEST_F (EngineRender, ChokeGroupsCutsAndSameNoteRetrigger)
{
    const auto a = samples.writeConstant ("a.wav", 1, 48000, rate, 0.5f);
    const auto b = samples.writeConstant ("b.wav", 1, 48000, rate, 0.25f);
    const int chokeTime = (int)(0.008 * rate) + 2;

    // Checks only the tail of the second block, from 512 + 386 = 898 to 1023, once a choke release
    // would be over. What remains tells which voices survived: 0.75 for both, 0.25 for B alone,
    // 0.5 for A alone. A failing assertion leaves just this lambda, so the test goes on with its
    // next case.
    auto secondBlockSettles = [&] (const juce::AudioBuffer<float>& out, float expected)
    {
        for (int i = blockSize + chokeTime; i < 2 * blockSize; ++i)
            ASSERT_NEAR (out.getSample (0, i), expected, 1e-6) << i;
    };

    // Starts the first note before block 0 and the second before block 1, on a newly loaded kit.
    // Choke groups are not part of the kit: they are set on the engine and stay until they are
    // cleared.
    auto playTwo = [&] (const juce::ValueTree& kit, int first, int second)
    {
        engine.loadKit (kit, {});
        return renderBlocks (engine, 2, blockSize,
                             [&] (int block) { engine.handleNoteOn (noteOn (block == 0 ? first : second)); });
    };

    auto soundA = with (flatSound (a, 60, 60), SoundIDs::soundId, 1);
    auto soundB = with (flatSound (b, 62, 62), SoundIDs::soundId, 2);

    // No groups and no cuts: both sound on.
    secondBlockSettles (playTwo (kitOf ({soundA, soundB}), 60, 62), 0.75f * fullLevel);

    // A shared non-zero choke group: the second note silences the first.
    engine.chokeGroups = {{60, 7}, {62, 7}};
    secondBlockSettles (playTwo (kitOf ({soundA, soundB}), 60, 62), 0.25f * fullLevel);
    // The keys of this map are notes, not sound ids. It has to be emptied here, or group 7 would
    // silence A in the following cases whatever their cuts say.
    engine.chokeGroups.clear();

    // Cuts: B cuts sound id 1.
    secondBlockSettles (playTwo (kitOf ({soundA, with (soundB, SoundIDs::cuts, "1")}), 60, 62), 0.25f * fullLevel);
    // ... and A cutting B does nothing when B starts.
    secondBlockSettles (playTwo (kitOf ({with (soundA, SoundIDs::cuts, "2"), soundB}), 60, 62), 0.75f * fullLevel);

    // A sound cutting its own id never silences the voice its own note-on starts.
    const auto self = playTwo (kitOf ({with (soundA, SoundIDs::cuts, "1")}), 60, 60);
    secondBlockSettles (self, 0.5f * fullLevel);

    // Same note again: the first voice is released as a choke (its long gain
    // release does not matter), a new one starts.
    const auto again = playTwo (kitOf ({with (soundA, SoundIDs::gainRelease, 1000.0)}), 60, 60);
    // Sample 100 of the second block catches both voices: the new one in its attack, and the old
    // one after 101 of its 384 release steps, at about 0.74 of its level. With the long gain
    // release instead of the choke release, the old voice would have hardly dropped.
    EXPECT_NEAR (again.getSample (0, blockSize + 100), 0.5f * amp (100) + 0.5f * fullLevel * (1.0f - 101.0f / 384.0f),
                 1e-4);
    secondBlockSettles (again, 0.5f * fullLevel);
}

TEST_F (EngineRender, VoiceCountsAreLimited)
{
    const auto file = samples.writeConstant ("c.wav", 1, 100, rate);

    struct Case
    {
        juce::var numVoices;
        int expected;
    };

    // The count is limited to 1..48, and 16 is the default. A NaN counts as missing and gives the
    // default, while 1e30 is a valid number that is too large and is limited to 48.
    for (const auto& c : {Case{100, 48}, Case{0, 1}, Case{-5, 1}, Case{{}, 16},
                          Case{std::numeric_limits<double>::quiet_NaN(), 16}, Case{1e30, 48}})
    {
        auto kit = kitOf ({flatSound (file)});

        // An empty value means that the property is left out of the kit altogether, which tests
        // the default.
        if (!c.numVoices.isVoid())
            kit.setProperty (SoundIDs::numVoices, c.numVoices, nullptr);

        engine.loadKit (kit, {});
        EXPECT_EQ (engine.getNumVoices(), c.expected) << c.numVoices.toString();
        EXPECT_EQ (engine.getNumSounds(), 1);
    }
}

TEST_F (EngineRender, LoadKitKeepsPlayableSoundsAndItsCopies)
{
    const auto file = samples.writeConstant ("c.wav", 1, 100, rate);
    const auto kit = kitOf (
        {flatSound (file), juce::ValueTree ("OTHER"), flatSound (samples.getFolder().getChildFile ("missing.wav"))});

    engine.loadKit (kit, {});
    EXPECT_EQ (engine.getNumSounds(), 1);
    // This list has one entry per child of the kit, with null for a child that gives no sound, so
    // its indices match the kit's children. getNumSounds() counts just the playable ones.
    ASSERT_EQ (engine.soundsByChild.size(), 3u);
    EXPECT_NE (engine.soundsByChild[0], nullptr);
    EXPECT_EQ (engine.soundsByChild[1], nullptr);
    EXPECT_EQ (engine.soundsByChild[2], nullptr);
    EXPECT_TRUE (engine.loadedKit.isEquivalentTo (kit));
    EXPECT_TRUE (engine.kitWithDefaults[SoundIDs::voiceStealing]);

    // Not a kit: nothing changes.
    engine.loadKit (juce::ValueTree ("SOUND_SOURCE"), {});
    // Neither a tree of another type nor an invalid one unloads the current kit; that takes
    // clear(), which also removes the voices, below the minimum of one that a loaded kit gets.
    engine.loadKit ({}, {});
    EXPECT_EQ (engine.getNumSounds(), 1);

    engine.clear();
    EXPECT_EQ (engine.getNumSounds(), 0);
    EXPECT_EQ (engine.getNumVoices(), 0);
    EXPECT_FALSE (engine.loadedKit.isValid());
    EXPECT_FALSE (engine.kitWithDefaults.isValid());
}

TEST_F (EngineRender, PlayedNotesAndMeters)
{
    const auto file = samples.writeWav (
        "sine.wav", 1, 48000, rate,
        [] (int, int i) { return 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate); });
    engine.loadKit (kitOf ({flatSound (file)}), {});

    renderBlocks (engine, 20, blockSize,
                  [&] (int b)
                  {
                      if (b == 0)
                      {
                          engine.handleNoteOn (noteOn (64));
                          engine.handleNoteOn (noteOn (65, 0)); // velocity 0 is a note-off
                      }
                  });

    int note = -1;
    EXPECT_TRUE (engine.playedNotes.pop (note));
    EXPECT_EQ (note, 64);
    // Only one note was queued: the note-on of velocity 0 must not show up as a played note.
    EXPECT_FALSE (engine.playedNotes.pop (note));

    // After 20 blocks the note has read about 10240 * 1.26 = 12900 of its 48000 frames, so it is
    // still sounding when the meters are read. Its expected pitch is 440 * 2^(4/12), about 554 Hz.
    EXPECT_GT (engine.publishedNoteLevels[64].load(), 0.5f);
    EXPECT_EQ (engine.publishedNoteLevels[65].load(), 0.0f);
    EXPECT_TRUE (engine.publishedNotesSounding.load());
    // Four semitones above the root note.
    EXPECT_NEAR (engine.notePitches[64].load(), 440.0f * std::exp2 (4.0f / 12.0f), 5.0f);

    // Once the note has faded to nothing, readers are told that no level is left.
    renderBlocks (engine, 1, blockSize, [&] (int) { engine.handleNoteOff (noteOff (64)); });

    // The level falls gradually, so this renders silence until it reaches 0. The limit of 1000
    // blocks, over 10 s of audio, turns a level that never gets there into a failure instead of an
    // endless loop.
    for (int block = 0; block < 1000 && engine.publishedNoteLevels[64].load() > 0.0f; ++block)
        renderBlocks (engine, 1, blockSize, [] (int) {});

    EXPECT_EQ (engine.publishedNoteLevels[64].load(), 0.0f);
    EXPECT_FALSE (engine.publishedNotesSounding.load());
}

TEST_F (EngineRender, BrokenInputsStaySafe)
{
    const auto file = samples.writeRamp ("ramp.wav", 2, 4800, rate);

    // Non-finite kit numbers play as their defaults.
    auto broken = flatSound (file);
    broken = with (broken, SoundIDs::pan, std::numeric_limits<double>::quiet_NaN());
    broken = with (broken, SoundIDs::playStart, std::numeric_limits<double>::infinity());
    // 1e40 is finite as a double but exceeds the range of both float and int, so it has to be
    // caught before any conversion.
    broken = with (broken, SoundIDs::filterType, 1e40);
    const auto reference = playNote (kitOf ({flatSound (file)}), 60, 4);
    const auto played = playNote (kitOf ({broken}), 60, 4);

    for (int i = 0; i < reference.getNumSamples(); ++i)
        ASSERT_EQ (played.getSample (1, i), reference.getSample (1, i)) << i;

    // Absurd pitches end the note instead of reading outside the sample.
    for (double root : {-100000.0, 1e30, 100000.0})
    {
        // Root -100000 puts note 60 more than 8000 octaves up, where 2^(semitones / 12) overflows
        // to infinity. The two large roots go the other way and the result underflows to 0.
        const auto out = playNote (kitOf ({with (flatSound (file), SoundIDs::playbackRootNote, root)}), 60, 2);

        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << root;
    }

    // A rate of 0 or less is refused.
    engine.prepareToPlay (0.0, 256);
    engine.prepareToPlay (-1.0, 256);
    // NaN needs its own case, since a comparison such as rate <= 0 is false for it. The rejected
    // calls must not take over the block size of 256 either.
    engine.prepareToPlay (std::numeric_limits<double>::quiet_NaN(), 256);
    EXPECT_EQ (engine.getSampleRate(), rate);
    EXPECT_EQ (engine.getBlockSize(), blockSize);

    // Non-finite macro values are ignored; others are limited to 0..1.
    engine.handleSetSamplerMacro (3, 0.25f);
    engine.handleSetSamplerMacro (3, std::numeric_limits<float>::quiet_NaN());
    engine.handleSetSamplerMacro (3, std::numeric_limits<float>::infinity());
    EXPECT_EQ (engine.macroValues[2], 0.25f);
    // Macros are numbered from 1, so macro 3 is stored at index 2. Infinity is ignored like NaN,
    // whereas a finite 1.7 is limited to 1. Numbers outside 1..8, such as 9 and 0, change nothing,
    // as the loop below confirms.
    engine.handleSetSamplerMacro (3, 1.7f);
    EXPECT_EQ (engine.liveMacroValues[2].load(), 1.0f);
    engine.handleSetSamplerMacro (9, 0.5f);
    engine.handleSetSamplerMacro (0, 0.5f);

    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (engine.macroValues[i], i == 2 ? 1.0f : 0.0f) << i;
}

TEST (SamplerSoundFiles, LengthsBeyond32BitFramesGiveNoSound)
{
    SampleFolder samples;

    // An 8-bit mono WAV header that declares a data chunk of almost 4 GiB frames.
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt (-1);
    header.write ("WAVE", 4);
    header.write ("fmt ", 4);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (1);
    header.writeInt (8000);
    header.writeInt (8000);
    header.writeShort (1);
    header.writeShort (8);
    header.write ("data", 4);
    // Read as an unsigned size, -16 is 4294967280 bytes. At one byte per frame that is twice what
    // an int can count, although only 64 bytes follow.
    header.writeInt (-16);

    for (int i = 0; i < 64; ++i)
        header.writeByte ((char)128);

    const auto file = samples.getFolder().getChildFile ("huge.wav");
    file.replaceWithData (header.getData(), header.getDataSize());

    // The reader takes the header's word for it: more frames than 32 bits count.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // Checks the premise: if the reader shortened the length to the data really present, the sound
    // would be tested with an ordinary short file.
    EXPECT_GT (reader->lengthInSamples, (juce::int64)std::numeric_limits<int>::max());

    KlomSamplerSound sound (flatSound (file), {});
    EXPECT_FALSE (sound.hasSample());
}

TEST (SamplerSoundFiles, HeadersPromisingMoreThanMemoryHoldsGiveNoSound)
{
    // An 8-bit stereo WAV header that declares almost 2^31 frames (16 GiB
    // decoded) over a few bytes of data. Where half of the computer's memory
    // would hold that, the test would allocate it: it only runs below.
    if (juce::SystemStats::getMemorySizeInMegabytes() >= 32 * 1024)
        GTEST_SKIP() << "this computer could hold the decoded sample";

    SampleFolder samples;

    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt (-1);
    header.write ("WAVE", 4);
    header.write ("fmt ", 4);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (2);
    header.writeInt (8000);
    header.writeInt (16000);
    header.writeShort (2);
    header.writeShort (8);
    header.write ("data", 4);
    // The same size as in the test above, but with two bytes per frame: 2147483640 frames, just
    // below the largest int. A check of the frame count alone would let this through, so the size
    // in memory has to be the reason for refusing it: 2^31 frames * 2 channels * 4 bytes = 16 GiB.
    header.writeInt (-16);

    for (int i = 0; i < 64; ++i)
        header.writeByte ((char)128);

    const auto file = samples.getFolder().getChildFile ("promise.wav");
    file.replaceWithData (header.getData(), header.getDataSize());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_GT (reader->lengthInSamples, (juce::int64)std::numeric_limits<int>::max() / 2);

    KlomSamplerSound sound (flatSound (file), {});
    EXPECT_FALSE (sound.hasSample());
}

TEST (SamplerMacros, SetMacrosMovesOnlyChangedValues)
{
    EngineSession session;
    KlomSamplerEngine engine (session);

    // Builds a macro tree from pairs of macro number, counted from 1, and value.
    auto macros = [] (std::initializer_list<std::pair<int, double>> values)
    {
        juce::ValueTree tree (IDs::MACROS);

        for (const auto& [id, value] : values)
            tree.appendChild (juce::ValueTree (IDs::MACRO, {{IDs::id, id}, {IDs::value, value}}), nullptr);

        return tree;
    };

    engine.setMacros (macros ({{1, 0.5}, {2, 0.25}, {9, 0.7}}));
    EXPECT_EQ (engine.macroValues[0], 0.5f);
    EXPECT_EQ (engine.macroValues[1], 0.25f);
    EXPECT_TRUE (engine.macrosTree.isValid());

    // An action moves macro 2; an equal tree changes nothing, a changed value of
    // macro 1 moves only macro 1.
    engine.handleSetSamplerMacro (2, 0.9f);
    // A new tree is compared with the previous tree, not with the current values. Macro 2 is 0.25
    // in both trees, so the 0.9 set by the action stays.
    engine.setMacros (macros ({{1, 0.5}, {2, 0.25}, {9, 0.7}}));
    EXPECT_EQ (engine.macroValues[1], 0.9f);
    engine.setMacros (macros ({{1, 0.75}, {2, 0.25}}));
    EXPECT_EQ (engine.macroValues[0], 0.75f);
    EXPECT_EQ (engine.macroValues[1], 0.9f);

    // An invalid tree sets the macros the old tree had to 0.
    engine.setMacros ({});
    // Macro 2 goes to 0 as well, although an action had moved it away from the tree's value: what
    // counts is that the old tree contained it.
    EXPECT_EQ (engine.macroValues[0], 0.0f);
    EXPECT_EQ (engine.macroValues[1], 0.0f);
    EXPECT_FALSE (engine.macrosTree.isValid());
    EXPECT_TRUE (engine.macroMappings.empty());
}

TEST (SamplerEngine, ChangedProperties)
{
    const juce::ValueTree a ("SOUND", {{"x", 1}, {"y", 2}, {"z", 3}});
    const juce::ValueTree b ("SOUND", {{"w", 0}, {"y", 5}, {"x", 1}});

    // The order is part of the result: first the properties of a that differ or are missing in b,
    // in a's order (y, z), then those found only in b (w). x has the same value in both and is
    // left out, although its position differs.
    EXPECT_EQ (KlomSamplerEngine::changedProperties (a, b), juce::Array<juce::Identifier> ({"y", "z", "w"}));
    EXPECT_EQ (KlomSamplerEngine::changedProperties ({}, b), juce::Array<juce::Identifier> ({"w", "y", "x"}));
    EXPECT_TRUE (KlomSamplerEngine::changedProperties (a, a.createCopy()).isEmpty());
}

TEST (SamplerMessages, DecodesChokeAndMacroMessages)
{
    using vq_networking::OSCMessage;

    // The address has to match as a whole, so neither a longer path nor a longer name is accepted.
    // Extra arguments are ignored.
    EXPECT_TRUE (vq_touchfield::ChokeMessage::fromMessage (OSCMessage (juce::OSCAddressPattern ("/choke"))));
    EXPECT_TRUE (
        vq_touchfield::ChokeMessage::fromMessage (OSCMessage (juce::OSCAddressPattern ("/choke"), (juce::int32)3)));
    EXPECT_FALSE (vq_touchfield::ChokeMessage::fromMessage (OSCMessage (juce::OSCAddressPattern ("/choke/now"))));
    EXPECT_FALSE (vq_touchfield::ChokeMessage::fromMessage (OSCMessage (juce::OSCAddressPattern ("/chokes"))));

    // A message and the macro number and value it should decode to, or nullopt if it must be
    // rejected.
    struct Case
    {
        OSCMessage message;
        std::optional<std::pair<int, float>> expected;
    };

    // Halves round to the even number: 2.5 gives 2 and 3.5 gives 4. Integer arguments count as
    // numbers, and 1e20 is limited to the largest int. Decoding doesn't check for 1..8; the
    // engine's handler ignores numbers outside that range.
    const Case cases[] = {
        {OSCMessage (juce::OSCAddressPattern ("/set-sampler-macro"), 2.5f, 0.7f), std::pair{2, 0.7f}},
        {OSCMessage (juce::OSCAddressPattern ("/set-sampler-macro"), 3.5f, 0.7f), std::pair{4, 0.7f}},
        {OSCMessage (juce::OSCAddressPattern ("/set-sampler-macro"), (juce::int32)5, (juce::int32)1),
         std::pair{5, 1.0f}},
        {OSCMessage (juce::OSCAddressPattern ("/set-sampler-macro"), 1e20f, 0.5f),
         std::pair{std::numeric_limits<int>::max(), 0.5f}},
        {OSCMessage (juce::OSCAddressPattern ("/set-sampler-macro"), juce::String ("1"), 0.7f), std::nullopt},
        {OSCMessage (juce::OSCAddressPattern ("/set-sampler-macro"), 1.0f), std::nullopt},
        {OSCMessage (juce::OSCAddressPattern ("/set-macro"), 1.0f, 0.5f), std::nullopt},
    };

    for (const auto& c : cases)
    {
        const auto decoded = vq_touchfield::SetSamplerMacroMessage::fromMessage (c.message);
        // Has to be an ASSERT: the expected pair is dereferenced below as soon as the message
        // decodes, which is valid only if both sides agree.
        ASSERT_EQ (decoded.has_value(), c.expected.has_value()) << c.message.getAddressPattern().toString();

        if (decoded)
        {
            EXPECT_EQ (decoded->macroIndex, c.expected->first);
            EXPECT_EQ (decoded->value, c.expected->second);
        }
    }

    const vq_touchfield::SetSamplerMacroMessage built (3, 0.25f);
    EXPECT_EQ (built.getAddressPattern().toString(), "/set-sampler-macro");
    ASSERT_EQ (built.size(), 2);
    EXPECT_EQ (built[0].getInt32(), 3);
    EXPECT_EQ (built[1].getFloat32(), 0.25f);
}

// The engine is an action endpoint: what the session's pipelines and peers
// address to its sound source reaches the same handlers.
TEST_F (EngineRender, ActionsAddressedToItsSoundSourceReachTheEngine)
{
    const auto file = samples.writeConstant ("c.wav", 1, 4800, rate, 0.5f);
    engine.loadKit (kitOf ({flatSound (file)}), {});

    {
        // The inner scope releases the lock before the first action is sent, so the send doesn't
        // run while this test holds the endpoints.
        const std::lock_guard lock (session.endpointsLock);
        session.endpoints["kick"] = &engine;
    }

    const vq_touchfield::SoundSourceAddress kick{-1, "kick"};
    engine.sendAction (vq_touchfield::NoteOnMessage (noteOn (60), 0), kick);
    auto out = renderBlocks (engine, 1, blockSize, [] (int) {});
    EXPECT_GT (out.getMagnitude (0, 0, blockSize), 0.4f);

    engine.actionIn (vq_networking::OSCMessage (juce::OSCAddressPattern ("/choke")));
    // Read before another block is rendered: a choke arrives as a request flag, while the macro
    // below changes its value right away.
    EXPECT_TRUE (engine.chokeRequested.load());

    engine.actionIn (vq_touchfield::SetSamplerMacroMessage (3, 0.25f));
    EXPECT_EQ (engine.macroValues[2], 0.25f);

    // The endpoint has to go before the test ends: the fixture destroys the engine before the
    // session, which would otherwise still list a destroyed engine.
    const std::lock_guard lock (session.endpointsLock);
    session.endpoints.erase ("kick");
}
