/*
 * Checks how a saved kit preset is laid over the sounds of an instrument, how the current preset
 * is found and how a different one is drawn at random; a last test measures sound files. Applying
 * a preset matches its samples to sounds by soundId, rewrites the sample fields, records the
 * preset as current in KITS and drops the kitLabel. The helpers give old and new values that
 * differ, so a field that was missed or wrongly touched shows up.
 */
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <set>

namespace S = klom::SoundIDs;
namespace K = klom::IDs;
namespace TF = vq_touchfield::IDs;

namespace
{
// gainAttack is not among the sample fields, so it must survive a preset; sampleStart is set here
// but missing from sample(), so it must disappear.
juce::ValueTree sound (int id, const juce::String& path)
{
    return juce::ValueTree (S::SOUND, {{S::soundId, id},
                                       {S::samplePath, path},
                                       {S::name, "old" + juce::String (id)},
                                       {S::sampleGainDb, -3.0},
                                       {S::samplePitch, 2.0},
                                       {S::sampleStart, 0.25},
                                       {S::sampleLengthRatio, 0.5},
                                       {S::gainAttack, 7.0}});
}

// The id is a var so that a test can pass a number, a text such as "1", or nothing.
juce::ValueTree sample (const juce::var& id, const juce::String& path)
{
    juce::ValueTree s (K::KIT_SAMPLE, {{S::samplePath, path},
                                       {S::name, "new"},
                                       {S::sampleGainDb, -1.0},
                                       {S::samplePitch, 0.0},
                                       {S::sampleLengthRatio, 1.0}});
    // A void id leaves the property out altogether, which is different from storing an id of 0.
    if (!id.isVoid())
        s.setProperty (S::soundId, id, nullptr);
    return s;
}

juce::ValueTree preset (const juce::String& name, std::initializer_list<juce::ValueTree> samples = {})
{
    juce::ValueTree p (K::KIT_PRESET, {{K::name, name}, {K::tag, "t"}});
    for (const auto& s : samples)
        p.appendChild (s, nullptr);
    return p;
}

/** A sound source with sounds 1, 2 and a second sound 2, and optionally KITS. */
juce::ValueTree source (bool withKits, const juce::String& current, std::initializer_list<juce::ValueTree> presets)
{
    juce::ValueTree src (TF::SOUND_SOURCE, {{TF::id, "inst_1"}, {K::kitLabel, "Kick 3"}});
    juce::ValueTree kit (S::KIT);
    kit.appendChild (sound (1, "/a/one.wav"), nullptr);
    kit.appendChild (sound (2, "/a/two.wav"), nullptr);
    kit.appendChild (sound (2, "/a/twin.wav"), nullptr);
    // A sound without soundId at index 3, which a preset sample without an id must not match.
    kit.appendChild (juce::ValueTree (S::SOUND, {{S::samplePath, "/a/noid.wav"}}), nullptr);
    src.appendChild (kit, nullptr);

    if (withKits)
    {
        juce::ValueTree kits (K::KITS);
        // An empty name leaves the property unset, the state of an instrument that has no preset
        // chosen yet.
        if (current.isNotEmpty())
            kits.setProperty (K::current, current, nullptr);
        for (const auto& p : presets)
            kits.appendChild (p, nullptr);
        src.appendChild (kits, nullptr);
    }
    return src;
}

// The index counts the children of KIT, so 0 is sound 1, 1 is sound 2, 2 is its twin and 3 is the
// sound without id.
juce::ValueTree soundAt (const juce::ValueTree& src, int index)
{
    return src.getChildWithName (S::KIT).getChild (index);
}
} // namespace

TEST (KitPresets, ApplyingRewritesOnlyTheSampleFieldsOfMatchingSounds)
{
    juce::UndoManager undo;
    // The samples are out of order and 7 has no sound, so matching by position would give wrong
    // results.
    auto p = preset ("B", {sample (2, "/b/two.wav"), sample (7, "/b/seven.wav"), sample ("1", "/b/one.wav"),
                           sample ({}, "/b/none.wav")});
    auto src = source (true, "A", {preset ("A"), p});
    // A deep copy, since a plain assignment would share the node and change along with src.
    const auto before = src.createCopy();

    undo.beginNewTransaction();
    klom::kits::applyKitPreset (src, p, &undo);

    // Sound 2: the fields the preset carries, sampleStart removed (no value saved).
    const auto two = soundAt (src, 1);
    EXPECT_EQ (two[S::samplePath].toString(), "/b/two.wav");
    EXPECT_EQ (two[S::name].toString(), "new");
    EXPECT_DOUBLE_EQ ((double)two[S::sampleGainDb], -1.0);
    EXPECT_FALSE (two.hasProperty (S::sampleStart));
    EXPECT_DOUBLE_EQ ((double)two[S::gainAttack], 7.0); // untouched
    // The second sound 2 and the sound without id keep everything.
    EXPECT_TRUE (soundAt (src, 2).isEquivalentTo (before.getChildWithName (S::KIT).getChild (2)));
    EXPECT_TRUE (soundAt (src, 3).isEquivalentTo (before.getChildWithName (S::KIT).getChild (3)));
    // Sound 1 matched through a text soundId.
    EXPECT_EQ (soundAt (src, 0)[S::samplePath].toString(), "/b/one.wav");
    // No sound created for 7 or -1.
    EXPECT_EQ (src.getChildWithName (S::KIT).getNumChildren(), 4);

    EXPECT_EQ (src.getChildWithName (K::KITS)[K::current].toString(), "B");
    // The label described the kit before the change and is removed when a preset takes over.
    EXPECT_FALSE (src.hasProperty (K::kitLabel));
    EXPECT_EQ (klom::kits::currentKitIndex (src), 1);

    undo.undo();
    // One undo restores the rewritten fields, the removed sampleStart and kitLabel, and the old
    // current name together.
    EXPECT_TRUE (src.isEquivalentTo (before));
}

