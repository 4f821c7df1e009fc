/*
 * Tests how the processor adds, duplicates, deletes and restacks pads in the plugin's ValueTree.
 * Helpers build small trees of groups, pads and sounds; a test attaches them to the tree the
 * processor works on, calls the processor and reads the result back from the same nodes. A
 * ValueTree is a handle to a shared node, so one kept in a local variable shows later changes and
 * outlives its removal from the parent. The helpers edit with a null undo manager, which keeps the
 * setup out of the undo history. Messages to the user are collected through a hook and compared as
 * text.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/macros/Macros.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom_test::InstanceRoots;

// The same note becomes both the touch's gesture note and the note of its single layer, so tests
// that need them to differ edit the tree afterwards. Without a zOrder argument the property is
// absent rather than 0, which some cases rely on.
juce::ValueTree makePad (int widgetId, float x, float y, int note, std::optional<int> zOrder = std::nullopt)
{
    juce::ValueTree pad (TF::PAD,
                         {{TF::widgetId, widgetId}, {TF::x, x}, {TF::y, y}, {TF::width, 0.15}, {TF::height, 0.15}});
    if (zOrder)
        pad.setProperty (TF::zOrder, *zOrder, nullptr);
    juce::ValueTree touch (TF::TOUCH, {{TF::pipelineId, 500 + widgetId}, {TF::note, note}});
    touch.appendChild (juce::ValueTree (TF::NOTE, {{TF::note, note}, {TF::velocity, 100}}), nullptr);
    pad.appendChild (touch, nullptr);
    return pad;
}

// The sound covers exactly one key: lowest, highest and root note are all the given note.
juce::ValueTree makeSound (int soundId, int note)
{
    return juce::ValueTree (S::SOUND, {{S::soundId, soundId},
                                       {S::name, "S" + juce::String (soundId)},
                                       {S::minNote, note},
                                       {S::maxNote, note},
                                       {S::playbackRootNote, note}});
}

/** GROUP {groupId} > pads, PIPELINE > SOUND_SOURCE {id} > KIT with sounds on the given notes. */
juce::ValueTree makeGroup (const juce::String& id, int groupId, std::vector<juce::ValueTree> pads,
                           std::vector<int> soundNotes = {})
{
    juce::ValueTree group (TF::GROUP, {{TF::groupId, groupId}});
    for (auto& pad : pads)
        group.appendChild (pad, nullptr);
    juce::ValueTree pipeline (TF::PIPELINE, {{TF::pipelineId, 900 + groupId}});
    // This colour is what AddingPads expects to find on a new pad, so the two literals must change
    // together.
    juce::ValueTree source (TF::SOUND_SOURCE, {{TF::id, id}, {klom::IDs::color, "ffff0000"}});
    juce::ValueTree kit (S::KIT);
    // Sound ids count from 1 in list order, whatever the notes are: notes {0, 1, 2} give ids 1, 2,
    // 3.
    int soundId = 0;
    for (const int note : soundNotes)
        kit.appendChild (makeSound (++soundId, note), nullptr);
    // The kit is attached even when it holds no sounds.
    source.appendChild (kit, nullptr);
    pipeline.appendChild (source, nullptr);
    group.appendChild (pipeline, nullptr);
    return group;
}

/** A loose pad of the element whose gestures hold the notes (one gesture per note, cycling). */
void useNotes (juce::ValueTree plugin, std::initializer_list<int> notes, int widgetId = 9000)
{
    juce::ValueTree pad (TF::PAD, {{TF::widgetId, widgetId}});
    for (const int note : notes)
        pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, note}}), nullptr);
    plugin.appendChild (pad, nullptr);
}

// Both ends are included, so 4 to 127 adds 124 gestures.
void useNoteRange (juce::ValueTree plugin, int from, int to)
{
    // One pad holding them all: the map changes once.
    juce::ValueTree pad (TF::PAD, {{TF::widgetId, 9000}});
    for (int n = from; n <= to; ++n)
        pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, n}}), nullptr);
    plugin.appendChild (pad, nullptr);
}

