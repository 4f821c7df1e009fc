/*
 * Calls the inspector panel's callbacks and methods on a map built for each case, then checks the
 * map, the selection in the edit overlay and the undo history. The usual order is to build
 * instruments with GroupBuilder, call startRecording(), act once, and read the result back through
 * the panel. Builders write outside the undo history, so what can be undone afterwards comes from
 * the action under test. Tests that address list rows rebuild the pool first, because rows are
 * given by index. Cases sharing one test empty the map between rounds.
 */
#include "plugin/editor/pad_sections/PadSectionsFixture.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "ui_toolkit/prompts/Menu.h"

/* The main page's controls on the instance's own map, each with its undo
   step: grouping pads, clearing, the playground quantize, restacking pads and
   instruments, new instruments from drops, bands and gesture blocks, the dice
   and its menu, the channel bar and the played-notes marks. */

namespace
{
using pad_sections_test::PadSectionsFixture;
namespace S = klom::SoundIDs;
namespace TF = vq_touchfield::IDs;

struct InspectorControls : PadSectionsFixture
{
    // The selection lives in this overlay, not in the panel: the panel's actions read it from here
    // and leave their new selection here.
    EditOverlay& overlay() { return editor->mainLayer.editOverlay; }

    // Writes the selection fields directly instead of going through the overlay's select calls.
    // The order of the ids matters to grouping: in the tests below the first pad's instrument
    // receives the others.
    void selectPads (std::vector<int> ids)
    {
        overlay().selectionKind = EditOverlay::SelectionKind::List;
        overlay().padIds = std::move (ids);
    }

    /** One sound of a kit with a note range of its own. */
    void setRange (const juce::String& id, int index, int lo, int hi)
    {
        auto sound = kitOf (id).getChild (index);
        sound.setProperty (S::minNote, lo, nullptr);
        sound.setProperty (S::maxNote, hi, nullptr);
        sound.setProperty (S::playbackRootNote, lo, nullptr);
    }

    // Works on the real undo manager, so the map passes through its older states while this runs.
    // Redoing exactly as many steps as were undone puts it back where it was.
    juce::StringArray history()
    {
        juce::StringArray names;

        // Newest first, read by undoing every step and redoing them all.
        while (undo().canUndo())
        {
            names.add (undo().getUndoDescription());
            undo().undo();
        }

        for (int i = names.size(); --i >= 0;)
            undo().redo();

        return names;
    }

    // Writes a real audio file into the test's temporary folder, for drops that need a file that
    // exists.
    juce::File wav (const juce::String& name)
    {
        return klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples/" + name + ".wav"));
    }

    juce::var sampleDrop (std::initializer_list<juce::File> files)
    {
        juce::Array<juce::File> list (files);
        return klom::drag::sampleFileDescription (list.begin(), list.size());
    }

    /** The instrument groups' source ids in document order. */
    juce::StringArray instrumentIds()
    {
        // Reads the ids afresh from the map on each call, so a list taken before an action can be
        // compared with one taken after it.
        juce::StringArray ids;

        for (const auto& source : klom::instrumentsOf (plugin))
            ids.add (source[TF::id].toString());

        return ids;
    }

    // Must stay declared before keySource, which refers to it: members are built in this order and
    // destroyed in reverse.
    klom::input::FakeInputState keys;
    klom::input::ScopedInputState keySource{keys};
};

//==============================================================================
TEST_F (InspectorControls, GroupingCopiesSoundsAboveTheTargetKit)
{
    // Target a: its kit reaches note 40. Source b: one sound over 36..38, played on 37.
    add (klom_test::GroupBuilder ("a", 1)
             .sound ("/s/A.wav", 40)
             .pad (10, 0, {40})
             .sourceProperty (klom::IDs::color, "FF445566"));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B.wav", 36).pad (20, 0, {37}));
    setRange ("b", 0, 36, 38);
    // setRange() put the root on the lowest note, 36. Moving it to 37 makes the root differ from
    // the range's start, so the test can tell whether the two are shifted together.
    kitOf ("b").getChild (0).setProperty (S::playbackRootNote, 37, nullptr);
    startRecording();

    selectPads ({10, 20});
    panel().groupSelectedPads();

    EXPECT_FALSE (panel().soundSourceById ("b").isValid()) << "the emptied instrument goes";
    ASSERT_EQ (panel().padIdsOfInstrument ("a").size(), 2u);
    // Child 0 is the target's own sound, so the moved one is child 1.
    const auto copy = kitOf ("a").getChild (1);
    // The target's highest note is 40, so the copy starts at 41. That shifts the whole sound by 5:
    // the range 36..38 becomes 41..43, and the root 37 becomes 42.
    EXPECT_EQ ((int)copy[S::minNote], 41);
    EXPECT_EQ ((int)copy[S::maxNote], 43);
    EXPECT_EQ ((int)copy[S::playbackRootNote], 42);
    EXPECT_EQ ((int)copy[S::soundId], 2);
    EXPECT_EQ (copy[S::samplePath].toString(), "/s/B.wav");
    // The pad's note has to follow its sound: it played the root, 37, and now plays 42.
    EXPECT_EQ (notesOf (20, 0), std::vector<int>{42});
    EXPECT_EQ (panel().padNodeById (20)[TF::colour].toString(), "FF445566");
    EXPECT_EQ (undo().getUndoDescription(), "Group pads");
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Instrument);
    EXPECT_EQ (overlay().instrumentId, "a");

