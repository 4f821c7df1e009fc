/*
 * Tests edits to an instrument's sounds and pads: choke lists, deleting a sound with all that
 * refers to it, the rows that show which pad plays what, and the wrapper editPadGestures. KitMap
 * builds one instrument inside a fresh processor and hands out its pads and sounds by id. Tests
 * call build first, change the tree directly or through the processor, and compare the result.
 * Where undo matters, the whole tree is compared as normalised text before the edit and after
 * undoing it.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/model/kit/SoundDeletion.h"
#include "plugin/model/macros/Macros.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

#include <functional>
#include <limits>
#include <map>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
namespace K = klom::IDs;
namespace pge = klom::pad_gesture_edit;
using klom_test::InstanceRoots;

/** One instrument "inst_1" in the own `PLUGIN` of a fresh instance: sounds
    1..n on notes 0..n-1, pads as given. */
struct KitMap
{
    // Comes before the processor so that it is still there when the processor is destroyed.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree plugin, group, source, kit;
    juce::UndoManager* undo = nullptr;

    // Has to be called before the other members are used, as the trees are invalid and undo is
    // null until then.
    void build (const klom_test::GroupBuilder& builder)
    {
        ASSERT_NE (processor, nullptr);
        undo = &processor->undoManager;
        plugin = klom_test::ownPlugin (*processor);
        group = builder.build();
        plugin.appendChild (group, nullptr);
        source = klom_test::soundSourceIn (group);
        kit = klom_test::kitIn (group);
        // Drops the steps of the setup, so that undoing in a test can go back no further than the
        // built map.
        undo->clearUndoHistory();
    }

    // Returns an invalid tree when no pad of the group has this id; reading a property from that
    // gives an empty value.
    juce::ValueTree pad (int widgetId) const
    {
        for (const auto& child : group)
            if (child.hasType (TF::PAD) && (int)child[TF::widgetId] == widgetId)
                return child;

        return {};
    }

    juce::ValueTree sound (int soundId) const { return klom::kit_edit::findSoundById (source, soundId); }

    // Gives an empty text for an unknown sound as well as for one without the property, so tests
    // that care about the difference ask hasProperty.
    juce::String cutsOf (int soundId) const { return sound (soundId)[S::cuts].toString(); }

    std::vector<int> soundIds() const
    {
        std::vector<int> ids;

        for (const auto& s : kit)
            ids.push_back ((int)s[S::soundId]);

        return ids;
    }

    /** Adds a new sound to the pad's Touch as a new layer, through the wrapper. */
    int addLayerWithNewSound (int widgetId)
    {
        // Keeps the value -1 if the edit is never run.
        int added = -1;
        processor->editPadGestures ("inst_1", "Add a layer to Touch",
                                    [&]
                                    {
                                        const auto sound = klom::kit_edit::addSound (kit, undo);
                                        added = (int)sound[S::soundId];
                                        // The layer refers to the sound by its note and not by its
                                        // id, so the note chosen by addSound is passed on.
                                        pge::addLayerNote (pad (widgetId), 0, (int)sound[S::minNote], undo);
                                    });
        return added;
    }
};

/** The tree as XML without the loader's `silent` marks, which are written
    outside the undo history, and with each node's properties sorted by name
    (an undo may restore them in another order). */
juce::String modelText (const juce::ValueTree& tree)
{
    // Works on a deep copy, so the tree under test keeps its marks and its property order.
    auto copy = tree.createCopy();
    // Held in a std::function so that it can call itself. The node is taken by value, but a
    // ValueTree is a handle to shared data, so the changes still reach the copy.
    std::function<void (juce::ValueTree)> strip = [&] (juce::ValueTree node)
    {
        node.removeProperty (TF::silent, nullptr);
        // The map keeps its keys sorted. Removing the properties and writing them back from it
        // puts them in the order of their names.
        std::map<juce::String, juce::var> sorted;

        for (int i = 0; i < node.getNumProperties(); ++i)
            sorted[node.getPropertyName (i).toString()] = node[node.getPropertyName (i)];

        node.removeAllProperties (nullptr);

        for (const auto& [name, value] : sorted)
            node.setProperty (juce::Identifier (name), value, nullptr);

        for (auto child : node)
            strip (child);
    };
    strip (copy);
    return copy.toXmlString();
}

