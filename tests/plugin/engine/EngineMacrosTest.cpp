/*
 * Checks that macros move the parameters of loaded sounds as a MACROS tree asks. macrosOf builds
 * the tree and LoadedEngine supplies a small kit; setMacros turns the tree into mappings, and the
 * tests read the result back from the engine's mapping list and from the state of each sound.
 * Further tests swap the kit under a set of macros, measure rendered audio while macros move, and
 * compare the parameter table with the sound defaults and with setParameter.
 */
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/params/SamplerParams.h"

#include <gtest/gtest.h>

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

// One MAPPING node to build. The parameter is a sound id and a key joined by a slash, as in
// "5/filterCutoff"; the amount is a var, so a case can also pass NaN or infinity.
struct Mapping
{
    int macro;
    juce::String parameter;
    juce::var amount;
};

// Builds a MACROS tree from macro values and mappings. A macro that has a mapping but no value is
// added at 0: with no values and one mapping {1, "12/gainDb", -0.5}, the tree holds a single MACRO
// with id 1, value 0 and one MAPPING child.
juce::ValueTree macrosOf (std::initializer_list<std::pair<int, juce::var>> values,
                          std::initializer_list<Mapping> mappings)
{
    juce::ValueTree tree (IDs::MACROS);

    for (const auto& [id, value] : values)
        tree.appendChild (juce::ValueTree (IDs::MACRO, {{IDs::id, id}, {IDs::value, value}}), nullptr);

    for (const auto& m : mappings)
    {
        // Looked up anew for each mapping, so that several mappings of one macro end up under the
        // same node.
        auto macro = tree.getChildWithProperty (IDs::id, m.macro);

        if (!macro.isValid())
        {
            macro = juce::ValueTree (IDs::MACRO, {{IDs::id, m.macro}, {IDs::value, 0.0}});
            tree.appendChild (macro, nullptr);
        }

        macro.appendChild (juce::ValueTree (IDs::MAPPING, {{IDs::parameter, m.parameter}, {IDs::amount, m.amount}}),
                           nullptr);
    }

    return tree;
}

// A parameter value expected after the macros are applied. The child is the sound's position in
// the kit, not its id: in LoadedEngine's kit, id 5 is child 2.
struct Expect
{
    int child;
    juce::Identifier key;
    float value;
};

// The key must be in the table, since the result of the search is dereferenced.
const sampler_params::ParamDef& param (const char* key) { return *sampler_params::findParam (key); }

/** An engine with a kit of four sounds: ids 12 and 12 (flat), 5 (cutoff at
    1000 Hz) and 7, whose sample is missing and so has no sound. */
struct LoadedEngine
{
    LoadedEngine (const SampleFolder& samples)
    {
        engine.prepareToPlay (rate, blockSize);
        const auto file = samples.writeConstant ("flat.wav", 1, 4800, rate);
        engine.loadKit (
            kitOf ({with (flatSound (file), SoundIDs::soundId, 12), with (flatSound (file), SoundIDs::soundId, 12),
                    with (with (flatSound (file), SoundIDs::soundId, 5), SoundIDs::filterCutoff, 1000.0),
                    with (flatSound (samples.getFolder().getChildFile ("missing.wav")), SoundIDs::soundId, 7)}),
            {});
    }

    // Reads the sound's current state, with the macros applied. Only children 0 to 2 of the first
    // kit may be asked for, as child 3 has no sound behind it.
    float value (int child, const juce::Identifier& key) const
    {
        return (float)(double)engine.soundsByChild[(size_t)child]->state[key];
    }

    // Declared before the engine, which takes it by reference: members are destroyed in reverse
    // order, so the session outlives the engine.
    EngineSession session;
    KlomSamplerEngine engine{session};
};
} // namespace

