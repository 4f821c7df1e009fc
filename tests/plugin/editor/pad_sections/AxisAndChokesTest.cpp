/*
 * Drives the inspector panel's axis columns, choke tiles and choke menus without drawing them. The
 * tests build a small plugin tree with a group builder, then either call the panel's methods
 * directly or invoke the callbacks of the block nodes it returns. They check the result in the
 * tree's text, the undo description and the panel's focus and highlight fields. Where undo
 * matters, the order is fixed: set-up edits first, then startRecording(), then the action, and
 * expectUndoRestores() last with the number of steps the action should have made.
 */
#include "PadSectionsFixture.h"

#include "plugin/editor/pad_sections/ChokeTiles.h"
#include "plugin/model/kit/AxisMacroMapping.h"
#include "plugin/model/kit/PadMapping.h"
#include "ui_toolkit/prompts/Menu.h"

namespace
{
using namespace pad_sections_test;
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
namespace K = klom::IDs;

// Builds the payload of a macro drag: a marker, the macro number and the instrument it comes from.
// The column's acceptsDrop has to see a matching instrument id, so tests vary that argument.
juce::var macroDrag (const juce::String& instrumentId, int macro)
{
    juce::DynamicObject::Ptr drag = new juce::DynamicObject();
    drag->setProperty ("klomMacro", true);
    drag->setProperty ("macroId", macro);
    drag->setProperty ("soundSourceId", instrumentId);
    // The var takes its own reference to the counted object, so the payload outlives the local
    // Ptr.
    return juce::var (drag.get());
}

struct AxisAndChokes : PadSectionsFixture
{
    // A menu a test leaves open would still be the open one for the next test of the run.
    void TearDown() override
    {
        klomui::closeOpenMenu();
        PadSectionsFixture::TearDown();
    }

    /** Gives the instrument's macros that drive something (one `MAPPING` each). */
    void driveMacros (const juce::String& id, std::initializer_list<int> macros)
    {
        // The edits below pass no undo manager, so they leave no undo step. Call this after add(),
        // since the instrument must already exist, and once per instrument: macros are appended
        // without a check for an equal id.
        auto source = panel().soundSourceById (id);
        auto holder = source.getOrCreateChildWithName (K::MACROS, nullptr);

        for (const auto n : macros)
        {
            juce::ValueTree macro (K::MACRO, {{K::id, n}});
            // The MAPPING child is what makes a macro count as driving something; its parameter
            // text is the same for each macro because the tests look at macro numbers alone.
            macro.appendChild (juce::ValueTree (K::MAPPING, {{K::parameter, "1/cutoff"}}), nullptr);
            holder.appendChild (macro, nullptr);
        }
    }

    // The returned ValueTree is a handle on the shared node, so tests edit the real pad through it
    // with setProperty and removeChild.
    juce::ValueTree pad (int widgetId) { return panel().padNodeById (widgetId); }

    /** The node of an instrument's top-level block (by key). */
    const BlockNode* block (const juce::String& id)
    {
        // The result points into the panel's own block list. Don't keep it across a rebuild or a
        // click that may cause one; look the block up again instead.
        for (const auto& b : panel().blockRows.blocks)
            if (b.key == id)
                return &b;

        return nullptr;
    }

    void rebuild()
    {
        // The signature of the last build is dropped before the rebuild, so that a change of view
        // flags alone, with the tree untouched, still gives fresh blocks.
        panel().poolSignature.clear();
        panel().rebuildGlobalPool();
    }

    juce::StringArray menuLines()
    {
        // With no menu open the result is an empty array, so a comparison fails cleanly instead of
        // reading through null. A line reads "1 e- Text" for an enabled item and "6 d- Text" for a
        // disabled one; "---" is a separator.
        const auto* menu = klomui::openMenu();
        return menu != nullptr ? klomui::describeMenu (*menu) : juce::StringArray();
    }