// The paths lead to no real file, which is enough here because the tests look at the tree and not
// at audio.
klom_test::GroupBuilder soundsOnNotes (int count)
{
    klom_test::GroupBuilder builder ("inst_1");

    for (int note = 0; note < count; ++note)
        builder.sound ("/nowhere/s" + juce::String (note) + ".wav", note);

    return builder;
}
} // namespace

//==============================================================================
TEST (ChokeLists, SetCutsAddsOnceRemovesFirstAndDropsAnEmptyList)
{
    KitMap map;
    map.build (soundsOnNotes (3));

    struct Step
    {
        int cutter, target;
        bool on;
        const char* expected; // cuts of sound 1 afterwards; nullptr: no property
    };

    // The steps build on one another, so their order matters. Adding 2 twice gives "2" once, and 3
    // is put after it. The unknown sound 9 changes nothing as target or as cutter. Removing what
    // is not there does nothing, and taking out the last entry removes the property too.
    const Step steps[] = {
        {1, 2, true, "2"},  {1, 2, true, "2"},  {1, 3, true, "2,3"},    {1, 9, true, "2,3"},    {9, 1, true, "2,3"},
        {1, 2, false, "3"}, {1, 2, false, "3"}, {1, 3, false, nullptr}, {1, 3, false, nullptr},
    };

    for (const auto& step : steps)
    {
        klom::cuts::setCuts (map.kit, step.cutter, step.target, step.on, map.undo);

        if (step.expected == nullptr)
            EXPECT_FALSE (map.sound (1).hasProperty (S::cuts)) << step.cutter << "->" << step.target;
        else
            EXPECT_EQ (map.cutsOf (1), step.expected) << step.cutter << "->" << step.target;
    }

    // Naming a cutter that does not exist must not create it.
    EXPECT_FALSE (map.sound (9).isValid());
}

TEST (ChokeLists, AllCutNeedsEveryPairAndPairsKeepTheirOrder)
{
    KitMap map;
    map.build (soundsOnNotes (4));
    // Written straight into the tree: 1 cuts 3 and 4, 2 cuts 3, and 3 cuts 1 and 2.
    map.sound (1).setProperty (S::cuts, "3,4", nullptr);
    map.sound (2).setProperty (S::cuts, "3", nullptr);
    map.sound (3).setProperty (S::cuts, "1,2", nullptr);

    using klom::cuts::allCut;
    // A sound is never paired with itself, so {1} against {1} leaves nothing to check, and that
    // counts as false.
    EXPECT_FALSE (allCut (map.kit, {1}, {1})) << "no pair at all";
    // The pair 1 and 1 is left out, and 1 does cut 3.
    EXPECT_TRUE (allCut (map.kit, {1}, {1, 3}));
    EXPECT_TRUE (allCut (map.kit, {1, 2}, {3}));
    EXPECT_FALSE (allCut (map.kit, {1, 2}, {3, 4})) << "2 lacks 4";
    EXPECT_FALSE (allCut (map.kit, {9}, {3})) << "a missing cutter cuts nothing";
    EXPECT_TRUE (allCut (map.kit, {3}, {1, 2}));

    // Cutters form the outer order and targets the inner one; 2 with 2 and 3 with 3 are dropped.
    const std::vector<std::pair<int, int>> expected{{1, 2}, {1, 3}, {2, 3}, {3, 2}};
    EXPECT_EQ (klom::cuts::pairsBetween ({1, 2, 3}, {2, 3}), expected);
    EXPECT_TRUE (klom::cuts::pairsBetween ({5}, {5}).empty());
}

