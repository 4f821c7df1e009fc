/*
 * Tests how sound files become instruments: first the bare tree builder, then the processor's
 * calls that add an empty instrument, turn dropped samples into a new one or add them to an
 * existing one. The fixture supplies a processor with its own plugin element, writes short or
 * overlong WAV files, and collects the messages meant for the user. The tests then read the tree
 * for ids, notes and pad positions, and undo the edit to see that nothing of it remains. The limit
 * of 128 notes and sounds runs through the later cases.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/NewInstrument.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom::instrument_file::Vec2;
using klom_test::InstanceRoots;

// Collects the direct GROUP children in tree order; groups nested deeper are not found.
std::vector<juce::ValueTree> groupsOf (const juce::ValueTree& plugin)
{
    std::vector<juce::ValueTree> groups;
    for (const auto& child : plugin)
        if (child.hasType (TF::GROUP))
            groups.push_back (child);
    return groups;
}

std::vector<juce::ValueTree> childrenOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    std::vector<juce::ValueTree> result;
    for (const auto& child : tree)
        if (child.hasType (type))
            result.push_back (child);
    return result;
}

// x and y are the pad's top left corner. Adding 0.075, half the side of 0.15, gives its centre,
// which is what a drop point refers to.
juce::Point<float> centreOf (const juce::ValueTree& pad)
{
    return {(float)pad[TF::x] + 0.075f, (float)pad[TF::y] + 0.075f};
}

// Members are built before SetUp runs, so the processor already exists there and SetUp just checks
// and wires it.
struct NewInstruments : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // processor without checking it again.
        ASSERT_NE (processor, nullptr);
        plugin = klom_test::ownPlugin (*processor);
        // Messages for the user end up in this list, where their exact text and order can be
        // compared.
        processor->userMessageHook = [this] (const juce::String& text) { notices.add (text); };
    }

    /** Short WAV files in a folder, their full paths in order. */
    juce::StringArray samples (const juce::String& folder, const juce::StringArray& names)
    {
        juce::StringArray paths;
        for (const auto& name : names)
            paths.add (
                klom_test::writeToneWav (roots.temp.folder.getChildFile (folder).getChildFile (name), 0.5f, 0.0, 64)
                    .getFullPathName());
        return paths;
    }

    /** A WAV longer than five minutes, kept small by its low rate. */
    juce::String longSample (const juce::String& name)
    {
        // 300100 frames at 1000 Hz last 300.1 seconds, a tenth of a second over the limit.
        return klom_test::writeToneWav (roots.temp.folder.getChildFile ("long").getChildFile (name), 0.5f, 0.0, 300100,
                                        1000.0)
            .getFullPathName();
    }

    // Declared ahead of the processor so that it is built first and destroyed last.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree plugin;
    juce::StringArray notices;
};
} // namespace

TEST (NewInstrumentTree, BuiltOnAGridCentredOnTheOrigin)
{
    std::vector<klom::NewSample> three{{"/a/Kick.wav", "Kick"}, {"/a/Snare.wav", "Snare"}, {"/a/Hat.wav", "Hat"}};
    const auto group = klom::buildInstrumentGroup (three, "Kick", "fffd004b");

    const auto pads = childrenOfType (group, TF::PAD);
    ASSERT_EQ (pads.size(), 3u);
    // Three pads fill a grid of two columns with centres at -0.09 and 0.09, 0.18 apart. The corner
    // lies 0.075 before the centre: -0.09 - 0.075 = -0.165 and 0.09 - 0.075 = 0.015. The third pad
    // starts the second row.
    const float expected[][2] = {{-0.165f, -0.165f}, {0.015f, -0.165f}, {-0.165f, 0.015f}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ ((float)pads[(size_t)i][TF::x], expected[i][0]) << i;
        EXPECT_FLOAT_EQ ((float)pads[(size_t)i][TF::y], expected[i][1]) << i;
        EXPECT_EQ (pads[(size_t)i][TF::colour].toString(), "fffd004b");
        // The gesture's note counts up with the pads from 0; the layer below it carries the
        // velocity.
        EXPECT_EQ ((int)pads[(size_t)i].getChild (0)[TF::note], i);
        EXPECT_EQ ((int)pads[(size_t)i].getChild (0).getChild (0)[TF::velocity], 100);
    }

    const auto pipeline = group.getChildWithName (TF::PIPELINE);
    EXPECT_EQ ((int)pipeline[TF::pipelineId], 3);
    // The quantizer must be the pipeline's first child, ahead of the sound source.
    EXPECT_EQ (pipeline.indexOf (pipeline.getChildWithName (TF::QUANTIZER)), 0);
    EXPECT_EQ ((int)pipeline.getChildWithName (TF::QUANTIZER)[TF::grid], 16);
    const auto source = pipeline.getChildWithName (TF::SOUND_SOURCE);
    EXPECT_EQ (source.getPropertyName (0), TF::id);
    EXPECT_EQ (source[TF::name].toString(), "Kick");
    const auto kit = source.getChildWithName (S::KIT);
    ASSERT_EQ (kit.getNumChildren(), 3);
    // Sound ids count from 1 but notes from 0, so the third sound has id 3 and root note 2.
    EXPECT_EQ ((int)kit.getChild (2)[S::soundId], 3);
    EXPECT_EQ ((int)kit.getChild (2)[S::playbackRootNote], 2);
    EXPECT_EQ (kit.getChild (1)[S::samplePath].toString(), "/a/Snare.wav");
    EXPECT_EQ ((int)kit.getChild (0)[S::gainHold], 25);

    // The builder makes no pad without samples and leaves a single child in the group. The one pad
    // of an empty instrument, tested next, is therefore added by the processor.
    const auto empty = klom::buildInstrumentGroup ({}, "Instrument", "ff00ff00");
    EXPECT_TRUE (childrenOfType (empty, TF::PAD).empty());
    EXPECT_EQ (empty.getNumChildren(), 1);
}