// Looks at direct children only, so pass the group for a pad inside one. With no match it returns
// an invalid tree, whose properties read as empty or 0; check isValid() where that could pass for
// a real value.
juce::ValueTree padById (const juce::ValueTree& parent, int widgetId)
{
    for (const auto& child : parent)
        if (child.hasType (TF::PAD) && (int)child[TF::widgetId] == widgetId)
            return child;
    return {};
}

struct Pads : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure here ends SetUp before the pointer is dereferenced, and GoogleTest then
        // skips the test body.
        ASSERT_NE (processor, nullptr);
        plugin = klom_test::ownPlugin (*processor);
        processor->userMessageHook = [this] (const juce::String& text) { notices.add (text); };
    }

    // Returns the handle it was given, so the caller can go on reading the group once it is part
    // of the plugin's tree.
    juce::ValueTree add (juce::ValueTree group)
    {
        plugin.appendChild (group, nullptr);
        return group;
    }

    // Declared before the processor, so it is constructed first and destroyed after it.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree plugin;
    juce::StringArray notices;
};
} // namespace

TEST_F (Pads, AddingPads)
{
    const struct
    {
        const char* what;
        std::function<void (juce::ValueTree plugin)> setUp;
        // Where the pad's middle should go; when empty, the processor picks the place itself.
        std::optional<klom::instrument_file::Vec2> centre;
        // Note for the new pad's layer; when empty, the layer is expected to take the gesture
        // note.
        std::optional<int> soundNote;
        // Stack position requested in advance for the next pad; -1 stands for no request.
        int pending;
        // From here on the fields are expected results; x and y are the top left corner.
        int widget;
        float x, y;
        int zOrder, gestureNote, soundNoteOut;
    } cases[] = {
        {"first pad",
         [] (auto p) { p.appendChild (makeGroup ("inst_1", 7, {}), nullptr); },
         {},
         {},
         -1,
         0,
         0.4f,
         0.4f,
         0,
         0,
         0},
        {"widget 0 held by another widget and group 1",
         [] (auto p)
         {
             // The text widget holds 0 and the group holds 1, so the pad must get 2: widget and
             // group ids share one range of numbers.
             p.appendChild (makeGroup ("inst_1", 1, {}), nullptr);
             p.appendChild (juce::ValueTree (TF::TEXT_WIDGET, {{TF::widgetId, 0}}), nullptr);
         },
         {},
         {},
         -1,
         2,
         0.4f,
         0.4f,
         0,
         0,
         0},
        {"beside the rightmost pad, top-aligned",
         [] (auto p) {
             // The new x is the rightmost pad's 0.55 plus its width 0.15 plus a gap of 0.03, which
             // makes 0.73; y is that pad's 0.2, not the 0.5 of the other one. Neither pad has a
             // z-order, which counts as 0, so the new pad gets 1. Notes 0 and 1 are in use, so it
             // takes 2.
             p.appendChild (makeGroup ("inst_1", 9, {makePad (0, 0.1f, 0.5f, 0), makePad (1, 0.55f, 0.2f, 1)}),
                            nullptr);
         },
         {},
         {},
         -1,
         2,
         0.73f,
         0.2f,
         1,
         2,
         2},
        {"widget ids 0..4 and a group holding 5",
         [] (auto p)
         {
             std::vector<juce::ValueTree> pads;
             // These pads use notes 10 to 14, which leaves 0 as the lowest free gesture note. They
             // all have z-order 0, so the new pad goes to 1. The given centre wins over a place
             // beside them: 0.5 less half of 0.15 is 0.425.
             for (int i = 0; i < 5; ++i)
                 pads.push_back (makePad (i, 0.0f, 0.0f, 10 + i, 0));
             p.appendChild (makeGroup ("inst_1", 100, pads), nullptr);
             p.appendChild (makeGroup ("inst_2", 5, {}), nullptr);
         },
         klom::instrument_file::Vec2{0.5f, 0.5f},
         {},
         -1,
         6,
         0.425f,
         0.425f,
         1,
         0,
         0},
        {"gesture notes 0, 1 and 3 in use; a sound note given",
         [] (auto p)
         {
             p.appendChild (makeGroup ("inst_1", 100, {}), nullptr);
             // The gap at 2 is filled before anything above 3. The sound note 64 goes to the layer
             // only and leaves the gesture note alone. The centre (0.2, 0.3) less 0.075 gives the
             // corner (0.125, 0.225).
             useNotes (p, {0, 1, 3});
         },
         klom::instrument_file::Vec2{0.2f, 0.3f}, 64, -1, 0, 0.125f, 0.225f, 0, 2, 64},
        {"pending 10 with three pads",
         [] (auto p)
         {
             // Position 10 lies beyond the stack of three, so the pad lands on top with z-order 3
             // and no gap in the numbers.
             p.appendChild (
                 makeGroup ("inst_1", 100, {makePad (0, 0, 0, 0, 0), makePad (1, 0, 0, 1, 1), makePad (2, 0, 0, 2, 2)}),
                 nullptr);
         },
         {},
         {},
         10,
         3,
         0.18f,
         0.0f,
         3,
         3,
         3},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one processor, so the tree, the pending position and the undo history
        // are reset before each of them.
        plugin.removeAllChildren (nullptr);
        c.setUp (plugin);
        processor->pendingPadStackIndex = c.pending;
        processor->undoManager.clearUndoHistory();

        const int widget = processor->addPad ("inst_1", c.centre, c.soundNote);
        EXPECT_EQ (widget, c.widget);
        // The request is used up by one call, so a later pad isn't placed by it.
        EXPECT_EQ (processor->pendingPadStackIndex, -1);
        EXPECT_EQ (processor->undoManager.getUndoDescription(), "Add pad");

        const auto pad = padById (klom::groupOfInstrument (plugin, "inst_1"), widget);
        ASSERT_TRUE (pad.isValid());
        EXPECT_FLOAT_EQ ((float)pad[TF::x], c.x);
        EXPECT_FLOAT_EQ ((float)pad[TF::y], c.y);
        EXPECT_FLOAT_EQ ((float)pad[TF::width], 0.15f);
        EXPECT_FLOAT_EQ ((float)pad[TF::height], 0.15f);
        EXPECT_EQ (pad[TF::colour].toString(), "ffff0000");
        EXPECT_EQ ((int)pad[TF::zOrder], c.zOrder);
        const auto touch = pad.getChildWithName (TF::TOUCH);
        EXPECT_EQ ((int)touch[TF::note], c.gestureNote);
        // Only the presence of the id is checked, as its value isn't fixed by the cases.
        EXPECT_TRUE (touch.hasProperty (TF::pipelineId));
        EXPECT_EQ ((int)touch.getChild (0)[TF::note], c.soundNoteOut);
        EXPECT_EQ ((int)touch.getChild (0)[TF::velocity], 100);
        // Properties in the order of the pad's definition.
        EXPECT_EQ (pad.getPropertyName (0), TF::widgetId);
        EXPECT_EQ (pad.getPropertyName (6), TF::zOrder);
        EXPECT_EQ (pad.getPropertyName (5), TF::colour);

        // One undo step removes it again.
        processor->undoManager.beginNewTransaction();
        processor->undoManager.undo();
        // The handle keeps the removed node alive, so a missing parent shows that it left the
        // tree.
        EXPECT_FALSE (pad.getParent().isValid());
    }
}

