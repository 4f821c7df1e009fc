/*
 * Drives chips and their containers directly, with made-up mouse events and no window: each test
 * sets a component up, acts on it and reads back its callbacks, pixels or bounds. The gesture
 * fixture gathers callback names in one list, so their order is tested along with their presence.
 * The containers' tests add chips, change a size and compare tile sides and positions worked out
 * by hand. The notes' test runs an authoring block on a whole plugin instance, whose undo manager
 * it checks.
 */
#include "plugin/editor/chips/Chip.h"
#include "plugin/editor/chips/ChipBlock.h"
#include "plugin/editor/chips/ChipStrip.h"
#include "plugin/editor/inspector/AuthoringBlock.h"
#include "plugin/model/IDs.h"
#include "plugin/model/LayoutNoteIDs.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

/* ChipGestures: clicks against drags, popup clicks, the glow of a flash and of the
   hover, the fill; the strip's and the block's tiles; the authoring notes
   written as one undo step. */

namespace chips_test
{
// A chip being dragged needs a drag container among its parents, so the holder is one.
struct ChipHolder : juce::Component, juce::DragAndDropContainer
{
};

// The event carries both the present point and the point of the press, from which JUCE measures
// the drag distance.
juce::MouseEvent chipMouse (juce::Component& target, juce::Point<int> at, juce::Point<int> down,
                            juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                             down.toFloat(), now, 1, false);
}

struct ChipGestures : ::testing::Test
{
    void SetUp() override
    {
        holder.setSize (100, 100);
        holder.addAndMakeVisible (chip);
        chip.setBounds (0, 0, 36, 36);
        chip.onPress = [this] { calls.add ("press"); };
        chip.onPressEnd = [this] { calls.add ("end"); };
        chip.onClick = [this] { calls.add ("click"); };
        chip.onDragStart = [this] { calls.add ("drag"); };
        chip.dragDescription = [] { return juce::var ("chip"); };
    }

    // The press is at (5, 5), so a target of (11, 5) is a move of 6 px. The list is emptied first,
    // and the answer holds this gesture's callbacks only.
    juce::String gesture (juce::Point<int> to, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        calls.clear();
        const juce::Point<int> from (5, 5);
        chip.mouseDown (chipMouse (chip, from, from, mods));
        chip.mouseDrag (chipMouse (chip, to, from, mods));
        chip.mouseUp (chipMouse (chip, to, from, mods));
        return calls.joinIntoString (";");
    }

    // The image starts out transparent, so the alpha of a pixel shows just what the chip painted.
    juce::Image painted()
    {
        juce::Image image (juce::Image::ARGB, 36, 36, true);
        juce::Graphics g (image);
        chip.paintEntireComponent (g, false);
        return image;
    }

    ChipHolder holder;
    Chip chip;
    juce::StringArray calls;
};
} // namespace chips_test

using namespace chips_test;

TEST_F (ChipGestures, SixPixelsClickSevenDrag)
{
    EXPECT_EQ (gesture ({11, 5}), "press;end;click");
    EXPECT_EQ (gesture ({12, 5}), "press;end;drag");
    EXPECT_TRUE (chip.dragging);

    chip.dragDescription = nullptr;
    EXPECT_EQ (gesture ({30, 5}), "press;end;click") << "nothing to drag";

    // A popup click reaches the toolkit's popup callback, never onPress.
    chip.onPopupClick = [this] { calls.add ("popup"); };
    EXPECT_EQ (gesture ({5, 5}, juce::ModifierKeys::rightButtonModifier), "popup;end;click");
    chip.onPopupClick = nullptr;
    // This is the base class's callback, which Chip's own onClick hides; with both set, one
    // gesture calls the two at different steps.
    chip.klomui::Clickable::onClick = [this] { calls.add ("toolkit"); };
    EXPECT_EQ (gesture ({5, 5}, juce::ModifierKeys::rightButtonModifier), "toolkit;end;click");

    chip.hitArea = [] { return juce::Rectangle<int> (0, 0, 10, 10); };
    // A rectangle's right and bottom edges lie outside it, so 9 is the last pixel that hits.
    EXPECT_TRUE (chip.hitTest (9, 9));
    EXPECT_FALSE (chip.hitTest (10, 10));
}