    // One step: one undo brings b back.
    expectUndoRestores (1, "group");
}

TEST_F (InspectorControls, GroupingIntoAnEmptyKitSharingAndFullKits)
{
    // An empty target kit: the first moved sound starts at note 0; two pads of b
    // that play the same sound share one copy; c keeps a pad, so it stays.
    add (klom_test::GroupBuilder ("a", 1).pad (10, 0, {5}));
    // Empties the kit but keeps pad 10, whose note 5 then matches no sound. The free notes must be
    // counted from the kit, not from what the pads play.
    kitOf ("a").removeAllChildren (nullptr);
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B.wav", 3).pad (20, 0, {3}).pad (21, 0, {3}));
    add (klom_test::GroupBuilder ("c", 3).sound ("/s/C.wav", 9).pad (30, 0, {9}).pad (31, 0, {9}));
    startRecording();

    selectPads ({10, 20, 21, 30});
    panel().groupSelectedPads();

    // Three pads moved but only two sounds: one copy on note 0 for pads 20 and 21, then c's sound
    // on note 1 for pad 30.
    EXPECT_EQ (soundCount ("a"), 2);
    EXPECT_EQ (notesOf (20, 0), std::vector<int>{0});
    EXPECT_EQ (notesOf (21, 0), std::vector<int>{0});
    EXPECT_EQ (notesOf (30, 0), std::vector<int>{1});
    EXPECT_FALSE (panel().soundSourceById ("b").isValid());
    EXPECT_TRUE (panel().soundSourceById ("c").isValid());
    EXPECT_TRUE (notices.isEmpty());
    expectUndoRestores (1, "shared");

    // A target kit that already reaches 127 takes nothing: the pad stays, the user hears why once.
    plugin.removeAllChildren (nullptr);
    // 127 is the highest MIDI note, so no note is left above this sound for another one.
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 127).pad (10, 0, {127}));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B.wav", 3).pad (20, 0, {3}));
    add (klom_test::GroupBuilder ("c", 3).sound ("/s/C.wav", 4).pad (30, 0, {4}));
    startRecording();
    selectPads ({10, 20, 30});
    panel().groupSelectedPads();
    EXPECT_TRUE (panel().soundSourceById ("b").isValid());
    EXPECT_TRUE (panel().soundSourceById ("c").isValid());
    EXPECT_EQ (notesOf (20, 0), std::vector<int>{3});
    // Both b and c are turned away, yet the list holds one notice, not one for each pad.
    EXPECT_EQ (notices, juce::StringArray ("That instrument's kit is full"));

    // Fewer than two pads: nothing at all.
    undo().clearUndoHistory();
    selectPads ({10});
    panel().groupSelectedPads();
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (InspectorControls, ClearingIsOneUndoStep)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B.wav", 0).pad (20, 0, {0}));
    startRecording();

    // Goes through the button here and calls clearPlayground() directly further down, so both the
    // wiring and the method are covered.
    panel().clearButton.onClick();
    EXPECT_TRUE (instrumentIds().isEmpty());
    EXPECT_EQ (undo().getUndoDescription(), "Clear playground");
    expectUndoRestores (1, "clear");

    // An empty playground records nothing.
    plugin.removeAllChildren (nullptr);
    // The history must be emptied here, or the earlier steps would make canUndo() true whatever
    // the clearing did.
    undo().clearUndoHistory();
    panel().clearPlayground();
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (InspectorControls, PlaygroundQuantizeAndSpeed)
{
    struct Case
    {
        int id;
        bool forced;
        int grid;
    };

    // A starting grid of 7 shows whether a choice overwrites the grid: 1000 must leave it at 7.
    plugin.setProperty (klom::IDs::quantizeGrid, 7, nullptr);

    // Ids from 2 up carry the grid plus 2, so 2 gives 0 and 18 gives 16, and they lift the forced
    // off. Ids 0 and 1000 set it. The map is not reset between cases, so their order matters: each
    // starts from the values the one before it left.
    for (const auto& c : {Case{1000, true, 7}, Case{2, false, 0}, Case{0, true, 0}, Case{18, false, 16}})
    {
        SCOPED_TRACE (c.id);
        undo().clearUndoHistory();
        panel().setPlaygroundQuantize (c.id);
        EXPECT_EQ ((bool)plugin.getProperty (klom::IDs::quantizeForceOff, false), c.forced);
        EXPECT_EQ ((int)plugin[klom::IDs::quantizeGrid], c.grid);
        EXPECT_EQ (undo().getUndoDescription(), "Playground quantize");
    }

    undo().clearUndoHistory();
    // The bar's index minus one is the stored speed: 0 gives -1 and 2 gives 1. The middle choice
    // would be 0 and is stored by removing the property, so a map at normal speed carries none.
    panel().quantizeSpeedBar.onSelect (0);
    EXPECT_EQ ((int)plugin[klom::IDs::quantizeSpeed], -1);
    panel().quantizeSpeedBar.onSelect (2);
    EXPECT_EQ ((int)plugin[klom::IDs::quantizeSpeed], 1);
    panel().quantizeSpeedBar.onSelect (1);
    EXPECT_FALSE (plugin.hasProperty (klom::IDs::quantizeSpeed));
    panel().quantizeSpeedBar.onSelect (1);
    // Four selections, three steps: the last one finds the property already gone and changes
    // nothing.
    EXPECT_EQ (history(), juce::StringArray ({"Quantize speed", "Quantize speed", "Quantize speed"}))
        << "x1 twice records one step";
}