TEST (EngineMacros, MappingsFromTheMacrosTree)
{
    SampleFolder samples;
    // These serve the last case, where a NaN amount, an infinite amount and a NaN macro value each
    // contribute 0. Their mappings still count towards the 4 expected, and the finite one beside
    // them still works: -0.25 takes 0 dB to -18 dB.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const auto& cutoff = param ("filterCutoff");

    const struct
    {
        const char* what;
        juce::ValueTree macros;
        // An optional second step, run after setMacros and before the checks.
        std::function<void (KlomSamplerEngine&)> then;
        // The expected number of engine mappings, one for each driven parameter of a sound rather
        // than one for each MAPPING node: two nodes on "5/filterCutoff" make one entry.
        size_t mappings;
        // Expected values after modulation. With macros 1 and 2 both at 1 and amounts of -1 and
        // 0.5 on "12/gainDb", the sum is -0.5, which takes the gain from 0 dB to -36 dB.
        std::vector<Expect> expected;
    } cases[] = {
        {"two mappings of one macro sum their limited amounts",
         macrosOf ({{3, 0.2}}, {{3, "5/filterCutoff", 0.7}, {3, "5/filterCutoff", 1.6}}),
         {},
         1,
         {{2, SoundIDs::filterCutoff, sampler_params::modulate (cutoff, 1000.0f, 1.7f * 0.2f)},
          {0, SoundIDs::filterCutoff, 20000.0f}}},
        {"amounts of several macros add up",
         macrosOf ({{1, 1.0}, {2, 1.0}}, {{1, "12/gainDb", -1.0}, {2, "12/gainDb", 0.5}}),
         {},
         1,
         {{0, SoundIDs::gainDb, -36.0f}, {1, SoundIDs::gainDb, 0.0f}}},
        {"only the first sound with the id is driven",
         macrosOf ({{1, 1.0}}, {{1, "12/filterCutoff", -1.0}}),
         {},
         1,
         {{0, SoundIDs::filterCutoff, 20.0f}, {1, SoundIDs::filterCutoff, 20000.0f}}},
        {"malformed references, unknown keys, missing sounds and bad macro ids map nothing",
         []
         {
             // The macros stand at 1 and the amounts at -1, so a mapping wrongly accepted shows in
             // the count or as a moved gain. Id 7 is in the kit but has no sample, 99 is not in
             // the kit, and macros 0 and 9 lie outside 1 to 8.
             auto tree = macrosOf ({{1, 1.0}, {9, 1.0}, {0, 1.0}}, {{1, "a12/gainDb", -1.0},
                                                                    {1, "/gainDb", -1.0},
                                                                    {1, "12gainDb", -1.0},
                                                                    {1, "12/", -1.0},
                                                                    {1, "12/playbackRootNote", -1.0},
                                                                    {1, "-1/gainDb", -1.0},
                                                                    {1, "1 2/gainDb", -1.0},
                                                                    {1, "7/gainDb", -1.0},
                                                                    {1, "99/gainDb", -1.0},
                                                                    {9, "12/gainDb", -1.0},
                                                                    {0, "12/gainDb", -1.0}});
             // Carries valid properties under the wrong node type, so only a check of the type
             // keeps it out.
             tree.getChild (0).appendChild (
                 juce::ValueTree ("NOT_A_MAPPING", {{IDs::parameter, "12/gainDb"}, {IDs::amount, -1.0}}), nullptr);
             return tree;
         }(),
         {},
         0,
         {{0, SoundIDs::gainDb, 0.0f}, {1, SoundIDs::gainDb, 0.0f}, {2, SoundIDs::gainDb, 0.0f}}},
        {"removing the last mapping puts the kit value back",
         macrosOf ({{1, 1.0}}, {{1, "5/filterCutoff", -0.2}}),
         [] (KlomSamplerEngine& e) {
             // The same macro at the same value, now without its mapping: the cutoff must return
             // to 1000 Hz and not stay where the macro had moved it.
             e.setMacros (macrosOf ({{1, 1.0}}, {}));
         },
         0,
         {{2, SoundIDs::filterCutoff, 1000.0f}}},
        {"an action for macro 9 changes nothing, a value of 1.7 counts as 1",
         macrosOf ({}, {{1, "12/gainDb", -0.5}}),
         [] (KlomSamplerEngine& e)
         {
             e.handleSetSamplerMacro (9, 1.0f);
             // Limited to 1, the amount is -0.5 and the gain -36 dB; taken as 1.7 it would be
             // -0.85 and the gain lower.
             e.handleSetSamplerMacro (1, 1.7f);
         },
         1,
         {{0, SoundIDs::gainDb, -36.0f}}},
        {"an equal tree keeps the values actions moved",
         macrosOf ({{1, 0.0}}, {{1, "12/gainDb", -0.5}}),
         [] (KlomSamplerEngine& e)
         {
             e.handleSetSamplerMacro (1, 1.0f);
             // The tree still says 0 while the action has moved the macro to 1. Applying the tree
             // again would put the gain back to 0 dB instead of -36 dB.
             e.setMacros (macrosOf ({{1, 0.0}}, {{1, "12/gainDb", -0.5}}));
         },
         1,
         {{0, SoundIDs::gainDb, -36.0f}}},
        {"amounts and values that are not finite count as 0",
         macrosOf (
             {{1, 1.0}, {2, nan}, {3, 1.0}},
             {{1, "12/gainDb", nan}, {1, "12/filterCutoff", inf}, {2, "5/filterCutoff", 1.0}, {3, "5/gainDb", -0.25}}),
         {},
         4,
         {{0, SoundIDs::gainDb, 0.0f},
          {0, SoundIDs::filterCutoff, 20000.0f},
          {2, SoundIDs::filterCutoff, 1000.0f},
          {2, SoundIDs::gainDb, -18.0f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh engine for each case, so that no macro value or mapping carries over from the
        // one before.
        LoadedEngine loaded (samples);
        ASSERT_EQ (loaded.engine.getNumSounds(), 3);

        loaded.engine.setMacros (c.macros);

        if (c.then)
            c.then (loaded.engine);

        EXPECT_EQ (loaded.engine.macroMappings.size(), c.mappings);

        // The tolerance grows with the value: about 0.2 at 20000 Hz, but 0.0001 where 0 dB is
        // expected.
        for (const auto& e : c.expected)
            EXPECT_NEAR (loaded.value (e.child, e.key), e.value, std::abs (e.value) * 1.0e-5f + 1.0e-4f)
                << e.key.toString() << " of sound " << e.child;

        // Macros 1 to 8 sit at indices 0 to 7. The engine keeps their values twice, and the two
        // copies must agree after a tree as well as after an action.
        for (size_t m = 0; m < 8; ++m)
        {
            EXPECT_TRUE (std::isfinite (loaded.engine.macroValues[m]));
            EXPECT_EQ (loaded.engine.macroValues[m], loaded.engine.liveMacroValues[m].load());
        }
    }

    // The summed amount itself is kept unlimited; each mapping was limited first.
    LoadedEngine loaded (samples);
    loaded.engine.setMacros (macrosOf ({{3, 0.2}}, {{3, "5/filterCutoff", 0.7}, {3, "5/filterCutoff", 0.6}}));
    ASSERT_EQ (loaded.engine.macroMappings.size(), 1u);
    // Index 2 is macro 3. Both amounts are below 1 and pass unchanged, so the sum is 0.7 + 0.6 =
    // 1.3.
    EXPECT_FLOAT_EQ (loaded.engine.macroMappings[0].amounts[2], 1.3f);
    EXPECT_EQ (loaded.engine.macroMappings[0].definition, &cutoff);
    // The base is the kit's own value, not the modulated one, so a later macro move starts from
    // 1000 Hz again.
    EXPECT_EQ (loaded.engine.macroMappings[0].baseValue, 1000.0f);
    EXPECT_EQ (loaded.engine.macroMappings[0].childIndex, 2);
}

TEST (EngineMacros, KitChangesRebuildFromTheNewKit)
{
    SampleFolder samples;
    LoadedEngine loaded (samples);
    loaded.engine.setMacros (macrosOf ({{1, 1.0}}, {{1, "12/gainDb", -0.5}}));
    EXPECT_NEAR (loaded.value (0, SoundIDs::gainDb), -36.0f, 1.0e-4f);

    // A new kit with the sound at another place: the mapping follows the sound.
    const auto file = samples.writeConstant ("other.wav", 1, 4800, rate);
    loaded.engine.loadKit (kitOf ({with (flatSound (file), SoundIDs::soundId, 3),
                                   with (with (flatSound (file), SoundIDs::soundId, 12), SoundIDs::gainDb, -6.0)}),
                           {});
    // The tree is not passed again: the rebuild resolves the "12/gainDb" set earlier against the
    // new kit, where id 12 is now child 1.
    loaded.engine.rebuildMacroMappings();
    ASSERT_EQ (loaded.engine.macroMappings.size(), 1u);
    EXPECT_EQ (loaded.engine.macroMappings[0].childIndex, 1);
    // The modulation must start from the new kit's -6 dB, not from the old sound's 0 dB or its
    // modulated -36 dB.
    EXPECT_NEAR (loaded.value (1, SoundIDs::gainDb), sampler_params::modulate (param ("gainDb"), -6.0f, -0.5f),
                 1.0e-4f);
    // Child 0 was the driven place in the old kit; a mapping left on the old index would lower
    // this sound.
    EXPECT_NEAR (loaded.value (0, SoundIDs::gainDb), 0.0f, 1.0e-6f);
}

TEST (EngineMacros, TableDefaultsAgreeWithTheSoundDefaults)
{
    juce::ValueTree kit (SoundIDs::KIT);
    // The SOUND has no properties of its own, so the values compared below come from
    // fillSoundDefaults.
    kit.appendChild (juce::ValueTree (SoundIDs::SOUND), nullptr);
    fillSoundDefaults (kit);
    const auto sound = kit.getChild (0);

    for (const auto& section : sampler_params::sections())
        for (const auto& p : section.params)
        {
            const juce::Identifier key (p.key);
            ASSERT_TRUE (sound.hasProperty (key)) << p.key;
            EXPECT_EQ ((float)(double)sound[key], p.defaultValue) << p.key;
        }
}

TEST (EngineMacros, AMacroMovesPitchAndLevelOfWhatPlays)
{
    SampleFolder samples;
    EngineSession session;
    KlomSamplerEngine engine (session);
    engine.prepareToPlay (rate, blockSize);

    // A 1 kHz sine that plays at its own pitch on note 60.
    const auto file = samples.writeWav (
        "sine.wav", 1, 48000, rate,
        [] (int, int i) { return 0.5f * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate); });
    engine.loadKit (kitOf ({with (flatSound (file), SoundIDs::soundId, 1)}), {});
    // Without values given, both macros start at 0, so the first note plays unchanged until block
    // 10.
    engine.setMacros (macrosOf ({}, {{1, "1/gainDb", -0.25}, {2, "1/pitchFinetune", 0.25}}));

    // A block of 512 samples holds about 10.7 periods of the sine, 48 samples each, so the level
    // varies slightly with phase; the tolerances below leave room for that.
    auto rms = [] (const juce::AudioBuffer<float>& audio, int block)
    { return audio.getRMSLevel (0, block * blockSize, blockSize); };

    // Counts sign changes over four blocks as a measure of pitch: 2048 samples of 1 kHz give about
    // 85, an octave higher about 171. All four blocks must lie within one steady note.
    auto crossings = [] (const juce::AudioBuffer<float>& audio, int block)
    {
        int count = 0;
        const auto* data = audio.getReadPointer (0, block * blockSize);

        for (int i = 1; i < blockSize * 4; ++i)
            count += (data[i - 1] < 0.0f) != (data[i] < 0.0f);

        return count;
    };

    // The level macro moves the note that plays (0 dB to -18 dB); the pitch
    // macro moves the next note by an octave (0 to +12 semitones).
    const auto audio = renderBlocks (engine, 40, blockSize,
                                     [&] (int b)
                                     {
                                         if (b == 0)
                                             engine.handleNoteOn (noteOn (60));
                                         if (b == 10)
                                             engine.handleSetSamplerMacro (1, 1.0f);
                                         if (b == 20)
                                         {
                                             // The first note ends before the pitch macro moves,
                                             // and the level macro returns to 0 so that the second
                                             // note differs in pitch alone.
                                             engine.handleNoteOff (noteOff (60));
                                             engine.handleSetSamplerMacro (1, 0.0f);
                                             engine.handleSetSamplerMacro (2, 1.0f);
                                         }
                                         if (b == 24)
                                             engine.handleNoteOn (noteOn (60));
                                     });

    // Blocks 5 and 15 lie well away from the events at blocks 0, 10 and 20, so neither a note's
    // start nor the level change itself is measured.
    const auto before = rms (audio, 5);
    const auto after = rms (audio, 15);
    // Guards the ratio below, which would mean nothing if the first note were silent.
    ASSERT_GT (before, 0.1f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (after / before), -18.0f, 0.2f);

    const auto low = crossings (audio, 4);
    // Blocks 28 to 31 follow the second note's start at 24. At double speed the 48000 frames last
    // about 46 blocks, so the sample does not run out before the render ends.
    const auto high = crossings (audio, 28);
    EXPECT_NEAR ((double)high / (double)low, 2.0, 0.05);
    EXPECT_NEAR (rms (audio, 28), before, before * 0.02f);
}

// Macros can drive every parameter of the table: each key reaches its sound.
TEST (EngineMacros, EveryTableParameterReachesItsSound)
{
    SampleFolder samples;
    const auto file = samples.writeConstant ("flat.wav", 1, 480, rate);
    auto kit = kitOf ({flatSound (file)});
    fillSoundDefaults (kit);
    KlomSamplerSound sound (kit.getChild (0), {});

    for (const auto& section : sampler_params::sections())
        for (const auto& p : section.params)
        {
            // A value inside the range that differs from the default.
            const auto value = p.kind == sampler_params::toggle ? 1.0f - p.defaultValue
                               : p.kind == sampler_params::choice || p.kind == sampler_params::integer
                                   ? p.defaultValue + 1.0f
                                   : p.minValue + (p.maxValue - p.minValue) * 0.3f;
            // A key that setParameter ignored would leave the default in the state and fail the
            // comparison: a toggle at 0 is set to 1, so 0 would be read back.
            sound.setParameter (p.key, value);
            EXPECT_EQ ((float)(double)sound.state[juce::Identifier (p.key)], value) << p.key;
        }

    // The state alone does not show that the envelopes follow, so a few of their members are read
    // directly. Each was set 30 percent into its own range.
    EXPECT_NEAR (sound.gainEnvelope.release, 0.6f, 1.0e-6f);
    EXPECT_NEAR (sound.filterEnvelope.decay, 0.6f, 1.0e-6f);
    EXPECT_NEAR (sound.pitchEnvelope.sustain, 0.3f, 1.0e-6f);
    EXPECT_NEAR (sound.chokeEnvelope.release, 0.15f, 1.0e-6f);
}