    juce::String cutsOf (const juce::String& id, int soundId)
    {
        // Takes the sound's id, whereas soundOn() takes its note: the sound on note 0 has id 1 in
        // these kits. A missing sound and a sound without cuts both give an empty string, so use
        // hasProperty where the difference counts.
        return kitOf (id).getChildWithProperty (S::soundId, soundId)[S::cuts].toString();
    }
};

//==============================================================================
TEST_F (AxisAndChokes, AnAxisOffersTheMacrosThatDriveSomethingWithItsTilesCentred)
{
    struct Case
    {
        std::initializer_list<int> macros;
        int width;
        std::vector<juce::Point<int>> tiles; // in a 100 x 60 area at the origin
    };

    // Tiles are 16 px with a step of 19, and each row is centred on its own. Five macros make a
    // row of three, 54 px wide, starting at 50 - 27 = 23, and a row of two, 35 px wide, starting
    // at 50 - 17 = 33. The column widths fit 5 + 19 per tile column: 24, 43 and 62.
    const Case cases[] = {
        {{3}, 24, {{42, 22}}},
        {{1, 2, 3, 4}, 43, {{33, 13}, {52, 13}, {33, 32}, {52, 32}}},
        {{1, 2, 3, 4, 5}, 62, {{23, 13}, {42, 13}, {61, 13}, {33, 32}, {52, 32}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // Each case starts from an empty plugin, so the groups and macros of the case before can't
        // add tiles.
        plugin.removeAllChildren (nullptr);
        add (klom_test::GroupBuilder ("a", 1).sound ("/s/A1.wav", 0).pad (10, 0, {0}));
        driveMacros ("a", c.macros);

        const auto offered = panel().axisMacros (panel().soundSourceById ("a"), pad (10), 0);
        EXPECT_EQ (offered, std::vector<int> (c.macros));

        // Axis 0 is X and 1 is Y. The 4 is the number shown to the user, as the tooltip's "Pad 4"
        // shows; the widget id 10 doesn't appear there.
        const auto node = panel().axisBlock ("a", juce::Colours::red, pad (10), 4, 1, true, offered);
        EXPECT_EQ (node.width, c.width);
        EXPECT_EQ (node.caption, "Y");
        EXPECT_EQ (node.subtitle, "MAP");
        EXPECT_TRUE (node.dashed);
        EXPECT_EQ (node.tooltip, "Pad 4 Y: click a macro's number to map it onto Y");
        ASSERT_EQ (node.items.size(), c.tiles.size());

        for (size_t i = 0; i < c.tiles.size(); ++i)
            EXPECT_EQ (node.items[i].bounds ({0, 0, 100, 60}),
                       juce::Rectangle<int> (c.tiles[i].x, c.tiles[i].y, 16, 16))
                << i;
    }

    // Nothing drives a macro and nothing is mapped: no column at all.
    plugin.removeAllChildren (nullptr);
    // This time driveMacros() is left out, so the instrument has no macro to offer.
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A1.wav", 0).pad (10, 0, {0}));
    EXPECT_TRUE (panel().axisMacros (panel().soundSourceById ("a"), pad (10), 0).empty());
}

// Follows one pad through map and unmap with a single macro, then another pad with two macros on
// one axis, because removing the last mapping also removes the axis's controller while removing
// one of two must not.
TEST_F (AxisAndChokes, MappingAndUnmappingAreOneStepEach)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A1.wav", 7).pad (10, 1, {7}).pad (11, 0, {7}));
    driveMacros ("a", {2, 3, 7});
    // Removed before the recording starts, so the missing Touch is part of the starting state and
    // the mapping step has to create it.
    pad (10).removeChild (pad (10).getChildWithName (TF::TOUCH), nullptr);
    startRecording();

    // The pad has no Touch: mapping switches it on, playing the first kit sound.
    panel().toggleAxisMacro ("a", 10, 0, 2);
    EXPECT_EQ (undo().getUndoDescription(), "Map pad to macro");
    ASSERT_EQ (notesOf (10, 0).size(), 1u);
    EXPECT_EQ (pathOn ("a", notesOf (10, 0)[0]), "/s/A1.wav")
        << "the Touch plays the first kit sound (or the kit's copy of it)";
    EXPECT_TRUE (InspectorPanel::axisMapsMacro (pad (10), 0, 2));
    EXPECT_EQ (panel().axisMacros (panel().soundSourceById ("a"), pad (10), 1), (std::vector<int>{3, 7}))
        << "the macro X uses is not offered on Y";
    // X still lists macro 2, which it uses itself; without that tile there would be nothing to
    // click to unmap it.
    EXPECT_EQ (panel().axisMacros (panel().soundSourceById ("a"), pad (10), 0), (std::vector<int>{2, 3, 7}));

    // Mapping it on Y too, or again on X, changes nothing.
    const auto afterMap = canonicalText (plugin);
    // Four refusals in turn: macro 2 is taken by X, macro 2 is already on X, macro 9 drives
    // nothing, and pad 99 doesn't exist. Unlike toggleAxisMacro, mapMacro called again on a mapped
    // macro leaves it mapped.
    panel().mapMacro ("a", 10, 1, 2);
    panel().mapMacro ("a", 10, 0, 2);
    panel().mapMacro ("a", 10, 0, 9);
    panel().mapMacro ("a", 99, 0, 3);
    EXPECT_EQ (canonicalText (plugin), afterMap);

    // The only mapping goes with the axis: its switch and its controller.
    auto touch = pad (10).getChildWithName (TF::TOUCH);
    // Set by hand so that the switch is certain to be there before the unmap; its absence
    // afterwards then proves a removal.
    touch.setProperty (klom::pad_mapping::axisX, true, nullptr);
    panel().toggleAxisMacro ("a", 10, 0, 2);
    EXPECT_EQ (undo().getUndoDescription(), "Unmap macro");
    EXPECT_FALSE (touch.hasProperty (klom::pad_mapping::axisX));
    EXPECT_FALSE (touch.hasProperty (TF::ccx));
    EXPECT_TRUE (klom::pad_mapping::mappingsOf (pad (10), klom::pad_mapping::Axis::X).empty());

    // One of two mapped tiles removes only its own mapping.
    panel().toggleAxisMacro ("a", 11, 1, 3);
    panel().toggleAxisMacro ("a", 11, 1, 7);
    ASSERT_EQ (klom::pad_mapping::mappingsOf (pad (11), klom::pad_mapping::Axis::Y).size(), 2u);
    panel().toggleAxisMacro ("a", 11, 1, 3);
    const auto left = klom::pad_mapping::mappingsOf (pad (11), klom::pad_mapping::Axis::Y);
    ASSERT_EQ (left.size(), 1u);
    EXPECT_EQ (klom::pad_mapping::sendMacroNumber (left[0]), 7);
    // Macro 7 still needs the Y controller, so it has to survive the unmapping of macro 3.
    EXPECT_TRUE (pad (11).getChildWithName (TF::TOUCH).hasProperty (TF::ccy));
}

// The focus lives in the panel and the view in the instrument page; this test checks that the two
// stay in step when the focus is set by a click, lost to another pad's selection, or cleared by a
// call.
TEST_F (AxisAndChokes, ClickingAnAxisBlockShowsThePadsMappingsOnTheInstrumentPage)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A1.wav", 7).pad (10, 1, {7}).pad (11, 0, {7}));
    driveMacros ("a", {2, 3});
    // One mapping on Y and none on X, which gives the row counts of 1 and 0 expected from the axis
    // tab further down.
    panel().mapMacro ("a", 10, 1, 3);
    drainMessages();
    auto& page = panel().instrumentPage;
    EXPECT_EQ (page.view, InstrumentPage::View::sound);

    // A click on the Y block (not on one of its tiles) focuses that axis of pad 10.
    const auto node = panel().axisBlock ("a", juce::Colours::red, pad (10), 1, 1, false, {2, 3});
    // Calling an empty std::function throws, so the test stops here if the block has no click
    // handler.
    ASSERT_TRUE (node.onClick);
    int layouts = 0;
    // The callback refers to a local counter and must be reset before the test returns. No ASSERT
    // may come between here and that reset, because a failing one would return early and leave the
    // reference dangling.
    page.onLayoutChanged = [&layouts] { ++layouts; };
    node.onClick();
    drainMessages();
    // Kind 2 is the focus on a pad's axis and 0 is no focus.
    EXPECT_EQ (panel().focusKind, 2);
    EXPECT_EQ (panel().focusPadId, 10);
    EXPECT_EQ (panel().focusAxis, 1);
    // isCurrent is evaluated on call, so the node built before the click reports the focus as it
    // is now.
    EXPECT_TRUE (node.isCurrent());
    EXPECT_EQ (page.selectedPadId, 10);
    EXPECT_EQ (page.view, InstrumentPage::View::mapping);
    EXPECT_GE (layouts, 1) << "the page is laid out again for its new view";
    EXPECT_TRUE (page.padInspector.isVisible());
    EXPECT_FALSE (page.padsArea.whole.isEmpty());
    EXPECT_EQ (page.padInspector.axisTab.rowCount (klom::pad_mapping::Axis::Y), 1);
    EXPECT_EQ (page.padInspector.axisTab.rowCount (klom::pad_mapping::Axis::X), 0);

    // Another pad selected: the focus goes and the page shows the sound again.
    editor->mainLayer.editOverlay.selectPad (11, "a");
    drainMessages();
    EXPECT_EQ (panel().focusKind, 0);
    EXPECT_EQ (page.view, InstrumentPage::View::sound);

    // Back on the axis, then the focus cleared from outside: the sound view again.
    panel().axisBlock ("a", juce::Colours::red, pad (10), 1, 0, true, {2}).onClick();
    drainMessages();
    EXPECT_EQ (page.view, InstrumentPage::View::mapping);
    panel().clearFocus();
    // No messages are drained after clearFocus(), so the view has to change within the call
    // itself.
    EXPECT_EQ (page.view, InstrumentPage::View::sound);

    // A pad that is gone focuses nothing.
    panel().focusPadAxis ("a", 99, 0);
    EXPECT_EQ (panel().focusKind, 0);
    page.onLayoutChanged = nullptr;
}

// Checks the drop rules of a column: the drag must be a macro drag and must come from the column's
// own instrument. Macro number 3 is the same in both drags, so the instrument id alone decides.
TEST_F (AxisAndChokes, TheColumnTakesOnlyItsOwnInstrumentsMacros)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A1.wav", 0).pad (10, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B1.wav", 0).pad (20, 0, {0}));
    driveMacros ("a", {3});
    startRecording();

    const auto node = panel().axisBlock ("a", juce::Colours::red, pad (10), 1, 1, true, {3});
    EXPECT_TRUE (node.acceptsDrop (macroDrag ("a", 3)));
    EXPECT_FALSE (node.acceptsDrop (macroDrag ("b", 3)));
    EXPECT_FALSE (node.acceptsDrop (juce::var ("sample-file:/s/x.wav")));
    EXPECT_EQ (node.items[0].tooltip, "Macro 3: click to map it onto Y (again: unmap)");

    node.onDrop (macroDrag ("a", 3));
    EXPECT_EQ (undo().getUndoDescription(), "Map pad to macro");
    EXPECT_TRUE (InspectorPanel::axisMapsMacro (pad (10), 1, 3));

    const auto mapped = canonicalText (plugin);
    // A click toggles but a drop only maps, so a repeated drop leaves the tree as it was. It must
    // not add an undo step either: the check at the end expects a single one.
    node.onDrop (macroDrag ("a", 3));
    EXPECT_EQ (canonicalText (plugin), mapped) << "a drop never unmaps";

    expectUndoRestores (1, "map by drop");
}