//==============================================================================
TEST_F (InspectorControls, PadsRestackWithinTheirInstrument)
{
    struct Case
    {
        int pad, slot;
        std::vector<int> order;
    };

    // A slot is a gap in the list as it stands before the pad is taken out. Pad 10 into slot 2
    // lands between 11 and 12, giving 11, 10, 12. Slots 1 and 2 are the gaps on either side of pad
    // 11, so both leave the order alone.
    for (const auto& c :
         {Case{10, 2, {11, 10, 12}}, Case{12, 0, {12, 10, 11}}, Case{11, 1, {10, 11, 12}}, Case{11, 2, {10, 11, 12}}})
    {
        SCOPED_TRACE (juce::String (c.pad) + " to " + juce::String (c.slot));
        plugin.removeAllChildren (nullptr);
        add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}).pad (11, 0, {0}).pad (12, 0, {0}));
        // Numbers the pads 0, 1, 2 so that each case starts from a definite stacking order.
        int z = 0;

        for (auto pad : panel().padsOfInstrument ("a"))
            pad.setProperty (TF::zOrder, z++, nullptr);

        startRecording();
        panel().poolSignature.clear();
        panel().rebuildGlobalPool();
        // onInsert() below names its instrument by row, so row 0 has to exist and hold these pads
        // in this order before the drop is made.
        ASSERT_EQ (panel().poolPadIds.size(), 1u);
        ASSERT_EQ (panel().poolPadIds[0], (std::vector<int>{10, 11, 12}));

        // The drag description of a pad: a flag, the instrument's source id and the pad's id. The
        // juce::var made from it shares ownership of the object.
        juce::DynamicObject::Ptr move (new juce::DynamicObject());
        move->setProperty ("padMove", true);
        move->setProperty ("soundSourceId", "a");
        move->setProperty ("padId", c.pad);
        panel().blockRows.onInsert (0, c.slot, juce::var (move.get()));
        EXPECT_EQ (panel().padIdsOfInstrument ("a"), c.order);
        // A drop that leaves the order unchanged must record nothing, and the description is then
        // empty.
        EXPECT_EQ (undo().getUndoDescription(), c.order == std::vector<int> ({10, 11, 12}) ? "" : "Move pad");
    }

    // With Alt the pad is duplicated at that slot and the duplicate selected.
    keys.mods = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    juce::DynamicObject::Ptr move (new juce::DynamicObject());
    move->setProperty ("padMove", true);
    move->setProperty ("soundSourceId", "a");
    move->setProperty ("padId", 10);
    panel().blockRows.onInsert (0, 1, juce::var (move.get()));
    // The last case left the order at 10, 11, 12, so a duplicate put into slot 1 stands at index
    // 1, between 10 and 11. The overlay must have selected that new id rather than the dragged pad
    // 10.
    const auto ids = panel().padIdsOfInstrument ("a");
    ASSERT_EQ (ids.size(), 4u);
    EXPECT_EQ (ids[1], overlay().padId);
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Pad);
}