TEST_F (ChipGestures, FlashesFadeAndHoverGlowsAtHalfStrength)
{
    klomui::SteppedTimeSource clock (10000.0);
    // painted() passes no time, so the paint code has to read this clock for its glow to match the
    // one worked out at 10000.
    klomui::ScopedTimeSource useClock (clock);

    chip.flashStart = 10000.0 - 150.0;
    // 150 ms is half of the flash's 300, and 64 is what is left of the glow; under the mouse the
    // hover's stronger 128 shows instead.
    EXPECT_EQ (chip.glowAlpha (10000.0, false), 64);
    EXPECT_EQ (chip.glowAlpha (10000.0, true), 128);
    EXPECT_EQ (chip.glowAlpha (10000.0 + 150.0, false), 0) << "300 ms old";
    chip.flashStart = 0.0;
    EXPECT_EQ (chip.glowAlpha (10000.0, false), 0);

    // Painted: the accent at alpha 64 over no fill.
    chip.flashStart = 10000.0 - 150.0;
    chip.accent = juce::Colours::white;
    chip.fillColour = [] { return juce::Colours::transparentBlack; };
    EXPECT_NEAR (painted().getPixelAt (4, 20).getAlpha(), 64, 1);

    chip.flashStart = 0.0;
    EXPECT_EQ (painted().getPixelAt (4, 20).getAlpha(), 0) << "a transparent fill shows nothing";
    chip.fillColour = [] { return juce::Colours::red; };
    EXPECT_EQ (painted().getPixelAt (4, 20), juce::Colours::red);
    chip.isPlaceholder = [] { return true; };
    EXPECT_EQ (painted().getPixelAt (4, 20).getAlpha(), 0) << "a placeholder never shows its fill";
}

TEST (ChipContainers, StripAndBlockTilesFollowTheWidth)
{
    ChipStrip strip;
    juce::OwnedArray<Chip> chips;

    for (int i = 0; i < 10; ++i)
        strip.grid.addAndMakeVisible (chips.add (new Chip()));

    strip.setSize (200, 62);
    EXPECT_EQ (strip.grid.tile, 48);
    // 10 tiles of 48 and 9 gaps of 2: 480 + 18 = 498. The tile side fits four across: (200 - 3 *
    // 2) / 4 = 48.5, cut to 48.
    EXPECT_EQ (strip.grid.getWidth(), 498);
    EXPECT_EQ (chips[9]->getBounds(), juce::Rectangle<int> (9 * 50, 0, 48, 48));
    EXPECT_EQ (strip.getNaturalSize ({200, -1}), juce::Point<int> (200, 62));

    strip.maxTile = 40;
    strip.resized();
    EXPECT_EQ (strip.grid.tile, 40);

    chips[9]->setVisible (false);
    strip.resized();
    EXPECT_EQ (strip.grid.getWidth(), 9 * 40 + 16) << "only visible chips count";

    ChipBlock block;
    juce::OwnedArray<Chip> tiles;

    for (int i = 0; i < 5; ++i)
        block.grid.addAndMakeVisible (tiles.add (new Chip()));

    block.targetTile = 40;
    block.setSize (200, 300);
    EXPECT_EQ (block.grid.columns, 4);
    // 8 px of the width stay free: (200 - 8 - 3 * 2) / 4 = 46.5, cut to 46. At a width of 20 the
    // single column gets 20 - 8 = 12.
    EXPECT_EQ (block.grid.tile, 46);
    EXPECT_EQ (tiles[4]->getBounds(), juce::Rectangle<int> (0, 48, 46, 46)) << "the fifth starts the second row";
    EXPECT_EQ (block.grid.getHeight(), juce::jmax (300, 2 * 46 + 2));
    // The five chips fill two rows, but the natural height has room for three: 3 * 46 and two gaps
    // of 2 make 142.
    EXPECT_EQ (block.getNaturalSize ({200, -1}), juce::Point<int> (200, 3 * 46 + 4));

    block.setSize (20, 300);
    EXPECT_EQ (block.grid.columns, 1);
    EXPECT_EQ (block.grid.tile, 12);

    block.setSize (8, 300);
    EXPECT_EQ (block.grid.tile, 8) << "never below 8 px";
}