TEST (ChokeLists, DeletingASoundTakesEverythingThatNamesItAndOneUndoBringsItBack)
{
    KitMap map;
    auto builder = soundsOnNotes (4);
    builder.pad (1, 0, {0}).pad (2, 0, {1}).pad (3, 0, {2}).pad (4, 0, {3});
    map.build (builder);

    namespace M = klom::macros;
    // Macro 1 controls sounds 2 and 1, macro 8 sound 2 alone, and macro 3 sound 3. Deleting sound
    // 2 should thus leave one mapping in macro 1, none in macro 8 and macro 3 as it was.
    ASSERT_TRUE (M::mapParameter (map.source, 1, {2, "gainAttack"}, nullptr).isValid());
    ASSERT_TRUE (M::mapParameter (map.source, 1, {1, "gainDecay"}, nullptr).isValid());
    ASSERT_TRUE (M::mapParameter (map.source, 8, {2, "gainDecay"}, nullptr).isValid());
    ASSERT_TRUE (M::mapParameter (map.source, 3, {3, "gainAttack"}, nullptr).isValid());
    // A parameter text that does not parse is never taken for sound 2.
    M::findMacro (map.source, 3).appendChild (juce::ValueTree (K::MAPPING, {{K::parameter, "2x/gainAttack"}}), nullptr);

    // Names the macros after their mappings, so that a change in the mappings has to show in the
    // names.
    for (const int n : {1, 3, 8})
        M::autoName (map.source, n, nullptr);

    const auto nameOf1 = M::findMacro (map.source, 1)[K::name].toString();
    ASSERT_TRUE (M::findMacro (map.source, 8).hasProperty (K::name));

    juce::ValueTree kits (K::KITS);
    for (const auto& name : {"A", "B"})
    {
        juce::ValueTree preset (K::KIT_PRESET, {{TF::name, name}});

        // Sound 2 is listed on both sides of sound 1, so removing just the first match, or
        // skipping one as the positions shift, would be noticed.
        for (const int id : {2, 1, 2})
            preset.appendChild (juce::ValueTree (K::KIT_SAMPLE, {{S::soundId, id}}), nullptr);

        kits.appendChild (preset, nullptr);
    }
    map.source.appendChild (kits, nullptr);

    map.sound (1).setProperty (S::cuts, "2,3", nullptr);
    map.sound (3).setProperty (S::cuts, "2", nullptr);

    // Taken after all the setup, which passed no undo manager, so one undo of the deletion has to
    // lead back to exactly this text.
    const auto before = modelText (map.plugin);
    map.processor->runEditTransaction ("Delete sound", [&]
                                       { klom::kit_edit::deleteSound (map.kit, map.sound (2), map.group, map.undo); });

    // Ids are not renumbered: 3 and 4 keep theirs although their notes move.
    EXPECT_EQ (map.soundIds(), (std::vector<int>{1, 3, 4}));
    // The pad's only layer went; its gesture node stays.
    const auto touch2 = map.pad (2).getChildWithName (TF::TOUCH);
    EXPECT_TRUE (touch2.isValid());
    EXPECT_EQ (touch2.getNumChildren(), 0);
    // Packed: sounds 3 and 4 moved down one note, and their pads with them.
    EXPECT_EQ ((int)map.sound (3)[S::minNote], 1);
    EXPECT_EQ ((int)map.sound (4)[S::minNote], 2);
    EXPECT_EQ (pge::gestureNotes (map.pad (3), 0), std::vector<int>{1});
    EXPECT_EQ (pge::gestureNotes (map.pad (4), 0), std::vector<int>{2});
    EXPECT_EQ (pge::gestureNotes (map.pad (1), 0), std::vector<int>{0});

    EXPECT_EQ (M::mappingsOf (map.source, 1).size(), 1u);
    EXPECT_TRUE (M::mappingsOf (map.source, 8).empty());
    // A macro that has lost its last mapping loses its automatic name as well, while macro 1 gets
    // a new one.
    EXPECT_FALSE (M::findMacro (map.source, 8).hasProperty (K::name));
    EXPECT_NE (M::findMacro (map.source, 1)[K::name].toString(), nameOf1);
    EXPECT_EQ (M::mappingsOf (map.source, 3).size(), 2u);

    for (const auto& preset : map.source.getChildWithName (K::KITS))
    {
        ASSERT_EQ (preset.getNumChildren(), 1);
        EXPECT_EQ ((int)preset.getChild (0)[S::soundId], 1);
    }

    // Sound 1 had "2,3" and keeps "3". Sound 3 had just "2", so its property goes instead of
    // staying empty.
    EXPECT_EQ (map.cutsOf (1), "3");
    EXPECT_FALSE (map.sound (3).hasProperty (S::cuts));

    map.undo->undo();
    EXPECT_EQ (modelText (map.plugin), before);
}