TEST_F (NewInstruments, AnEmptyInstrumentAndItsUndo)
{
    // With the history emptied first, canUndo being false after one undo proves that the whole
    // instrument was a single step.
    processor->undoManager.clearUndoHistory();
    const auto id = processor->addEmptyInstrument ({0.3f, 0.6f});
    EXPECT_EQ (id, "inst_1");

    const auto groups = groupsOf (plugin);
    ASSERT_EQ (groups.size(), 1u);
    const auto source = klom_test::soundSourceIn (groups[0]);
    EXPECT_EQ (source[TF::name].toString(), "Instrument");
    // Without a sample to go by, the colour is computed from the instrument's id, so the same id
    // gives the same colour.
    EXPECT_EQ (source[klom::IDs::color].toString(), klom::colourText8 (klom::instrumentHashColour ("inst_1")));
    EXPECT_EQ (source.getChildWithName (S::KIT).getNumChildren(), 0);

    // The instrument's quantizer of grid 16 now sits on its pad's touch (the quantizer sync).
    const auto pads = childrenOfType (groups[0], TF::PAD);
    ASSERT_EQ (pads.size(), 1u);
    EXPECT_EQ ((int)pads[0].getChildWithName (TF::TOUCH).getChildWithName (TF::QUANTIZER)[TF::grid], 16);
    // The given point is the centre of the pad; its corner lies at 0.225, 0.525.
    EXPECT_FLOAT_EQ (centreOf (pads[0]).x, 0.3f);
    EXPECT_FLOAT_EQ (centreOf (pads[0]).y, 0.6f);
    EXPECT_EQ (processor->instrumentOrder(), juce::StringArray ("inst_1"));

    EXPECT_EQ (processor->undoManager.getUndoDescription(), "New instrument");
    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_TRUE (groupsOf (plugin).empty());
    EXPECT_FALSE (processor->undoManager.canUndo());

    // Undoing gave the id back, so inst_1 is used again before inst_2.
    EXPECT_EQ (processor->addEmptyInstrument ({0.5f, 0.5f}), "inst_1");
    EXPECT_EQ (processor->addEmptyInstrument ({0.2f, 0.2f}), "inst_2");
    EXPECT_EQ (processor->instrumentOrder(), juce::StringArray ({"inst_1", "inst_2"}));
}

TEST_F (NewInstruments, NoOwnElementAddsNothing)
{
    // Takes the instance's own element out of the session, which leaves nowhere to add an
    // instrument.
    plugin.getParent().removeChild (plugin, nullptr);
    EXPECT_EQ (processor->addEmptyInstrument ({0.5f, 0.5f}), "");
    // The sample is a real file, so the refusal is due to the absent element.
    EXPECT_FALSE (processor->addSamplesAsInstrument (samples ("k", {"Kick.wav"}), {0.5f, 0.5f}));
    EXPECT_FALSE (processor->addSamplesToInstrument ("inst_1", samples ("k", {"Kick.wav"}), {0.5f, 0.5f}));
}