TEST_F (InspectorControls, InstrumentsRestackAndNewOnesLandBetweenBlocks)
{
    for (int i = 0; i < 4; ++i)
    {
        // Makes instruments "a" to "d" with pads 10 to 13, one sound and one pad each.
        const auto id = juce::String::charToString ((juce::juce_wchar) ('a' + i));
        add (klom_test::GroupBuilder (id, i + 1).sound ("/s/" + id + ".wav", 0).pad (10 + i, 0, {0}));
    }

    startRecording();
    panel().poolSignature.clear();
    panel().rebuildGlobalPool();
    // A copy of the block order before the move, since the panel's own array changes with the next
    // rebuild.
    const auto blocks = panel().poolIdArray;
    ASSERT_EQ (blocks.size(), 4);

    // Block 0 to the bottom of the list: the bottom of the stack.
    panel().blockRows.onMoveBlock (0, 3);
    // The list shows the top of the stack first while instrumentOrder() starts at the bottom, so
    // the last block is entry 0.
    EXPECT_EQ (instance->instrumentOrder()[0], blocks[0]);
    EXPECT_EQ (undo().getUndoDescription(), "Move instrument");

    // Three samples dropped between blocks 1 and 2 of four: stacking position 4 - 2 = 2.
    panel().poolSignature.clear();
    // The move changed the order, so the blocks are rebuilt before the next drop is given by block
    // index.
    panel().rebuildGlobalPool();
    // The new instrument's id is not known in advance; it is found below as the one id that is
    // missing from this list.
    const auto before = instrumentIds();
    panel().blockRows.onDropBetween (sampleDrop ({wav ("kick"), wav ("snare"), wav ("hat")}), 2);
    const auto after = instrumentIds();
    ASSERT_EQ (after.size(), 5);
    juce::String added;

    for (const auto& id : after)
        if (!before.contains (id))
            added = id;

    EXPECT_EQ (instance->instrumentOrder().indexOf (added), 2);
    // Three files dropped together make one instrument with three sounds, not three instruments.
    EXPECT_EQ (kitOf (added).getNumChildren(), 3);
    EXPECT_EQ (overlay().instrumentId, added);
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Instrument);
    EXPECT_EQ (undo().getUndoDescription(), "New instrument");
    // The position is meant for this one instrument; -1 afterwards means none is waiting, so it
    // does not carry over to the next new instrument.
    EXPECT_EQ (instance->pendingInstrumentStackIndex, -1);
}

TEST_F (InspectorControls, GestureBlocksGiveTheNewPadItsAxes)
{
    struct Case
    {
        const char* text;
        bool x, y;
    };

    // The text after the colon limits the block to one axis; without it the pad gets both.
    for (const auto& c : {Case{"gesture-block-axes", true, true}, Case{"gesture-block-axes:x", true, false},
                          Case{"gesture-block-axes:y", false, true}})
    {
        SCOPED_TRACE (c.text);
        plugin.removeAllChildren (nullptr);
        startRecording();
        panel().createFromDrop (juce::var (c.text));
        const auto ids = instrumentIds();
        ASSERT_EQ (ids.size(), 1);
        const auto touch = panel().padsOfInstrument (ids[0]).front().getChildWithName (TF::TOUCH);
        EXPECT_EQ ((bool)touch.getProperty ("axisX", false), c.x);
        EXPECT_EQ ((bool)touch.getProperty ("axisY", false), c.y);
        // An axis that is given also gets a controller number above 0, and the other axis keeps
        // none. Both halves are checked, since the flag and the controller are separate
        // properties.
        EXPECT_EQ ((int)touch.getProperty (TF::ccx, 0) > 0, c.x);
        EXPECT_EQ ((int)touch.getProperty (TF::ccy, 0) > 0, c.y);
        EXPECT_EQ (undo().getUndoDescription(), "Give axes");
        // Lets queued messages run before the selection is checked.
        pad_sections_test::drainMessages();
        EXPECT_EQ (overlay().instrumentId, ids[0]);
    }

    // Every controller taken: the instrument comes, no axis, one message for X.
    plugin.removeAllChildren (nullptr);
    // Uses up the controllers: pads 101 to 219 take one each, 1 to 119, as their X controller. The
    // new pad's two axes then find none left.
    klom_test::GroupBuilder busy ("busy", 9);

    for (int cc = 1; cc <= 119; ++cc)
        busy.pad (100 + cc, 0, {0});

    add (busy);
    int cc = 1;

    for (auto pad : panel().padsOfInstrument ("busy"))
        pad.getChildWithName (TF::TOUCH).setProperty (TF::ccx, cc++, nullptr);

    startRecording();
    panel().createFromDrop (juce::var ("gesture-block-axes"));
    ASSERT_EQ (instrumentIds().size(), 2);
    // The document order of the two instruments is not assumed; the new one is whichever is not
    // "busy".
    const auto made = instrumentIds()[0] == "busy" ? instrumentIds()[1] : instrumentIds()[0];
    const auto touch = panel().padsOfInstrument (made).front().getChildWithName (TF::TOUCH);
    EXPECT_FALSE (touch.hasProperty ("axisX"));
    EXPECT_FALSE (touch.hasProperty ("axisY"));
    // Both axes were asked for and both fail, but the user is told once.
    EXPECT_EQ (notices, juce::StringArray ("No controller left: all 119 of this plugin's are taken"));
}