TEST (ChokeLists, DeletingASoundWhoseNotesAnotherCoversKeepsThePadNotes)
{
    KitMap map;
    klom_test::GroupBuilder builder ("inst_1");
    builder.sound ("/nowhere/wide.wav", 4).sound ("/nowhere/narrow.wav", 5).pad (1, 0, {5}).pad (2, 1, {4});
    map.build (builder);
    // Sound 1 now covers notes 4 to 6, including note 5 on which pad 1 plays sound 2.
    map.sound (1).setProperty (S::maxNote, 6, nullptr);
    // A range from a peer's map far outside MIDI must not stall the walk.
    map.sound (2).setProperty (S::maxNote, std::numeric_limits<int>::max(), nullptr);

    klom::kit_edit::deleteSound (map.kit, map.sound (2), map.group, map.undo);
    EXPECT_EQ (map.soundIds(), std::vector<int>{1});
    // Note 5 still has a sound after the deletion, so the pad's layer stays. Just the number of
    // layers is checked here, not the note.
    EXPECT_EQ (pge::gestureNotes (map.pad (1), 0).size(), 1u);

    // A sound outside the kit is ignored.
    const auto outsider = klom_test::soundNode ("/nowhere/x.wav", 7, 7);
    const auto kitBefore = map.kit.toXmlString();
    klom::kit_edit::deleteSound (map.kit, outsider, map.group, map.undo);
    EXPECT_EQ (map.kit.toXmlString(), kitBefore);

    // A mapping without a parent changes nothing.
    klom::macros::unmapParameter (juce::ValueTree (K::MAPPING), map.undo);
}

//==============================================================================
TEST (PadGestureEdits, PadRowsAndLabels)
{
    KitMap map;
    auto builder = soundsOnNotes (4);
    // Pad 1 layers notes 0 and 1, pad 2 plays note 9, on which there is no sound, and pad 3 uses
    // two gestures, 0 and 6, that share note 2.
    builder.pad (1, 0, {0, 1}).pad (2, 0, {9}).pad (3, 0, {2}).pad (3, 6, {2, 3});
    map.build (builder);
    map.pad (3).setProperty (K::padName, "  Kick ", nullptr);
    // A second sound on note 2 plays with the first.
    map.kit.appendChild (klom_test::soundNode ("/nowhere/twin.wav", 2, 5), nullptr);

    const auto rows = klom::cuts::padRows (map.group, map.kit);
    // Pad 2 gets no row because it plays no sound, but the pad after it keeps the number 3.
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].number, 1);
    EXPECT_EQ (rows[0].label, "PAD 1");
    EXPECT_EQ (rows[0].soundIds, (std::vector<int>{1, 2}));
    EXPECT_EQ (rows[1].number, 3);
    EXPECT_EQ (rows[1].widgetId, 3);
    // The bytes are the UTF-8 form of the middle dot. The blanks around the name are trimmed.
    EXPECT_EQ (rows[1].label, juce::String (juce::CharPointer_UTF8 ("3 \xc2\xb7 Kick")));
    ASSERT_EQ (rows[1].gestures.size(), 2u);
    EXPECT_EQ (rows[1].gestures[0].gesture, 0);
    EXPECT_EQ (rows[1].gestures[0].soundIds, (std::vector<int>{3, 5}));
    EXPECT_EQ (rows[1].gestures[1].gesture, 6);
    // Note 2 gives sounds 3 and 5, then note 3 gives sound 4: the order follows the layers, and
    // within a note the kit.
    EXPECT_EQ (rows[1].gestures[1].soundIds, (std::vector<int>{3, 5, 4}));
    // The pad's own list joins those of its gestures without repeating a sound.
    EXPECT_EQ (rows[1].soundIds, (std::vector<int>{3, 5, 4}));

    // A pad can have a number without a name, a name without a number, or neither.
    const std::pair<juce::ValueTree, const char*> labels[] = {
        {map.pad (2), "PAD 2"},
        {juce::ValueTree (TF::PAD, {{K::padName, " Snare "}}), "Snare"},
        {juce::ValueTree (TF::PAD), ""},
    };

    for (const auto& [pad, label] : labels)
        EXPECT_EQ (klom::cuts::padLabel (pad), label);

    EXPECT_EQ (klom::padNumber (map.pad (3)), 3);
    EXPECT_EQ (klom::padNumber (juce::ValueTree (TF::PAD)), 0);
}