TEST_F (NewInstruments, ThreeDroppedSamplesMakeOneInstrument)
{
    auto paths = samples ("Kicks", {"Kick 01.wav", "Snare 02.wav", "Hat 03.wav"});
    // The three unusable paths end up between the first and second good ones. They must be skipped
    // without leaving a gap in the ids or notes.
    paths.insert (1, roots.temp.folder.getChildFile ("missing.wav").getFullPathName());
    paths.insert (2, roots.temp.folder.getFullPathName()); // a folder
    paths.insert (3, "relative/path.wav");

    processor->undoManager.beginNewTransaction ("Drop");
    ASSERT_TRUE (processor->addSamplesAsInstrument (paths, {0.5f, 0.5f}));

    const auto groups = groupsOf (plugin);
    ASSERT_EQ (groups.size(), 1u);
    const auto source = klom_test::soundSourceIn (groups[0]);
    EXPECT_EQ (source[TF::id].toString(), "inst_1");
    // The instrument is named after the first usable sample, without its extension.
    EXPECT_EQ (source[TF::name].toString(), "Kick 01");
    EXPECT_EQ (source[klom::IDs::color].toString(), "fffd004b");
    EXPECT_EQ (source[TF::type].toString(), "kick");
    EXPECT_TRUE (groups[0].hasProperty ("placed"));

    const auto kit = source.getChildWithName (S::KIT);
    ASSERT_EQ (kit.getNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // Ids run 1, 2, 3 and notes 0, 1, 2, although the second good file was fifth in the list.
        EXPECT_EQ ((int)kit.getChild (i)[S::soundId], i + 1);
        EXPECT_EQ ((int)kit.getChild (i)[S::minNote], i);
    }
    EXPECT_EQ (kit.getChild (1)[S::name].toString(), "Snare 02");

    // A 2 x 2 grid around the drop point, the fourth cell empty.
    const auto pads = childrenOfType (groups[0], TF::PAD);
    ASSERT_EQ (pads.size(), 3u);
    std::vector<juce::Point<float>> centres;
    for (const auto& pad : pads)
        centres.push_back (centreOf (pad));
    // Puts the centres in reading order, by row and then by column, so the check does not depend
    // on the order of the pads in the group.
    std::sort (centres.begin(), centres.end(), [] (auto a, auto b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    // The drop point 0.5 plus or minus half the spacing of 0.18 gives 0.41 and 0.59.
    const juce::Point<float> expected[] = {{0.41f, 0.41f}, {0.59f, 0.41f}, {0.41f, 0.59f}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (centres[(size_t)i].x, expected[i].x, 1.0e-5f) << i;
        EXPECT_NEAR (centres[(size_t)i].y, expected[i].y, 1.0e-5f) << i;
    }

    // Nothing qualifies: nothing added.
    EXPECT_FALSE (processor->addSamplesAsInstrument ({"relative.wav", roots.temp.folder.getFullPathName()}, {}));

    // The whole drop is one undo step of the caller's transaction.
    processor->undoManager.beginNewTransaction();
    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_TRUE (groupsOf (plugin).empty());
}

TEST_F (NewInstruments, TwoHundredDroppedSamples)
{
    juce::StringArray names;
    // 200 is more than the 128 notes MIDI has, so the drop has to be cut down.
    for (int i = 0; i < 200; ++i)
        names.add ("Loop " + juce::String (i) + ".wav");
    const auto paths = samples ("Loops", names);

    // One gesture note already taken: 128 do not fit, and nothing changes.
    juce::ValueTree loose (TF::PAD, {{TF::widgetId, 500}});
    // A pad outside any instrument still uses up gesture note 5, which leaves 127 of 128.
    loose.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, 5}}), nullptr);
    plugin.appendChild (loose, nullptr);
    // Comparing the whole tree as text catches a partly added instrument as well.
    const auto before = plugin.toXmlString();
    EXPECT_FALSE (processor->addSamplesAsInstrument (paths, {0.5f, 0.5f}));
    EXPECT_EQ (plugin.toXmlString(), before);
    EXPECT_EQ (notices, juce::StringArray ("Can't add 200 samples as an instrument: it needs 128 gesture notes "
                                           "(127 left) in this plugin"));

    plugin.removeChild (loose, nullptr);
    ASSERT_TRUE (processor->addSamplesAsInstrument (paths, {0.5f, 0.5f}));
    const auto group = groupsOf (plugin).at (0);
    // With the loose pad gone, the first 128 samples fit and the other 72 are left out.
    EXPECT_EQ (childrenOfType (group, TF::PAD).size(), 128u);
    EXPECT_EQ (klom_test::kitIn (group).getNumChildren(), 128);
    EXPECT_EQ (klom_test::soundSourceIn (group)[TF::type].toString(), "samples");
}