// The colon is what makes the id "a:b" unfit here. The call must leave neither a change in the
// tree nor an empty step in the undo history.
TEST_F (AxisAndChokes, AnInstrumentIdThatIsNotAPlainTokenGetsNoMapping)
{
    add (klom_test::GroupBuilder ("a:b", 1).sound ("/s/A1.wav", 0).pad (10, 0, {0}));
    driveMacros ("a:b", {1});
    startRecording();

    panel().toggleAxisMacro ("a:b", 10, 0, 1);
    EXPECT_EQ (canonicalText (plugin), before);
    EXPECT_FALSE (undo().canUndo());
}

//==============================================================================
TEST_F (AxisAndChokes, TheChokeColumnHasATileForEveryPadOfItsInstrument)
{
    struct Case
    {
        int pads;
        int width;
    };

    // Widths follow 5 + 19 per column of three tiles, but not below 44. Seven pads need three
    // columns and get 62; four pads need two, where the sum of 43 is raised to 44; one pad is
    // raised from 24 to 44.
    for (const auto& c : {Case{4, 44}, Case{7, 62}, Case{1, 44}})
    {
        SCOPED_TRACE (c.pads);
        plugin.removeAllChildren (nullptr);
        klom_test::GroupBuilder builder ("a", 1);

        for (int i = 0; i < c.pads; ++i)
            builder.sound ("/s/A" + juce::String (i) + ".wav", i).pad (10 + i, 0, {i});

        add (builder);
        // The spaces are there to show that the tooltip trims the name: tile 2 reads "Pad 2
        // (Snare)".
        pad (11).setProperty (K::padName, "  Snare  ", nullptr);

        const auto column = panel().cutBlock ("a", juce::Colours::red, pad (10), 1);
        EXPECT_EQ (column.width, c.width);
        ASSERT_EQ ((int)column.items.size(), c.pads);

        // Columns of three from the top, the grid centred in a 100 x 60 area.
        const int columns = juce::jmax (1, (c.pads + 2) / 3);

        for (int i = 0; i < c.pads; ++i)
            EXPECT_EQ (
                column.items[(size_t)i].bounds ({0, 0, 100, 60}),
                juce::Rectangle<int> (50 + (i / 3) * 19 - (19 * columns - 3) / 2, 30 + (i % 3) * 19 - 27, 16, 16));

        EXPECT_EQ (column.items[0].tooltip, "Pad 1: this pad. Inside a pad the shakes of a layer choke each other, the "
                                            "edges of a layer choke each other, a touch chokes itself.");
        EXPECT_FALSE (column.items[0].onClick) << "the own tile has no click";
        EXPECT_FALSE (column.items[0].onHover);

        if (c.pads > 1)
        {
            EXPECT_EQ (column.items[1].tooltip, "Pad 2 (Snare): click to choke it from this pad (again: stop)");
            EXPECT_TRUE (column.items[1].onClick);
        }
    }
}

