/*
 * Checks the playfield's selection state on its own. The first test runs the select calls one
 * after another on a single object, so each call must also clear what the previous one left
 * behind. The second writes the fields directly and asks isSelected, so its results do not depend
 * on those calls.
 */
#include "plugin/editor/playfield/PlayfieldSelection.h"

#include <gtest/gtest.h>

#include <vector>

using Kind = PlayfieldSelection::SelectionKind;

// The selection the edit overlay makes and the inspector and the library read,
// without a window: what each kind holds, and which pads count as selected.
TEST (PlayfieldSelection, SelectingTellsOnceAndHoldsTheChoice)
{
    PlayfieldSelection selection;
    int told = 0;
    selection.onSelectionChanged = [&told] { ++told; };

    // Filled beforehand so that the empty check below proves selectPad clears the list.
    selection.padIds = {4, 5};
    selection.selectPad (7, "inst_2");
    EXPECT_EQ (told, 1);
    EXPECT_EQ (selection.selectionKind, Kind::Pad);
    EXPECT_EQ (selection.padId, 7);
    EXPECT_EQ (selection.instrumentId, "inst_2");
    EXPECT_TRUE (selection.padIds.empty());

    // Moving from pad 7 to an instrument must reset padId to -1, or the old pad would linger
    // beside the new kind.
    selection.selectInstrument ("inst_3");
    EXPECT_EQ (told, 2);
    EXPECT_EQ (selection.selectionKind, Kind::Instrument);
    EXPECT_EQ (selection.padId, -1);
    EXPECT_EQ (selection.instrumentId, "inst_3");

    selection.onSelectionChanged = nullptr;
    selection.selectPad (1, "inst_1"); // an empty hook is skipped
    EXPECT_EQ (selection.padId, 1);
}

TEST (PlayfieldSelection, WhichPadsAreSelected)
{
    struct Case
    {
        Kind kind;
        juce::String instrument;
        int pad;
        std::vector<int> list;
        int askedPad;
        juce::String askedInstrument;
        bool selected;
    };

    // Kind decides which field counts: with pad 3 selected, asking for pad 3 under inst_9 still
    // matches, while pad 4 under inst_1 does not. An empty instrument id matches nothing, even an
    // empty one.
    const std::vector<Case> cases{
        {Kind::None, {}, -1, {}, 3, "inst_1", false},
        {Kind::Pad, "inst_1", 3, {}, 3, "inst_9", true},
        {Kind::Pad, "inst_1", 3, {}, 4, "inst_1", false},
        {Kind::Instrument, "inst_1", -1, {}, 8, "inst_1", true},
        {Kind::Instrument, "inst_1", -1, {}, 8, "inst_2", false},
        {Kind::Instrument, {}, -1, {}, 8, {}, false},
        {Kind::List, {}, -1, {2, 6}, 6, "inst_4", true},
        {Kind::List, {}, -1, {2, 6}, 5, "inst_4", false},
    };

    for (const auto& c : cases)
    {
        PlayfieldSelection selection;
        selection.selectionKind = c.kind;
        selection.instrumentId = c.instrument;
        selection.padId = c.pad;
        selection.padIds = c.list;
        // The streamed values identify the failing row.
        EXPECT_EQ (selection.isSelected (c.askedPad, c.askedInstrument), c.selected)
            << (int)c.kind << " " << c.askedPad << " " << c.askedInstrument;
    }
}