TEST_F (NewInstruments, FiveFilesDroppedOnAnInstrument)
{
    // An instrument whose one pad plays a note the kit will not reach.
    const juce::String id = "inst_1";
    auto group = klom_test::GroupBuilder (id, 1).pad (1, 0, {120}).build();
    plugin.appendChild (group, nullptr);
    processor->undoManager.clearUndoHistory();
    // Set to a real position so that the -1 below shows the import has cleared it.
    processor->pendingPadStackIndex = 0;

    const auto paths = samples ("drop", {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"});
    ASSERT_TRUE (processor->addSamplesToInstrument (id, paths, {0.5f, 0.4f}));
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Import samples");
    EXPECT_EQ (processor->pendingPadStackIndex, -1);

    const auto kit = klom_test::kitIn (group);
    ASSERT_EQ (kit.getNumChildren(), 5);
    EXPECT_EQ (kit.getChild (3)[S::samplePath].toString(), paths[3]);
    EXPECT_EQ (kit.getChild (3)[S::name].toString(), "d");

    // Three columns and two rows around the drop point; each pad plays its sound.
    const float xs[] = {0.32f, 0.5f, 0.68f, 0.32f, 0.5f};
    const float ys[] = {0.31f, 0.31f, 0.31f, 0.49f, 0.49f};
    auto pads = childrenOfType (group, TF::PAD);
    ASSERT_EQ (pads.size(), 6u); // the empty instrument's own pad and five more
    int checked = 0;
    // For each new sound, looks for a pad that both plays its note and sits in its cell. The old
    // pad plays note 120, which no new sound uses, so it cannot add to the count.
    for (int i = 0; i < 5; ++i)
        for (const auto& pad : pads)
            if ((int)pad.getChildWithName (TF::TOUCH).getChild (0)[TF::note] == (int)kit.getChild (i)[S::minNote] &&
                std::abs (centreOf (pad).x - xs[i]) < 1.0e-5f && std::abs (centreOf (pad).y - ys[i]) < 1.0e-5f)
                ++checked;
    EXPECT_EQ (checked, 5);

    // The new pads took the stacking positions 0 to 4, under the first pad.
    const auto stacked = klom::padsOf (group);
    // pads[0] is the pad the instrument had before the drop, and it has to stay last in the
    // stacking order.
    EXPECT_EQ (stacked.back()[TF::widgetId], pads[0][TF::widgetId]);

    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_EQ (kit.getNumChildren(), 0);
    EXPECT_EQ (childrenOfType (group, TF::PAD).size(), 1u);

    // Here the files are good and the instrument is unknown; the next call is the other way round.
    EXPECT_FALSE (processor->addSamplesToInstrument ("inst_9", paths, {}));
    EXPECT_FALSE (processor->addSamplesToInstrument (id, {"/nowhere/x.wav"}, {}));
}

TEST_F (NewInstruments, TenFilesOnANearlyFullKit)
{
    const struct
    {
        const char* what;
        bool secondTooLong;
        int sounds;
    } cases[] = {{"all short", false, 3}, {"the second too long", true, 3}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both cases share one fixture, so the tree and the messages of the first are cleared
        // before the second.
        plugin.removeAllChildren (nullptr);
        notices.clear();

        // An instrument whose kit ends at note 124.
        auto group = klom_test::GroupBuilder ("inst_1", 1).pad (1, 0, {0}).build();
        auto kit = klom_test::kitIn (group);
        // Notes 0 to 124 are 125 sounds, which leaves room for three more.
        for (int note = 0; note <= 124; ++note)
            kit.appendChild (klom_test::soundNode ("/x/s.wav", note, note + 1), nullptr);
        plugin.appendChild (group, nullptr);

        juce::StringArray names;
        for (int i = 0; i < 10; ++i)
            names.add ("f" + juce::String (i) + ".wav");
        auto paths = samples ("ten", names);
        // Puts the overlong file in the place of f1, the second of the ten.
        if (c.secondTooLong)
            paths.set (1, longSample ("Long Take.wav"));

        EXPECT_TRUE (processor->addSamplesToInstrument ("inst_1", paths, {0.5f, 0.5f}));
        EXPECT_EQ (kit.getNumChildren(), 128);
        EXPECT_EQ (childrenOfType (group, TF::PAD).size(), 1u + 3u);

        juce::StringArray added;
        // The added sounds follow the 125 old ones, so they sit at positions 125 to 127.
        for (int i = 125; i < 128; ++i)
            added.add (kit.getChild (i)[S::name].toString());
        // A file that is too long takes up no place, so f3 moves up and three sounds are added in
        // either case.
        EXPECT_EQ (added.joinIntoString (","), c.secondTooLong ? "f0,f2,f3" : "f0,f1,f2");

        juce::StringArray expected;
        if (c.secondTooLong)
            expected.add ("Long Take is longer than 5 minutes: not loaded");
        // The total stays 10 even when one file was refused for its length, and that refusal is
        // reported first.
        expected.add ("Added 3 of 10 samples: the instrument's kit is full (128 sounds)");
        EXPECT_EQ (notices, expected);
    }
}