//==============================================================================
TEST_F (InspectorControls, ASlotBecomesAnInstrumentOfItsOwn)
{
    struct Case
    {
        const char* name;
        bool alt;
        std::optional<juce::Point<float>> point;
    };

    // The first case holds Alt and names a point, the second does neither. Without Alt the sound
    // leaves its old slot.
    for (const auto& c :
         {Case{"copy at a point", true, juce::Point<float> (0.6f, 0.7f)}, Case{"move at the pad", false, std::nullopt}})
    {
        SCOPED_TRACE (c.name);
        plugin.removeAllChildren (nullptr);
        add (klom_test::GroupBuilder ("a", 1)
                 .sound ("/s/Deep_kick-one.wav", 0)
                 .sound ("/s/B.wav", 1)
                 .pad (10, 0, {0, 1})
                 .sourceProperty (TF::type, "kick"));
        // With no name of its own, the sound lends the new instrument its file name, with
        // underscores and hyphens turned into spaces: "Deep_kick-one.wav" gives "Deep kick one".
        kitOf ("a").getChild (0).removeProperty (S::name, nullptr);
        startRecording();

        panel().createFromBand (klom::drag::gestureSlotDescription ("a", 10, 0, 0), c.alt, c.point);
        const auto ids = instrumentIds();
        ASSERT_EQ (ids.size(), 2);
        const auto made = ids[0] == "a" ? ids[1] : ids[0];
        const auto source = panel().soundSourceById (made);
        EXPECT_EQ (source[TF::name].toString(), "Deep kick one");
        EXPECT_EQ (source[TF::type].toString(), "kick");
        const auto pads = panel().padsOfInstrument (made);
        ASSERT_EQ (pads.size(), 1u);
        // Pad 10 plays two sounds in this gesture, but only the dragged slot may come along, so
        // the new pad has a single note.
        const auto notes = klom::pad_gesture_edit::gestureNotes (pads[0], 0);
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (pathOn (made, notes[0]), "/s/Deep_kick-one.wav");
        EXPECT_EQ (notesOf (10, 0).size(), c.alt ? 2u : 1u) << "a move empties the source slot";
        EXPECT_EQ (overlay().instrumentId, made);
        EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Instrument);

        if (c.point.has_value())
        {
            const auto bounds = klom::instrument_placement::padBounds (pads[0]);
            // The tolerance is wide here, 0.05 of the surface, whereas a pad moved to a point is
            // held to 0.0001 in the next test.
            EXPECT_NEAR (bounds.getCentreX(), c.point->x, 0.05f);
            EXPECT_NEAR (bounds.getCentreY(), c.point->y, 0.05f);
        }
    }

    // A slot without a sample, or an unknown source: nothing.
    startRecording();
    panel().createFromBand (klom::drag::gestureSlotDescription ("a", 10, 3, 0), false, std::nullopt);
    panel().createFromBand (klom::drag::gestureSlotDescription ("nobody", 10, 0, 0), false, std::nullopt);
    EXPECT_FALSE (undo().canUndo());
    // The map's text is compared as well, because a change made outside the undo history would not
    // show in canUndo().
    EXPECT_EQ (pad_sections_test::canonicalText (plugin), before);
}