// A pad chokes another when each of its sounds cuts each of the other's. Here the pairs are 1 to 3
// and 2 to 3, so a click from the half-set state completes them, and the next click removes both.
TEST_F (AxisAndChokes, AChokeTileSwitchesAllPairsOrNone)
{
    // Pad 10 plays sounds 1 and 2, pad 11 sound 3; sound 1 already cuts 3, sound 2 does not.
    add (klom_test::GroupBuilder ("a", 1)
             .sound ("/s/A1.wav", 0)
             .sound ("/s/A2.wav", 1)
             .sound ("/s/A3.wav", 2)
             .pad (10, 0, {0})
             .pad (10, 1, {1})
             .pad (11, 0, {2}));
    soundOn ("a", 0).setProperty (S::cuts, "3", nullptr);
    startRecording();

    EXPECT_FALSE (panel().padChokes ("a", 10, 11)) << "only one of the two pairs is cut";

    // The choke column is built into the block tree when the chokes view is on and the pad is
    // unfolded. Both are panel state outside the plugin tree, hence the explicit rebuild.
    panel().chokesView = true;
    panel().unfoldedPads.insert (10);
    rebuild();
    const auto* a = block ("a");
    ASSERT_NE (a, nullptr);
    ASSERT_GE (a->children.size(), 2u);
    // Child 0 of an instrument's block is its head row, so child 1 is the row of pad 10, and its
    // one child is the choke column.
    ASSERT_EQ (a->children[1].children.size(), 1u);
    const auto& column = a->children[1].children[0];
    ASSERT_EQ (column.items.size(), 2u);

    column.items[1].onClick();
    EXPECT_EQ (undo().getUndoDescription(), "Choke pad");
    EXPECT_EQ (cutsOf ("a", 1), "3");
    EXPECT_EQ (cutsOf ("a", 2), "3");
    EXPECT_TRUE (panel().padChokes ("a", 10, 11));

    // The path is walked again from the top because the first click may have replaced the blocks
    // that a and column refer to.
    panel().blockRows.blocks[0].children[1].children[0].items[1].onClick();
    // The property itself must go; cutsOf() would also accept one left behind with empty text.
    EXPECT_FALSE (soundOn ("a", 0).hasProperty (S::cuts));
    EXPECT_FALSE (soundOn ("a", 1).hasProperty (S::cuts));
    EXPECT_FALSE (panel().padChokes ("a", 10, 11));

    expectUndoRestores (2, "two clicks");
}