TEST (PadGestureEdits, SoundsNoPadPlaysGoInTheSameUndoStep)
{
    KitMap map;
    auto builder = soundsOnNotes (4);
    builder.pad (1, 0, {0}).pad (2, 0, {1}).pad (3, 0, {1});
    map.build (builder);
    // Sound 4 (note 3) is played by the host's MIDI only.
    const auto before = modelText (map.plugin);

    // Pads 2 and 3 shared sound 2; the wrapper splits it first.
    map.processor->editPadGestures ("inst_1", "Tidy", {});
    EXPECT_EQ (map.soundIds().size(), 5u);
    EXPECT_EQ (map.undo->getUndoDescription(), "Tidy");

    // Pad 1 drops its only sound: it goes; pad 3's copy stays with pad 3.
    map.processor->editPadGestures ("inst_1", "Remove a sound from Touch",
                                    [&] { pge::removeLayerNote (map.pad (1), 0, 0, map.undo); });
    EXPECT_FALSE (map.sound (1).isValid());
    EXPECT_TRUE (map.sound (2).isValid());
    EXPECT_TRUE (map.sound (5).isValid()) << "pad 3's own copy";
    EXPECT_TRUE (map.sound (3).isValid()) << "a sound no pad played before is never deleted";
    EXPECT_TRUE (map.sound (4).isValid());
    EXPECT_EQ (map.undo->getUndoDescription(), "Remove a sound from Touch");

    // Pad 2 drops its sound while pad 3 still plays its copy: only sound 2 goes.
    map.processor->editPadGestures ("inst_1", "Clear Touch",
                                    [&] { pge::removeLayerNote (map.pad (2), 0, 0, map.undo); });
    EXPECT_FALSE (map.sound (2).isValid());
    EXPECT_TRUE (map.sound (5).isValid());
    // Pad 3 is the only one left that plays a sound.
    EXPECT_EQ (klom::cuts::padRows (map.group, map.kit).size(), 1u);

    // One undo each for the clearing, the removal and the tidying, which also brings back the
    // deleted sounds and the shared note.
    map.undo->undo();
    map.undo->undo();
    map.undo->undo();
    EXPECT_EQ (modelText (map.plugin), before);
}