TEST_F (InspectorControls, APadBecomesAnInstrumentOfItsOwn)
{
    struct Case
    {
        const char* name;
        bool copy;
        std::optional<juce::Point<float>> point;
    };

    // Builds the same description as a pad dragged within the list; here it is handed to
    // createFromBand(), which makes a new instrument of it.
    const auto padMove = [] (int padId)
    {
        juce::DynamicObject::Ptr move (new juce::DynamicObject());
        move->setProperty ("padMove", true);
        move->setProperty ("soundSourceId", "a");
        move->setProperty ("padId", padId);
        return juce::var (move.get());
    };

    for (const auto& c : {Case{"move to a point", false, juce::Point<float> (0.5f, 0.5f)},
                          Case{"move without a point", false, std::nullopt}, Case{"copy", true, std::nullopt}})
    {
        SCOPED_TRACE (c.name);
        plugin.removeAllChildren (nullptr);
        add (klom_test::GroupBuilder ("a", 1)
                 .sound ("/s/A.wav", 0)
                 .sound ("/s/B.wav", 1)
                 .pad (10, 0, {0})
                 .pad (11, 0, {1}));
        startRecording();
        // Taken before the move, because without a point the pad has to keep exactly these bounds
        // in its new instrument.
        const auto padBefore = klom::instrument_placement::padBounds (panel().padNodeById (11));

        panel().createFromBand (padMove (11), c.copy, c.point);
        const auto ids = instrumentIds();
        ASSERT_EQ (ids.size(), 2);
        const auto made = ids[0] == "a" ? ids[1] : ids[0];
        const auto pads = panel().padsOfInstrument (made);
        ASSERT_EQ (pads.size(), 1u) << "the placeholder pad is gone";
        // The pad's id is read back from the map, not assumed to be 11, since a copy cannot share
        // the id of the pad that stays.
        const int moved = pads[0][TF::widgetId];
        EXPECT_EQ (panel().soundSourceById (made)[TF::name].toString(), "a");
        // The pad's sound has to come along: the note is looked up in the new instrument's kit and
        // must lead to B.wav, whatever number it has there.
        EXPECT_EQ (pathOn (made, notesOf (moved, 0)[0]), "/s/B.wav");
        // Instrument a starts with two pads; a copy leaves both, a move leaves one.
        EXPECT_EQ (panel().padIdsOfInstrument ("a").size(), c.copy ? 2u : 1u);
        EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Pad);
        EXPECT_EQ (overlay().padId, moved);
        // Naming comes last, so its description is the one on top of the history.
        EXPECT_EQ (undo().getUndoDescription(), "Name the new instrument");

        const auto bounds = klom::instrument_placement::padBounds (pads[0]);

        // Only the centre's x is compared for a point. A copy without a point has no expected
        // position and is not checked.
        if (c.point.has_value())
        {
            EXPECT_NEAR (bounds.getCentreX(), c.point->x, 1.0e-4f);
        }
        else if (!c.copy)
        {
            EXPECT_EQ (bounds, padBefore);
        }
    }

    // The last pad of an instrument takes it along.
    plugin.removeAllChildren (nullptr);
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}));
    startRecording();
    panel().createFromBand (padMove (10), false, std::nullopt);
    EXPECT_FALSE (panel().soundSourceById ("a").isValid());
    // One instrument before and one after: the emptied "a" is gone and the new one took its place.
    EXPECT_EQ (instrumentIds().size(), 1);

    // An unknown pad or source: nothing.
    startRecording();
    panel().createFromBand (padMove (-1), false, std::nullopt);
    EXPECT_FALSE (undo().canUndo());
}

//==============================================================================
TEST_F (InspectorControls, TheDiceRollsAFullPlaygroundInPlace)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}));
    // Laying out a factory kit replaces this name, as the next test shows, so finding "KEEP" still
    // there proves that no kit was laid out.
    instance->unsavedName = "KEEP";
    startRecording();
    panel().rollPlayground();
    EXPECT_EQ (instance->unsavedName, "KEEP") << "no factory kit is laid out";
    // Rolling may keep the instrument or put another in its place; either way the playground holds
    // on to one.
    EXPECT_TRUE (panel().soundSourceById ("a").isValid() || instrumentIds().size() == 1);
}

TEST_F (InspectorControls, TheDiceLaysOutAFactoryKitOnAnEmptyPlayground)
{
    // The presets are written into this folder by the test itself, so it decides which kits the
    // dice can find.
    const auto factory = klom::factoryPresetsFolder();

    // Only "EMPTY" and a preset without instruments: no kit is laid out.
    factory.getChildFile ("EMPTY.preset").replaceWithText ("<KLOM><SURFACE><GROUP a=\"1\"/></SURFACE></KLOM>");
    factory.getChildFile ("Bare.preset").replaceWithText ("<KLOM><SURFACE/></KLOM>");
    startRecording();
    panel().rollPlayground();
    EXPECT_TRUE (instance->unsavedName.isEmpty());
    EXPECT_TRUE (instrumentIds().isEmpty());

    // A preset holding an instrument: laid out, named and marked unsaved.
    auto surface = juce::ValueTree (klom::IDs::SURFACE);
    // A preset counts as a kit through this nesting: KLOM, then SURFACE, then an instrument node
    // holding the group. The two files above lack the instrument node.
    juce::ValueTree instrument (klom::IDs::KLOM_INSTRUMENT);
    instrument.appendChild (klom_test::GroupBuilder ("k", 1).sound ("/s/K.wav", 0).pad (10, 0, {0}).build(), nullptr);
    surface.appendChild (instrument, nullptr);
    juce::ValueTree preset ("KLOM");
    preset.appendChild (surface, nullptr);
    factory.getChildFile ("Kit.preset").replaceWithText (preset.toXmlString());
    // Clears the unsaved flag, so that isDirty() further down can only be true because of the
    // roll.
    instance->exchangeDirty (false);

    panel().rollPlayground();
    // The result is certain despite the random choice, because only Kit.preset holds an
    // instrument.
    EXPECT_EQ (instrumentIds().size(), 1);
    EXPECT_TRUE (instance->isDirty());
    const auto name = instance->unsavedName;
    // The name is one word from each list joined by an underscore, and it is split at the first
    // underscore to look both halves up.
    EXPECT_TRUE (InspectorPanel::kitNameFirstWords().contains (name.upToFirstOccurrenceOf ("_", false, false))) << name;
    EXPECT_TRUE (InspectorPanel::kitNameSecondWords().contains (name.fromFirstOccurrenceOf ("_", false, false)))
        << name;
    // The kit is laid out as unsaved work: the preset it came from does not become the current
    // file.
    EXPECT_FALSE (instance->getCurrentFile().has_value());
    EXPECT_EQ (undo().getUndoDescription(), "Generate");
}