TEST (AuthoringNotes, WrittenAsOneUndoStepOnlyWhenChanged)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto& undo = instance->undoManager;
    namespace N = klom::LayoutNoteIDs;

    juce::ValueTree source ("SOUND_SOURCE");
    source.setProperty (N::authorDoes, "kicks", nullptr);
    AuthoringBlock block (*instance);
    block.bind (source);
    EXPECT_EQ (block.doesEditor.getText(), "kicks");
    EXPECT_FALSE (block.doesEditor.isVisible()) << "folded";

    // Emptied first, so that canUndo() speaks of the commit alone.
    undo.clearUndoHistory();
    block.commitNotes();
    EXPECT_FALSE (undo.canUndo()) << "unchanged: nothing written";

    block.notesEditor.setText ("loud", false);
    block.commitNotes();
    EXPECT_EQ (source[N::authorNotes].toString(), "loud");
    EXPECT_EQ (undo.getUndoDescription(), "Authoring notes");

    block.doesEditor.setText ("", false);
    block.commitNotes();
    EXPECT_FALSE (source.hasProperty (N::authorDoes)) << "a cleared note loses its property";
    // One undo takes back the last commit only: the "loud" from the commit before is still there
    // when Escape reloads below.
    undo.undo();
    EXPECT_EQ (source[N::authorDoes].toString(), "kicks");

    // Escape reloads both from the node.
    block.doesEditor.setText ("draft", false);
    block.notesEditor.setText ("draft", false);
    block.textEditorEscapeKeyPressed (block.doesEditor);
    EXPECT_EQ (block.doesEditor.getText(), "kicks");
    EXPECT_EQ (block.notesEditor.getText(), "loud");

    // Binding another node commits the one before.
    block.notesEditor.setText ("softer", false);
    juce::ValueTree other ("SOUND_SOURCE");
    block.bind (other);
    EXPECT_EQ (source[N::authorNotes].toString(), "softer");
    EXPECT_TRUE (block.notesEditor.getText().isEmpty());

    // Folding: the header's strip flips it and shows the editors of a bound node.
    block.setSize (300, 28);
    int folds = 0;
    block.onFoldChanged = [&folds] { ++folds; };
    block.mouseUp (chipMouse (block, {20, 10}, {20, 10}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (block.open);
    EXPECT_TRUE (block.doesEditor.isVisible());
    EXPECT_EQ (block.getNaturalSize ({}), juce::Point<int> (-1, 198));
    // The block is 300 wide; a click at 295 misses the strip, so the fold count stays at 1.
    block.mouseUp (chipMouse (block, {295, 10}, {295, 10}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (block.open) << "outside the header strip";
    EXPECT_EQ (folds, 1);
}

TEST (ChipContainers, TileSidesAndRowsFromTheirWidths)
{
    juce::OwnedArray<Chip> chips;
    const auto fill = [&chips] (ChipGrid& grid, int n)
    {
        for (int i = 0; i < n; ++i)
            grid.addAndMakeVisible (chips.add (new Chip()));
    };

    struct StripCase
    {
        int width, chips, tile, gridWidth;
    };

    // 30 chips: 30 * 23 + 29 * 2 = 748. With 0 or 2 chips the grid keeps the strip's width of 100.
    // At a width of 20, (20 - 6) / 4 would be 3, so the tile stops at 8 and three chips take 3 * 8
    // + 2 * 2 = 28.
    for (const auto& c :
         {StripCase{100, 30, 23, 748}, StripCase{100, 0, 23, 100}, StripCase{100, 2, 23, 100}, StripCase{20, 3, 8, 28}})
    {
        ChipStrip strip;
        fill (strip.grid, c.chips);
        strip.setSize (c.width, 40);
        EXPECT_EQ (strip.grid.tile, c.tile) << c.width << " wide";
        EXPECT_EQ (strip.grid.getWidth(), c.gridWidth) << c.chips << " chips";
        EXPECT_EQ (strip.getNaturalSize ({c.width, -1}).y, c.tile + 14);
        chips.clear();
    }

    // Grid mode: the fifth of 5 visible chips starts the second row; a hidden one leaves no gap.
    ChipGrid grid;
    fill (grid, 6);
    chips[1]->setVisible (false);
    grid.setSize (200, 200);
    // Chips 0, 2, 3 and 4 fill the first row of four, so chip 5 starts the next at 36 + 2 = 38.
    EXPECT_EQ (chips[5]->getBounds(), juce::Rectangle<int> (0, 38, 36, 36));
    EXPECT_EQ (chips[2]->getBounds(), juce::Rectangle<int> (38, 0, 36, 36));
    EXPECT_EQ (grid.contentHeight(), 74);
    chips.clear();
    EXPECT_EQ (grid.contentHeight(), 0);

    ChipBlock empty;
    EXPECT_EQ (empty.scroller.heightForWidth (300), 0) << "no chips, no rows";
}

TEST_F (ChipGestures, AnEmptyHitAreaNeverTakesTheMouse)
{
    chip.hitArea = [] { return juce::Rectangle<int>(); };
    // An empty rectangle contains no point, not even its own corner.
    EXPECT_FALSE (chip.hitTest (0, 0));
    EXPECT_FALSE (chip.hitTest (18, 18));

    // Without a popup callback a right-click is a press for the toolkit, never a hold.
    chip.klomui::Clickable::onClick = [this] { calls.add ("toolkit"); };
    EXPECT_EQ (gesture ({5, 5}, juce::ModifierKeys::rightButtonModifier), "toolkit;end;click");
    // Ctrl with the left button goes the same way and gives no "press".
    EXPECT_EQ (gesture ({5, 5}, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier),
               "toolkit;end;click");
}