TEST (PadGestureEdits, ChokesReachTheSoundsAPadGains)
{
    struct Case
    {
        const char* name;
        std::map<int, const char*> cutsBefore;        // soundId -> cuts
        std::map<int, std::vector<int>> expectedCuts; // soundId -> sorted cuts afterwards (new sound: 0)
    };

    // Pad 1 plays sound 1 (and 2 in the two-sound cases), pad 2 sound 3, pad 3 sound 4.
    const Case cases[] = {
        {"pad 2 chokes all of pad 1", {{3, "1"}}, {{3, {0, 1}}, {0, {}}}},
        {"pad 1 chokes all of pad 3", {{1, "4"}}, {{1, {4}}, {0, {4}}}},
        {"no chokes", {}, {{0, {}}, {1, {}}}},
    };

    for (const auto& c : cases)
    {
        KitMap map;
        auto builder = soundsOnNotes (4);
        builder.pad (1, 0, {0}).pad (2, 0, {2}).pad (3, 0, {3});
        map.build (builder);
        // Taken straight out of the tree and not through deleteSound, so the notes of sounds 3 and
        // 4 do not move and their pads still match.
        map.kit.removeChild (map.sound (2), nullptr);

        for (const auto& [id, cuts] : c.cutsBefore)
            map.sound (id).setProperty (S::cuts, cuts, nullptr);

        const auto added = map.addLayerWithNewSound (1);
        ASSERT_TRUE (map.sound (added).isValid()) << c.name;

        for (const auto& [id, expected] : c.expectedCuts)
        {
            // Sorted because this test is about which sounds are in the list and not about their
            // order.
            auto list = klom::cuts::parseList (map.cutsOf (id == 0 ? added : id));
            std::sort (list.begin(), list.end());
            auto want = expected;
            // Puts the real id in the place of 0 and sorts again, as its place may change: with a
            // new id of 5, {0, 1} becomes {5, 1} and then {1, 5}.
            std::replace (want.begin(), want.end(), 0, added);
            std::sort (want.begin(), want.end());
            EXPECT_EQ (list, want) << c.name << ", sound " << (id == 0 ? added : id);
        }
    }

    // A pad whose two sounds choke each other: the third joins both ways.
    {
        KitMap map;
        auto builder = soundsOnNotes (2);
        builder.pad (1, 0, {0, 1});
        map.build (builder);
        map.sound (1).setProperty (S::cuts, "2", nullptr);
        map.sound (2).setProperty (S::cuts, "1", nullptr);
        // Called directly and not through the wrapper, which would delete sound 2 as soon as no
        // pad played it.
        pge::removeLayerNote (map.pad (1), 0, 1, nullptr);
        // Two layers at most: the pad keeps sound 1 on Touch and sound 2 on Left Edge.
        map.pad (1).appendChild (juce::ValueTree (TF::LEFT, {{TF::pipelineId, 4000}, {TF::note, 120}}), nullptr);
        // The layer on note 1 plays sound 2, so the pad has both sounds again, now on two
        // gestures.
        map.pad (1).getChildWithName (TF::LEFT).appendChild (pge::makeNoteNode (1), nullptr);

        const auto added = map.addLayerWithNewSound (1);
        // The new id goes to the end of the existing lists, and the new sound cuts both old ones
        // in return.
        EXPECT_EQ (map.cutsOf (1), "2," + juce::String (added));
        EXPECT_EQ (map.cutsOf (2), "1," + juce::String (added));
        EXPECT_EQ (map.cutsOf (added), "1,2");
    }

    // A pad with one old sound gains no inner chokes.
    {
        KitMap map;
        auto builder = soundsOnNotes (1);
        builder.pad (1, 0, {0});
        map.build (builder);
        // A single sound forms no pair with itself, so there is no mutual choke for the new one to
        // join.
        const auto added = map.addLayerWithNewSound (1);
        EXPECT_FALSE (map.sound (1).hasProperty (S::cuts));
        EXPECT_FALSE (map.sound (added).hasProperty (S::cuts));
    }
}

TEST (PadGestureEdits, AnUnknownInstrumentStillRunsTheEditInItsTransaction)
{
    KitMap map;
    auto builder = soundsOnNotes (2);
    builder.pad (1, 0, {0});
    map.build (builder);
    // With no instrument to look at, the wrapper must not split or delete sounds in the real kit
    // either.
    const auto kitBefore = map.kit.toXmlString();
    bool ran = false;

    map.processor->editPadGestures ("inst_404", "Rename",
                                    [&]
                                    {
                                        ran = true;
                                        map.pad (1).setProperty (K::padName, "Tom", map.undo);
                                    });

    EXPECT_TRUE (ran);
    EXPECT_EQ (map.undo->getUndoDescription(), "Rename");
    EXPECT_EQ (map.kit.toXmlString(), kitBefore);
    // The rename passed the undo manager, so it can be undone like an edit of a known instrument.
    map.undo->undo();
    EXPECT_FALSE (map.pad (1).hasProperty (K::padName));
}