TEST_F (InspectorControls, KitNamesAvoidListedPresets)
{
    // The draws of a seeded generator, two per name.
    const auto draws = [] (juce::int64 seed, int count)
    {
        // Repeats the draws of drawKitName(): the first word, then the second, from the same
        // generator. The limits 16 and 22 stand for the lengths of the two word lists and must
        // change with them, or the expected names drift from the real ones.
        juce::Random random (seed);
        juce::StringArray names;

        for (int i = 0; i < count; ++i)
        {
            // Drawn in a statement of its own, so the first word is sure to use the generator
            // before the second.
            const auto a = InspectorPanel::kitNameFirstWords()[random.nextInt (16)];
            names.add (a + "_" + InspectorPanel::kitNameSecondWords()[random.nextInt (22)]);
        }

        return names;
    };

    const auto expected = draws (42, 50);
    juce::Random random (42);
    EXPECT_EQ (InspectorPanel::drawKitName (random, {}), expected[0]) << "no presets: the first draw";

    // The first name listed in lower case clashes.
    juce::Array<juce::File> listed{juce::File ("/p/" + expected[0].toLowerCase() + ".preset")};
    // Seeded with 42 again, so that this call starts from the same first draw as expected[0].
    juce::Random again (42);
    juce::String second;

    // Looks for the first later draw that differs from the listed name regardless of case. A
    // repeat of that name would clash again, so expected[1] cannot simply be assumed.
    for (int i = 1; i < expected.size() && second.isEmpty(); ++i)
        if (!expected[i].equalsIgnoreCase (expected[0]))
            second = expected[i];

    EXPECT_EQ (InspectorPanel::drawKitName (again, listed), second);

    // Every name listed: the 50th draw is taken.
    juce::Array<juce::File> all;

    // Lists all 16 times 22 names, 352 in total, so that no draw can be free. The search must
    // still end.
    for (const auto& a : InspectorPanel::kitNameFirstWords())
        for (const auto& b : InspectorPanel::kitNameSecondWords())
            all.add (juce::File ("/p/" + a + "_" + b + ".preset"));

    juce::Random third (42);
    EXPECT_EQ (InspectorPanel::drawKitName (third, all), expected[49]);
}

TEST_F (InspectorControls, TheRollMenuTicksAndStoresTheChoice)
{
    const auto file = klom::userDataFolder().getChildFile ("rollSource.txt");
    auto source = instance->rollSource;
    source.instruments = true;
    saveRollSource (*instance, source);
    // Deleted after the save, so that the file's presence later on tells whether a menu choice
    // wrote it.
    file.deleteFile();

    panel().rollMenuButton.onClick();
    ASSERT_NE (klomui::openMenu(), nullptr);
    // In these texts the "t" marks the ticked item and "-" an unticked one, after the item's
    // number.
    EXPECT_EQ (klomui::describeMenu (*klomui::openMenu()),
               juce::StringArray ({"1 et Instruments and sounds", "2 e- Sounds only"}));

    // The ticked item changes nothing and writes nothing.
    ASSERT_TRUE (klomui::pickMenuItem (1));
    EXPECT_FALSE (file.exists());

    panel().rollMenuButton.onClick();
    ASSERT_TRUE (klomui::pickMenuItem (2));
    // The choice must reach both the instance, checked here, and the file, checked next.
    EXPECT_FALSE (instance->rollSource.instruments);
    EXPECT_TRUE (file.existsAsFile());

    panel().rollMenuButton.onClick();
    EXPECT_EQ (klomui::describeMenu (*klomui::openMenu()),
               juce::StringArray ({"1 e- Instruments and sounds", "2 et Sounds only"}));
    klomui::closeOpenMenu();
    EXPECT_TRUE (!instance->rollSource.instruments);
}

TEST_F (InspectorControls, APopupClickOnTheDiceOpensTheMenuAndNeverRolls)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}));
    startRecording();

    auto& dice = panel().diceButton;
    const auto now = juce::Time::getCurrentTime();
    // A right button press on the dice itself. It is built by hand because the test calls the
    // listeners directly.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {},
                                  juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &dice, &dice, now, {}, now, 1, false);
    // The three calls play one right click in order: the press watcher, the popup listener, then
    // the button's own click. The click arrives although a menu is open, and it must not roll.
    panel().dicePressWatcher.mouseDown (press);
    panel().dicePopup.mouseDown (press);
    dice.onClick();

    EXPECT_NE (klomui::openMenu(), nullptr);
    EXPECT_FALSE (undo().canUndo()) << "nothing rolled";
    klomui::closeOpenMenu();
}