// Both pads play sound 1, so the one possible pair is the sound with itself, and it is dropped.
// With no pairs left, padChokes must answer false, not true for an empty set.
TEST_F (AxisAndChokes, TwoPadsPlayingOneSoundNeverChokeEachOther)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A1.wav", 0).pad (10, 0, {0}).pad (12, 0, {0}));
    startRecording();

    // toggleCutTile is called directly here, not through a tile's click, so the test opens and
    // closes the undo transaction around it.
    undo().beginNewTransaction ("Choke pad");
    panel().toggleCutTile ("a", 10, 12);
    undo().beginNewTransaction();
    EXPECT_EQ (canonicalText (plugin), before) << "no pair is left once equal sounds are dropped";
    EXPECT_FALSE (panel().padChokes ("a", 10, 12));
}

TEST_F (AxisAndChokes, TheChokeMenuSetsOrClearsManyAtOnce)
{
    struct Case
    {
        const char* name;
        int item;
        std::vector<std::pair<int, juce::String>> cuts; // soundId -> cuts
    };

    // Pads 10, 11 and 12 play sounds 1, 2 and 3, and the menu belongs to pad 10. "Chokes the
    // others" therefore writes "2,3" on sound 1, "Choked by the others" writes "1" on sounds 2 and
    // 3, and "One at a time" lists for each sound the two others.
    const Case cases[] = {
        {"Chokes the others", 1, {{1, "2,3"}, {2, ""}, {3, ""}}},
        {"Choked by the others", 2, {{1, ""}, {2, "1"}, {3, "1"}}},
        {"One at a time", 3, {{1, "2,3"}, {2, "1,3"}, {3, "1,2"}}},
        {"Clear chokes", 4, {{1, ""}, {2, ""}, {3, ""}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin.removeAllChildren (nullptr);
        add (klom_test::GroupBuilder ("a", 1)
                 .sound ("/s/A1.wav", 0)
                 .sound ("/s/A2.wav", 1)
                 .sound ("/s/A3.wav", 2)
                 .pad (10, 0, {0})
                 .pad (11, 0, {1})
                 .pad (12, 0, {2}));

        // Clearing needs something to clear, so each sound starts out cutting all three, itself
        // included. This comes before startRecording(), so undo has to bring these cuts back.
        if (c.item == 4)
            for (const auto note : {0, 1, 2})
                soundOn ("a", note).setProperty (S::cuts, "1,2,3", nullptr);

        startRecording();
        panel().showCutMenu ("a", 10, {5, 5, 1, 1});
        EXPECT_EQ (menuLines(), juce::StringArray ({"1 e- Chokes the others", "2 e- Choked by the others",
                                                    "3 e- One at a time", "---", "4 e- Clear chokes"}));
        ASSERT_TRUE (klomui::pickMenuItem (c.item));
        EXPECT_EQ (undo().getUndoDescription(), "Choke pads");

        for (const auto& [soundId, text] : c.cuts)
            EXPECT_EQ (cutsOf ("a", soundId), text) << soundId;

        // One menu choice may rewrite several sounds but must undo as a single step.
        expectUndoRestores (1, c.name);
    }

    // The step of the last case has been undone by now, so anything left to undo would come from
    // opening or closing this menu.
    panel().showCutMenu ("a", 10, {5, 5, 1, 1});
    klomui::closeOpenMenu();
    EXPECT_FALSE (undo().canUndo()) << "a dismissed menu changes nothing";
}

// A target is an instrument id plus a pad id. The block list marks the instrument's row, and the
// edit overlay pulses the pads on the surface.
TEST_F (AxisAndChokes, HoveringATileMarksItsPadOrInstrument)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A1.wav", 0).pad (10, 0, {0}).pad (11, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).sound ("/s/B1.wav", 0).pad (20, 0, {0}));
    rebuild();
    auto& overlay = editor->mainLayer.editOverlay;

    panel().markChokeTarget ("a", 11);
    EXPECT_EQ (panel().blockRows.highlightKey, "a");
    EXPECT_EQ (panel().blockRows.highlightGroup, 1);
    EXPECT_EQ (overlay.pulsingPads, std::set<int>{11});

    // A pad id of -1 means the whole instrument: no single pad row is marked, and b's pad 20
    // pulses.
    panel().markChokeTarget ("b", -1);
    EXPECT_EQ (panel().blockRows.highlightKey, "b");
    EXPECT_EQ (panel().blockRows.highlightGroup, -1);
    EXPECT_EQ (overlay.pulsingPads, std::set<int>{20});

    // Pad 77 belongs to no instrument. The block highlight is cleared, but the id still goes to
    // the overlay as given.
    panel().markChokeTarget ("a", 77);
    EXPECT_EQ (panel().blockRows.highlightKey, "");
    EXPECT_EQ (overlay.pulsingPads, std::set<int>{77});

    // An empty instrument id clears both marks, even when the pad id is a real one.
    panel().markChokeTarget ({}, 11);
    EXPECT_EQ (panel().blockRows.highlightKey, "");
    EXPECT_TRUE (overlay.pulsingPads.empty());
}

//==============================================================================
TEST_F (AxisAndChokes, TheInstrumentChokeMenuFollowsTheType)
{
    struct Case
    {
        const char* id;
        juce::StringArray lines;
    };

    // The three spellings count as one type, so surrounding white space and letter case don't
    // matter. k1 therefore sees two others, and the menu shows the type in capitals.
    add (klom_test::GroupBuilder ("k1", 1).sourceProperty (TF::type, " Kick\t").pad (10, 0, {0}));
    add (klom_test::GroupBuilder ("k2", 2).sourceProperty (TF::type, "kick").pad (20, 0, {0}));
    add (klom_test::GroupBuilder ("k3", 3).sourceProperty (TF::type, "KICK").pad (30, 0, {0}));
    add (klom_test::GroupBuilder ("sn", 4).sourceProperty (TF::type, "snare").pad (40, 0, {0}));
    add (klom_test::GroupBuilder ("sa", 5).sourceProperty (TF::type, "samples").pad (50, 0, {0}));
    add (klom_test::GroupBuilder ("ot", 6).sourceProperty (TF::type, "Other").pad (60, 0, {0}));
    add (klom_test::GroupBuilder ("no", 7).pad (70, 0, {0}));

    // Items 4 to 6 keep their numbers when the three type items are absent. "Clear chokes" is
    // disabled because no instrument here has a choke yet.
    const juce::StringArray common{"4 e- Cuts all the others", "5 e- Cut by all the others", "---",
                                   "6 d- Clear chokes"};
    // Builds the full menu for an instrument with a usable type; the flag is false when no other
    // instrument shares that type, which disables the first three items. "samples", "Other" and a
    // missing type get the common part alone.
    auto typed = [&] (const juce::String& first, const juce::String& second, const juce::String& third, bool on)
    {
        const auto flag = on ? juce::String ("e-") : juce::String ("d-");
        juce::StringArray lines{"1 " + flag + " " + first, "2 " + flag + " " + second, "3 " + flag + " " + third,
                                "---"};
        lines.addArray (common);
        return lines;
    };

    const Case cases[] = {
        {"k1", typed ("Cuts all KICK (2)", "All KICK cut it (2)", "KICK one at a time (2)", true)},
        {"sn",
         typed ("Cuts all SNARE (no other)", "All SNARE cut it (no other)", "SNARE one at a time (no other)", false)},
        {"sa", common},
        {"ot", common},
        {"no", common},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        panel().showInstrumentCutMenu (c.id, {5, 5, 1, 1});
        EXPECT_EQ (menuLines(), c.lines);
        klomui::closeOpenMenu();
    }

    panel().showInstrumentCutMenu ("nowhere", {5, 5, 1, 1});
    EXPECT_EQ (klomui::openMenu(), nullptr) << "an unknown instrument opens no menu";
}

TEST_F (AxisAndChokes, TheInstrumentChokeMenuAddsAndClearsRelations)
{
    add (klom_test::GroupBuilder ("a", 1).sourceProperty (TF::type, "kick").pad (10, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).sourceProperty (TF::type, "kick").pad (20, 0, {0}));
    add (klom_test::GroupBuilder ("c", 3).sourceProperty (TF::type, "snare").pad (30, 0, {0}));
    startRecording();
    // The relation has a direction: chokes (x, y) asks whether x cuts y, so a mutual choke needs
    // both orders checked.
    const auto chokes = [this] (const char* x, const char* y) { return instance->instrumentChokesOf (plugin, x, y); };

    panel().showInstrumentCutMenu ("a", {5, 5, 1, 1});
    // "One at a time" for the type sets both directions between the two kicks and leaves the snare
    // c out.
    ASSERT_TRUE (klomui::pickMenuItem (3));
    EXPECT_EQ (undo().getUndoDescription(), "Choke instruments");
    EXPECT_TRUE (chokes ("a", "b"));
    EXPECT_TRUE (chokes ("b", "a"));
    EXPECT_FALSE (chokes ("a", "c"));

    panel().showInstrumentCutMenu ("c", {5, 5, 1, 1});
    ASSERT_TRUE (klomui::pickMenuItem (4));
    EXPECT_TRUE (chokes ("c", "a"));
    EXPECT_TRUE (chokes ("c", "b"));

    // Clear chokes on a: everything with a goes, b and c keep theirs.
    panel().showInstrumentCutMenu ("a", {5, 5, 1, 1});
    // Clearing works in both directions: c's cut of a goes too, although it was set from c's menu.
    ASSERT_TRUE (klomui::pickMenuItem (6));
    EXPECT_FALSE (chokes ("a", "b"));
    EXPECT_FALSE (chokes ("b", "a"));
    EXPECT_FALSE (chokes ("c", "a"));
    EXPECT_TRUE (chokes ("c", "b"));

    // A tile click is its own step.
    panel().chokesView = true;
    rebuild();
    const auto* a = block ("a");
    ASSERT_NE (a, nullptr);
    ASSERT_TRUE (a->children[0].head);
    const auto& tiles = a->children[0].children[0].items;
    ASSERT_EQ (tiles.size(), 3u);
    // The tiles follow the pool's order, which the test doesn't assume: it looks up a's position
    // and takes any other index as the target.
    const auto own = std::find (panel().poolIds.begin(), panel().poolIds.end(), "a") - panel().poolIds.begin();
    const auto other = own == 0 ? 1 : 0;
    EXPECT_FALSE (tiles[(size_t)own].onClick);
    EXPECT_EQ (tiles[(size_t)own].tooltipText(), "Instrument " + juce::String (own + 1) + " (a): this one.");
    tiles[(size_t)other].onClick();
    EXPECT_EQ (undo().getUndoDescription(), "Choke instrument");
    EXPECT_TRUE (chokes ("a", panel().poolIds[(size_t)other].toRawUTF8()));

    expectUndoRestores (4, "three menu choices and a click");
}

TEST_F (AxisAndChokes, APlayedInstrumentsFrameFadesOverItsFirst320Ms)
{
    add (klom_test::GroupBuilder ("a", 1).pad (10, 0, {0}));
    add (klom_test::GroupBuilder ("b", 2).pad (20, 0, {0}));

    EXPECT_EQ (panel().instrumentPlayLevel ("a"), 0.0f);
    // A stamp 160 ms old is halfway through the 320 ms fade, so the level is about 1 - 160 / 320 =
    // 0.5. The tolerance of 0.05 allows about 16 ms for the test's own running time.
    panel().lastPlayed["a"] = juce::Time::getMillisecondCounterHiRes() - 160.0;
    const auto level = panel().instrumentPlayLevel ("a");
    EXPECT_NEAR (level, 0.5f, 0.05f);
    EXPECT_NEAR (klom::chokeBlinkWidth (0.5f), 1.75f, 1e-6f);
    // From 320 ms on the level is exactly zero, and any delay only makes the stamp older, so this
    // comparison needs no tolerance.
    panel().lastPlayed["a"] = juce::Time::getMillisecondCounterHiRes() - 320.0;
    EXPECT_EQ (panel().instrumentPlayLevel ("a"), 0.0f);

    EXPECT_EQ (InspectorPanel::otherInstrumentIds (plugin, "a"), juce::StringArray ({"b"}));
    // An id that isn't in the plugin excludes nothing, so the full list comes back.
    EXPECT_EQ (InspectorPanel::otherInstrumentIds (plugin, "x"), juce::StringArray ({"a", "b"}));
}
} // namespace