TEST_F (Pads, PendingStackPositionRenumbersAndRefusalsChangeNothing)
{
    auto group =
        add (makeGroup ("inst_1", 100, {makePad (0, 0, 0, 0, 0), makePad (1, 0, 0, 1, 1), makePad (2, 0, 0, 2, 2)}));
    processor->pendingPadStackIndex = 1;
    const int widget = processor->addPad ("inst_1");
    EXPECT_EQ (processor->pendingPadStackIndex, -1);
    juce::StringArray z;
    // Read in order of widget id, not of stacking: the new pad takes 1, pad 0 below it stays, and
    // pads 1 and 2 move up to 2 and 3.
    for (const int w : {0, 1, 2, widget})
        z.add (padById (group, w)[TF::zOrder].toString());
    EXPECT_EQ (z.joinIntoString (","), "0,2,3,1");

    // All 128 notes taken: refused with the notice; nothing changes.
    useNoteRange (plugin, 4, 127);
    const auto before = plugin.toXmlString();
    EXPECT_EQ (processor->addPad ("inst_1"), -1);
    EXPECT_EQ (plugin.toXmlString(), before);
    EXPECT_EQ (notices, juce::StringArray ("Can't add a pad: all 128 gesture notes of this plugin are taken"));

    // An unknown instrument or pad is refused silently: the count below still holds just the
    // notice from the full note range.
    EXPECT_EQ (processor->addPad ("inst_9"), -1);
    EXPECT_EQ (processor->duplicatePad (4242), -1);
    EXPECT_FALSE (processor->deletePads (4242));
    EXPECT_EQ (notices.size(), 1);
}