TEST (InspectorRollSource, Captions)
{
    struct Case
    {
        int mode;
        juce::StringArray folders, off;
        const char* factory;
        const char* caption;
    };

    // Mode 0 reads KITS whatever folders are listed, and so does mode 1 when no folder is left on.
    // A single folder equal to the factory's, ignoring case, reads FACTORY. Otherwise the folders
    // still on are counted: /a and /b with /a off gives "1 FOLDER". With several folders on, the
    // factory one is counted like the rest, hence "3 FOLDERS".
    const Case cases[] = {
        {0, {"/a"}, {}, "", "KITS"},
        {1, {}, {}, "", "KITS"},
        {1, {"/a", "/b"}, {"/a", "/b"}, "", "KITS"},
        {1, {"/F/Samples"}, {}, "/f/samples", "FACTORY"},
        {1, {"/F/Samples"}, {}, "", "1 FOLDER"},
        {1, {"/a", "/b"}, {"/a"}, "", "1 FOLDER"},
        {1, {"/a", "/b", "/c"}, {}, "/a", "3 FOLDERS"},
    };

    for (const auto& c : cases)
    {
        klom::RollSource source;
        source.mode = c.mode;
        source.folders = c.folders;
        source.foldersOff = c.off;
        EXPECT_EQ (InspectorPanel::rollSourceCaption (source, c.factory), c.caption)
            << c.mode << " " << c.folders.joinIntoString (",") << " off " << c.off.joinIntoString (",");
    }
}

TEST_F (InspectorControls, TheRollSourceChipSwitchesModes)
{
    // Folders A and B, both off: the click turns them on and the mode to folders.
    auto source = instance->rollSource;
    // Starts in kit mode with every folder off. Folder mode would then have nothing to roll from,
    // which is why the switch has to turn the folders back on.
    source.mode = 0;
    source.folders = {"/A", "/B"};
    source.foldersOff = {"/A", "/B"};
    saveRollSource (*instance, source);
    panel().toggleRollSourceMode();
    EXPECT_EQ (instance->rollSource.mode, 1);
    EXPECT_TRUE (instance->rollSource.foldersOff.isEmpty());
    EXPECT_EQ (InspectorPanel::rollSourceCaption (instance->rollSource, {}), "2 FOLDERS");

    panel().toggleRollSourceMode();
    EXPECT_EQ (instance->rollSource.mode, 0);
    // Switching back to kits keeps the folder list, so the next switch finds the same folders.
    EXPECT_EQ (instance->rollSource.folders, juce::StringArray ({"/A", "/B"}));
}

//==============================================================================
TEST_F (InspectorControls, TheChannelBarOffersTheOtherWindowUntilTheNextSelection)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 0).pad (10, 0, {0}));
    int opened = 0;
    panel().onOpenForeign = [&opened] { ++opened; };
    panel().showForeignChannel (3);
    EXPECT_EQ (panel().channelButtonText(), "EDIT IN CH 3 WINDOW");
    // While another channel is shown, the click on the channel button goes to onOpenForeign.
    panel().channelButton.onClick();
    EXPECT_EQ (opened, 1);

    overlay().selectPad (10, "a");
    // Channel 0 stands for none: selecting a pad of this instance ends the offer and brings the
    // panel's body back.
    EXPECT_EQ (panel().foreignChannel, 0);
    EXPECT_TRUE (panel().bodyFrame.isVisible());
}

TEST_F (InspectorControls, PlayedNotesMarkEachPadOnce)
{
    // Pad 10 has two gestures, on notes 60 and 62, and pad 11 also plays 62. Pad 10 is therefore
    // reached by all three played notes below, pad 11 by one, and pad 12 by none.
    add (klom_test::GroupBuilder ("a", 1)
             .sound ("/s/A.wav", 60)
             .sound ("/s/B.wav", 62)
             .sound ("/s/C.wav", 64)
             .pad (10, 0, {60})
             .pad (10, 1, {62})
             .pad (11, 0, {62})
             .pad (12, 0, {64}));
    overlay().selectInstrument ("a");
    // Emptied after the selection, so that the marks counted below come from markPlayedNotes()
    // alone.
    overlay().flashStarts.clear();

    panel().markPlayedNotes ({60, 60, 62});
    EXPECT_EQ (overlay().flashStarts.count (10), 1u);
    EXPECT_EQ (overlay().flashStarts.count (11), 1u);
    EXPECT_EQ (overlay().flashStarts.count (12), 0u);
}
} // namespace