TEST (KitPresets, EdgeCases)
{
    // pickable holds the preset indexes that may be drawn, which leaves out the current one. With
    // three presets and P1 current it is {0, 2}; a current name that matches no preset excludes
    // nothing, which gives {0, 1, 2}.
    struct Case
    {
        const char* what;
        bool withKits;
        juce::String current;
        int presets;
        int expectedCurrent;
        std::set<int> pickable; // empty: no pick
    };

    const Case cases[] = {
        {"no KITS", false, {}, 0, -1, {}},
        {"KITS without presets", true, "A", 0, -1, {}},
        {"one preset that is current", true, "P0", 1, 0, {}},
        {"one preset, current empty", true, {}, 1, -1, {0}},
        {"three presets, second current", true, "P1", 3, 1, {0, 2}},
        {"current names a deleted preset", true, "gone", 3, -1, {0, 1, 2}},
        {"two presets, first current", true, "P0", 2, 0, {1}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto src = source (c.withKits, c.current, {});
        // Presets are named P0, P1 and so on, so the number in a name equals the index expected
        // from currentKitIndex.
        if (c.withKits)
            for (int i = 0; i < c.presets; ++i)
                src.getChildWithName (K::KITS).appendChild (preset ("P" + juce::String (i)), nullptr);

        EXPECT_EQ (klom::kits::kitPresets (src).size(), c.presets);
        EXPECT_EQ (klom::kits::currentKitIndex (src), c.expectedCurrent);

        // The fixed seed makes the draws repeatable. With at most three candidates, 300 draws are
        // ample for each to turn up.
        juce::Random random (1234);
        std::set<int> seen;
        for (int draw = 0; draw < 300; ++draw)
        {
            const auto picked = klom::kits::pickOtherKitPreset (src, random);
            if (!picked.isValid())
            {
                // An invalid tree is allowed just where there is no other preset to choose.
                EXPECT_TRUE (c.pickable.empty());
                continue;
            }
            seen.insert (klom::kits::kitPresets (src).indexOf (picked));
        }
        // Comparing whole sets catches both a forbidden pick and a candidate that is never drawn.
        EXPECT_EQ (seen, c.pickable);
    }
}

TEST (KitPresets, ApplyingWithoutKitsStillRewritesTheSounds)
{
    auto p = preset ("X", {sample (1, "/x/one.wav")});
    auto src = source (false, {}, {});
    klom::kits::applyKitPreset (src, p, nullptr);
    EXPECT_EQ (soundAt (src, 0)[S::samplePath].toString(), "/x/one.wav");
    EXPECT_FALSE (src.hasProperty (K::kitLabel));
    // With no KITS node there is nowhere to record the current preset, and applying one does not
    // create the node.
    EXPECT_FALSE (src.getChildWithName (K::KITS).isValid());
    EXPECT_EQ (klom::kits::currentKitIndex (src), -1);

    // A tree of another type changes nothing.
    const auto before = src.createCopy();
    klom::kits::applyKitPreset (src, juce::ValueTree (K::KITS), nullptr);
    EXPECT_TRUE (src.isEquivalentTo (before));
}

TEST (HatArticulation, LengthOfAFile)
{
    // Both files end in .wav, so the text file has to be turned down because of its content.
    juce::TemporaryFile wav (".wav"), text (".wav");
    {
        juce::WavAudioFormat format;
        // The writer takes over the stream released here. The inner scope destroys the writer,
        // which completes the file before its length is read.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (wav.getFile().createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // 44100 samples at 44100 Hz make exactly one second.
        juce::AudioBuffer<float> buffer (1, 44100);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    text.getFile().replaceWithText ("not a sound at all");

    const auto length = klom::hat_articulation::lengthSource();
    // The length is in seconds, and a file that cannot be read or does not exist gives 0 instead
    // of an error.
    EXPECT_DOUBLE_EQ (length (wav.getFile()), 1.0);
    EXPECT_DOUBLE_EQ (length (text.getFile()), 0.0);
    EXPECT_DOUBLE_EQ (length (juce::File ("/nonexistent/file.wav")), 0.0);
}