TEST_F (Pads, DuplicatePositions)
{
    const struct
    {
        const char* what;
        std::vector<float> otherXs;
        // The copy starts at 0.1 + 0.15 + 0.03 = 0.28 and moves on in steps of 0.18 while a pad is
        // in the way. A pad at 0.46 begins exactly where the copy's margin ends (0.28 + 0.15 +
        // 0.03), so it doesn't block. One at 0.44 blocks both 0.28 and 0.46, which gives 0.64 and
        // not a place fitted tightly behind it.
        float expectedX;
    } cases[] = {
        {"no neighbour", {}, 0.28f},
        {"a pad at 0.28", {0.28f}, 0.46f},
        {"a pad clear of the copy's margin", {0.46f}, 0.28f},
        {"a pad inside the margin", {0.44f}, 0.64f},
        {"a pad far to the right", {0.9f}, 0.28f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin.removeAllChildren (nullptr);
        std::vector<juce::ValueTree> pads{makePad (0, 0.1f, 0.2f, 0)};
        int w = 1;
        for (const float x : c.otherXs)
            pads.push_back (makePad (w, x, 0.2f, w)), ++w;
        auto group = add (makeGroup ("inst_1", 100, pads));

        const int copy = processor->duplicatePad (0);
        ASSERT_GE (copy, 0);
        const auto pad = padById (group, copy);
        // A tolerance is used because the expected x is a sum of several float steps.
        EXPECT_NEAR ((float)pad[TF::x], c.expectedX, 1.0e-5f);
        EXPECT_FLOAT_EQ ((float)pad[TF::y], 0.2f);
    }
}

TEST_F (Pads, DuplicatingGivesNumbersAndSoundsOfItsOwn)
{
    // Layer 0 and 1 of the touch play sound 1 (note 0); the left edge plays sound 2 (note 1).
    auto source = makePad (0, 0.1f, 0.1f, 5, 0);
    source.getChildWithName (TF::TOUCH).setProperty (TF::ccx, 3, nullptr).setProperty (TF::ccy, 4, nullptr);
    source.getChildWithName (TF::TOUCH).appendChild (juce::ValueTree (TF::NOTE, {{TF::note, 0}}), nullptr);
    // makePad gave this layer note 5; setting it to 0 makes both layers play sound 1, while the
    // gesture note stays 5.
    source.getChildWithName (TF::TOUCH).getChild (0).setProperty (TF::note, 0, nullptr);
    source.appendChild (juce::ValueTree (TF::LEFT, {{TF::pipelineId, 700}, {TF::note, 6}}), nullptr);
    source.getChildWithName (TF::LEFT).appendChild (juce::ValueTree (TF::NOTE, {{TF::note, 1}}), nullptr);
    auto group = add (makeGroup ("inst_1", 100, {source, makePad (1, 0.6f, 0.6f, 7, 1)}, {0, 1, 2}));
    auto soundSource = klom_test::soundSourceIn (group);
    // One mapping on sound 1 and one on sound 2, so that each copied sound has a mapping to bring
    // along.
    klom::macros::mapParameter (soundSource, 1, {1, "gainDb"}, nullptr, 0.5f);
    klom::macros::mapParameter (soundSource, 2, {2, "pan"}, nullptr, -0.5f);

    // Controllers 1..118 taken except 2: the touch keeps ccx (2) and loses ccy.
    juce::ValueTree ccPad (TF::PAD, {{TF::widgetId, 50}});
    // Controllers 3 and 4 are skipped because the source's touch already holds them. That leaves 2
    // as the single free number from 1 to 119, enough for ccx but not for ccy.
    for (int cc = 1; cc <= 119; ++cc)
        if (cc != 2 && cc != 3 && cc != 4)
            ccPad.appendChild (juce::ValueTree (TF::TOP, {{TF::ccx, cc}}), nullptr);
    plugin.appendChild (ccPad, nullptr);

    processor->undoManager.clearUndoHistory();
    const auto before = plugin.toXmlString();
    const int copyId = processor->duplicatePad (0);
    // Widget ids 0, 1 and 50 and group id 100 are taken, so 2 is the lowest free id.
    ASSERT_EQ (copyId, 2);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Duplicate pad");

    const auto copy = padById (group, copyId);
    const auto touch = copy.getChildWithName (TF::TOUCH);
    const auto left = copy.getChildWithName (TF::LEFT);
    EXPECT_EQ ((int)touch[TF::ccx], 2);
    EXPECT_FALSE (touch.hasProperty (TF::ccy));
    EXPECT_EQ ((int)touch[TF::note], 0); // lowest free gesture notes
    EXPECT_EQ ((int)left[TF::note], 1);
    EXPECT_NE ((int)touch[TF::pipelineId], 500);
    EXPECT_NE ((int)left[TF::pipelineId], (int)touch[TF::pipelineId]);

    // The copy sits right above its source.
    EXPECT_EQ ((int)copy[TF::zOrder], 1);
    // Pad 1 was directly above the source at 1 and has to make room.
    EXPECT_EQ ((int)padById (group, 1)[TF::zOrder], 2);

    // One copy of sound 1 for both touch layers, one of sound 2 (the left edge comes first in
    // the copy's canonical order, so its sound is copied first); the kit is packed.
    const auto kit = klom_test::kitIn (group);
    ASSERT_EQ (kit.getNumChildren(), 5);
    juce::StringArray ids;
    for (const auto& sound : kit)
        ids.add (sound[S::soundId].toString() + "@" + sound[S::minNote].toString());
    // Each copy is placed right after its original and the notes are then numbered without gaps.
    // Sound 2 thus moves from note 1 to 2 and sound 3 from 2 to 4, with copy 5 on note 1 and copy
    // 4 on note 3.
    EXPECT_EQ (ids.joinIntoString (" "), "1@0 5@1 2@2 4@3 3@4");
    EXPECT_EQ ((int)touch.getChild (0)[TF::note], 1);
    EXPECT_EQ ((int)touch.getChild (1)[TF::note], 1);
    EXPECT_EQ ((int)left.getChild (0)[TF::note], 3);
    // The source keeps its sounds.
    EXPECT_EQ ((int)source.getChildWithName (TF::TOUCH).getChild (0)[TF::note], 0);
    // The source still plays sound 2, but that sound now sits on note 2, so the layer's note had
    // to follow it.
    EXPECT_EQ ((int)source.getChildWithName (TF::LEFT).getChild (0)[TF::note], 2);

    // Mappings copied once per sound.
    EXPECT_EQ (klom::macros::mappingsOf (soundSource, 1).size(), 2u);
    EXPECT_EQ (klom::macros::mappingsOf (soundSource, 1)[1][klom::IDs::parameter].toString(), "5/gainDb");
    EXPECT_EQ (klom::macros::mappingsOf (soundSource, 2)[1][klom::IDs::parameter].toString(), "4/pan");
    EXPECT_TRUE (notices.isEmpty());

    processor->undoManager.beginNewTransaction();
    processor->undoManager.undo();
    // A single undo must bring back the pad, the sounds, the renumbered notes, the stacking and
    // the mappings together.
    EXPECT_EQ (plugin.toXmlString(), before);
}

TEST_F (Pads, DuplicateRefusalsAndAFullKit)
{
    // A touch and a left edge with notes, 127 notes in use: refused, nothing changes.
    auto source = makePad (0, 0.1f, 0.1f, 0, 0);
    source.appendChild (juce::ValueTree (TF::LEFT, {{TF::note, 1}}), nullptr);
    std::vector<int> notes;
    for (int n = 0; n < 128; ++n)
        notes.push_back (n);
    auto group = add (makeGroup ("inst_1", 100, {source}, notes));
    // With gesture notes 0 and 1 on the source, only 127 is free, while the copy needs two.
    useNoteRange (plugin, 2, 126);
    processor->undoManager.clearUndoHistory();
    const auto before = plugin.toXmlString();
    EXPECT_EQ (processor->duplicatePad (0), -1);
    EXPECT_EQ (plugin.toXmlString(), before);
    // A refusal must not leave an undo step behind either.
    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_EQ (notices, juce::StringArray ("Can't duplicate the pad: all 128 gesture notes of this plugin are taken"));

    // With the left edge gone there is room; the kit of 128 sounds is full: the copy shares.
    source.removeChild (source.getChildWithName (TF::LEFT), nullptr);
    notices.clear();
    const int copyId = processor->duplicatePad (0);
    ASSERT_GE (copyId, 0);
    EXPECT_EQ (klom_test::kitIn (group).getNumChildren(), 128);
    // The layer keeps note 0 and therefore plays the original's sound; the call still succeeds and
    // merely reports the sharing.
    EXPECT_EQ ((int)padById (group, copyId).getChildWithName (TF::TOUCH).getChild (0)[TF::note], 0);
    EXPECT_EQ (notices,
               juce::StringArray (
                   "The pad's copy shares a sound with the original: the instrument's kit is full (128 sounds)"));
}

TEST_F (Pads, DeletingAndRestacking)
{
    const auto path = klom_test::writeToneWav (roots.temp.folder.getChildFile ("s.wav")).getFullPathName();
    auto lone = add (makeGroup ("inst_2", 200, {makePad (20, 0, 0, 20)}));
    klom_test::kitIn (lone).appendChild (klom_test::soundNode (path, 20, 1), nullptr);
    juce::ValueTree loose = makePad (30, 0, 0, 30);
    plugin.appendChild (loose, nullptr);
    processor->prepareToPlay (48000.0, 64);
    // Runs a pending asynchronous update at once, so the engine for the new instrument can be
    // checked here; the same is done after the deletion below.
    processor->handleUpdateNowIfNeeded();
    ASSERT_EQ (processor->engines.count ("inst_2"), 1u);

    EXPECT_TRUE (processor->deletePads (30));
    EXPECT_FALSE (loose.getParent().isValid());
    // Deleting a pad outside the groups leaves the other instrument in place.
    EXPECT_TRUE (lone.getParent().isValid());
    EXPECT_TRUE (processor->deletePads (20));
    processor->handleUpdateNowIfNeeded();
    // Pad 20 was the last one of its group, so the whole group goes with it, and the instrument's
    // engine too.
    EXPECT_FALSE (lone.getParent().isValid());
    EXPECT_EQ (processor->engines.count ("inst_2"), 0u);

    // The z-orders are uneven on purpose: pad 2 has none, which sorts as 0 and so below pad 1, and
    // pad 3 leaves a gap at 5. The stack starts as 0, 2, 1, 3.
    auto group = add (
        makeGroup ("inst_1", 100,
                   {makePad (0, 0, 0, 0, 0), makePad (1, 0, 0, 1, 1), makePad (2, 0, 0, 2), makePad (3, 0, 0, 3, 5)}));
    // Each move starts from the result of the one before. Indexes out of range are clamped, 99 to
    // the top and -3 to the bottom. The index is the pad's final position: taking pad 2 out of 0,
    // 3, 2, 1 and putting it at 3 gives 0, 3, 1, 2.
    const struct
    {
        int widget, index;
        const char* order;
    } moves[] = {{0, 99, "2,1,3,0"}, {0, -3, "0,2,1,3"}, {3, 1, "0,3,2,1"}, {2, 3, "0,3,1,2"}};

    for (const auto& move : moves)
    {
        processor->restackPadAt (move.widget, move.index);
        EXPECT_EQ (processor->undoManager.getUndoDescription(), "Move pad");
        juce::StringArray order;
        int z = 0;
        for (const auto& pad : klom::padsOf (group))
        {
            order.add (pad[TF::widgetId].toString());
            // After a move the z-orders must run from 0 without gaps or ties, whatever they were
            // before.
            EXPECT_EQ ((int)pad[TF::zOrder], z++);
        }
        EXPECT_EQ (order.joinIntoString (","), move.order) << move.widget << " to " << move.index;
    }
}
