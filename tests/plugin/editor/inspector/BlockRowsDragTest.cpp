/*
 * Feeds made-up pointer, drag and file events into BlockRows and checks where things land and what
 * is reported. The DragRows fixture builds three blocks and wires the view's callbacks to one list
 * of strings, calls, so a test compares a whole gesture with a short text such as "move 0 1".
 * Blocks are dragged by mouseDown, mouseDrag and mouseUp in that order, while items and files from
 * elsewhere come in through the drag and drop target methods. Modifier and held keys are read from
 * a fake input state, which a test can change in the middle of a drag. The last test repeats a
 * block drag in a real window, because the picture under the pointer is a desktop window of its
 * own.
 */
#include "plugin/editor/inspector/BlockRows.h"
#include "plugin/editor/playfield/InputState.h"
#include "ui_toolkit/look/Tones.h"

#include <gtest/gtest.h>

#include "QuietProcessor.h"

/* Drag and drop in the block rows: blocks moved and copied by synthetic
   pointer events (Escape and Alt held through the input seam), where drops
   land, the drag badges by their pixels, and the floating picture of a
   dragged block in a real window. */

namespace block_rows_drag_test
{
// Both colours are bright (their strongest channels are 0xE0 and 0xFF), so darkIn counts neither
// of them as part of a glyph.
const juce::Colour dragRed{0xFFE0403A};
const juce::Colour dragBlue{0xFF2885FF};

// A tile starts without callbacks; tests that need drops set them on the node inside the view.
BlockNode tileNode (const char* caption)
{
    BlockNode node;
    node.caption = caption;
    node.colour = dragRed;
    return node;
}

BlockNode groupNode (std::vector<BlockNode> tiles)
{
    BlockNode group;
    group.colour = dragRed;
    group.children = std::move (tiles);
    return group;
}

/** Three blocks, 91 px apart: block 0 with two groups of one tile, blocks 1
    and 2 with one group of one tile. The first tile's group lies at x 123 to
    222, its tile at (150, 26, 72, 53). */
struct DragRows : ::testing::Test
{
    // Block 1 alone is blue, so a reported colour tells it from its neighbours, and block 0 alone
    // has a second group, which gives it one more insertion slot.
    void SetUp() override
    {
        std::vector<BlockNode> blocks;

        for (int b = 0; b < 3; ++b)
        {
            BlockNode block;
            block.key = "b" + juce::String (b);
            block.colour = b == 1 ? dragBlue : dragRed;
            block.children.push_back (groupNode ({tileNode ("A")}));

            if (b == 0)
                block.children.push_back (groupNode ({tileNode ("B")}));

            // Clicks go into the same list as moves and copies, so an empty list also proves that
            // a gesture was not taken for a click.
            block.onClick = [this, b] { calls.add ("click " + juce::String (b)); };
            blocks.push_back (std::move (block));
        }

        view.setBlocks (std::move (blocks));
        view.setSize (600, 400);
        view.onMoveBlock = [this] (int from, int to)
        { calls.add ("move " + juce::String (from) + " " + juce::String (to)); };
        view.onCopyBlock = [this] (int from, int to)
        { calls.add ("copy " + juce::String (from) + " " + juce::String (to)); };
    }

    juce::MouseEvent event (juce::Point<int> at, juce::Point<int> downAt)
    {
        const auto now = juce::Time::getCurrentTime();
        // Both positions are in the view's own coordinates. The press position goes into each
        // event, since the travel of a drag is measured from it.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                                 0.0f, 0.0f, 0.0f, &view, &view, now, downAt.toFloat(), now, 1, false);
    }

    /** Press at one point, drag through the others, release at the last; the calls made. */
    juce::StringArray press (std::vector<juce::Point<int>> points, std::function<void (size_t)> beforeDrag = {})
    {
        // Each gesture starts with an empty list, so the result holds its own calls and nothing
        // from the one before.
        calls.clear();
        const auto from = points.front();
        view.mouseDown (event (from, from));

        for (size_t i = 1; i < points.size(); ++i)
        {
            // Runs before the drag to points[i], with i counting from 1, so a test can press a key
            // between two moves of the same gesture.
            if (beforeDrag)
                beforeDrag (i);

            view.mouseDrag (event (points[i], from));
        }

        view.mouseUp (event (points.back(), from));
        return calls;
    }

    // Drops are described by a value and a position in the view; there is no source component, so
    // the tests do not depend on one.
    static juce::DragAndDropTarget::SourceDetails details (const juce::var& description, juce::Point<int> at)
    {
        return {description, nullptr, at};
    }

    BlockRows view;
    juce::StringArray calls;
    klom::input::FakeInputState keys;
    // Built from keys, so it has to be declared after it; members are destroyed in reverse order,
    // which ends the override before the fake state goes.
    klom::input::ScopedInputState heldKeys{keys};
};

/** Dark pixels (the glyph's tone 0) in a row of a badge image between two xs. */
int darkIn (const juce::Image& image, int y, int x0, int x1)
{
    // A fully transparent pixel has brightness 0 and would count as dark, so the spans given to
    // this function must stay inside the badge.
    int count = 0;

    for (int x = x0; x <= x1; ++x)
        if (image.getPixelAt (x, y).getBrightness() < 0.5f)
            ++count;

    return count;
}
} // namespace block_rows_drag_test

using namespace block_rows_drag_test;

TEST_F (DragRows, BlocksMoveToTheGapTheyAreDroppedIn)
{
    struct Case
    {
        // The drop gap is the number of block centres above the pointer. For a move, a gap below
        // the dragged block counts one less, because the block leaves its old place: y 180 is past
        // the centres 44 and 135, so gap 2, and block 0 ends at index 1. Block 2 dropped at y 20
        // is above all centres and goes to index 0 unchanged.
        int fromY, toY;
        const char* expected;
    };

    // Block centres lie at y 44, 135 and 226.
    const Case cases[] = {
        {40, 100, ""},          // block 0 to gap 1: where it was
        {40, 180, "move 0 1"},  // to gap 2
        {40, 300, "move 0 2"},  // below the last
        {220, 20, "move 2 0"},  // block 2 to gap 0
        {130, 240, "move 1 2"}, // block 1 below the last
    };

    for (const auto& c : cases)
    {
        // The middle point lies 10 px from the press, enough to start the drag before the pointer
        // reaches its goal.
        EXPECT_EQ (press ({{50, c.fromY}, {50, c.fromY + 10}, {50, c.toY}}).joinIntoString (";"), c.expected)
            << c.fromY << " to " << c.toY;
        // The drop mark and the picture taken of the block must both be gone after the release,
        // also when the block stayed where it was.
        EXPECT_EQ (view.blockDropGap, -1);
        EXPECT_FALSE (view.blockSnapshot.isValid());
    }

    // Seven pixels of travel make a drag; six still make a click.
    EXPECT_EQ (press ({{50, 40}, {50, 46}}).joinIntoString (";"), "click 0");
}

TEST_F (DragRows, AltCopiesEscapeCancelsAndTheOutsideTakesNothing)
{
    keys.mods = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // y 100 is gap 1. A move there would change nothing, but a copy leaves the original in place,
    // so the gap is passed on without the correction.
    EXPECT_EQ (press ({{50, 40}, {50, 100}}).joinIntoString (";"), "copy 0 1") << "the gap as it is";

    // Takes the callback away and keeps it, so that the fixture's own can be put back afterwards.
    const auto onCopy = std::exchange (view.onCopyBlock, nullptr);
    // With Alt still held, the drag falls back to a move: gap 2 becomes index 1.
    EXPECT_EQ (press ({{50, 40}, {50, 180}}).joinIntoString (";"), "move 0 1") << "no copy without its callback";
    view.onCopyBlock = onCopy;
    keys.mods = {};

    // Escape during the drag: nothing moves and the release is no click.
    const auto cancelled = press ({{50, 40}, {50, 100}, {50, 180}, {50, 200}},
                                  [this] (size_t i)
                                  {
                                      // The first drag event has already begun the drag when
                                      // Escape goes down, and the key stays held through the
                                      // remaining move and the release.
                                      if (i == 2)
                                          keys.heldKeys.add (juce::KeyPress::escapeKey);
                                  });
    // Without this, Escape would still be down for the gestures that follow.
    keys.heldKeys.clear();
    EXPECT_TRUE (cancelled.isEmpty()) << cancelled.joinIntoString (";");
    EXPECT_EQ (view.blockDropGap, -1);

    // Released outside the view's bounds: nothing.
    EXPECT_TRUE (press ({{50, 40}, {50, 180}, {50, 1000}}).isEmpty());

    // A press on a group or a tile never moves a block.
    EXPECT_TRUE (press ({{180, 50}, {180, 300}}).isEmpty());

    // Without onMoveBlock a block does not move.
    const auto onMove = std::exchange (view.onMoveBlock, nullptr);
    // The drag would reach gap 3. The empty list shows that it does not turn into a click either.
    EXPECT_TRUE (press ({{50, 40}, {50, 300}}).isEmpty());
    view.onMoveBlock = onMove;
}

TEST_F (DragRows, TheExternalTargetTakesTheBlockAndNothingElse)
{
    juce::StringArray hovers;
    // The view has no parent and sits at (0, 0), so x 520 in the view is also x 520 on the screen.
    view.isOverExternalTarget = [] (juce::Point<int> screen) { return screen.x > 500; };
    view.onExternalTargetHover = [&hovers] (bool on) { hovers.add (on ? "on" : "off"); };
    view.onDropOnExternalTarget = [this] (int block) { calls.add ("external " + juce::String (block)); };

    // The release at y 40 lies above the first centre, so inside the rows it would read "move 1
    // 0"; over the external target the drop goes there instead.
    EXPECT_EQ (press ({{50, 130}, {520, 180}, {550, 40}}).joinIntoString (";"), "external 1");
    // Two events lie over the target but "on" comes once, since just the changes are reported. The
    // drop itself sends the closing "off".
    EXPECT_EQ (hovers.joinIntoString (";"), "on;off");

    hovers.clear();
    // Leaving the target turns the hover off and makes the drag an ordinary move again: gap 3, so
    // index 2.
    EXPECT_EQ (press ({{50, 130}, {520, 180}, {50, 300}}).joinIntoString (";"), "move 1 2");
    EXPECT_EQ (hovers.joinIntoString (";"), "on;off");

    // Without the drop callback the target is never asked.
    view.onDropOnExternalTarget = nullptr;
    hovers.clear();
    EXPECT_EQ (press ({{50, 130}, {520, 300}}).joinIntoString (";"), "move 1 2");
    EXPECT_TRUE (hovers.isEmpty());
}

TEST_F (DragRows, GapsSlotsAndInsertions)
{
    struct GapCase
    {
        juce::Point<int> at;
        int gap;
    };

    const GapCase gaps[] = {
        {{10, 5}, 0},   {{10, 84}, 1},  {{10, 98}, 1},  {{10, 99}, -1}, {{10, 50}, -1},
        {{10, 175}, 2}, {{10, 265}, 3}, {{10, 395}, 3}, {{-1, 5}, -1},  {{592, 5}, -1},
    };

    // A gap takes the pointer only in a narrow band between blocks: y 98 still belongs to gap 1,
    // while y 99 is already block 1. The last gap reaches down through the free space, so y 395
    // gives 3. Points beside the rows, x -1 and x 592, have no gap.
    for (const auto& c : gaps)
        EXPECT_EQ (view.gapAt (c.at), c.gap) << c.at.toString();

    // Counts the groups. The valid slot positions run from 0 to this count inclusive, since
    // something can also be inserted after the last group.
    EXPECT_EQ (view.slotCount (0), 2);
    // Slots lie in the middle of the 8 px between groups. The first group spans x 123 to 222, so
    // slot 0 is at 123 - 4 = 119 and slot 1 at 222 + 4 = 226; each group with its space is 107
    // wide, so slot 2 is at 333.
    EXPECT_EQ (view.slotX (0, 0), std::optional<int> (119));
    EXPECT_EQ (view.slotX (0, 1), std::optional<int> (226));
    EXPECT_EQ (view.slotX (0, 2), std::optional<int> (333));
    EXPECT_EQ (view.slotX (0, 3), std::nullopt);
    EXPECT_EQ (view.slotX (1, 1), std::optional<int> (226));
    EXPECT_EQ (view.slotX (5, 0), std::nullopt);

    // Insertions need both callbacks and a description; the block decides.
    EXPECT_EQ (view.insertionAt ("x", {226, 40}), std::pair (-1, -1)) << "no callbacks";
    view.acceptsInsert = [] (int block, const juce::var&) { return block == 0; };
    view.onInsert = [this] (int b, int s, const juce::var& d)
    { calls.add ("insert " + juce::String (b) + " " + juce::String (s) + " " + d.toString()); };
    EXPECT_EQ (view.insertionAt ("x", {226, 40}), std::pair (0, 1));
    EXPECT_EQ (view.insertionAt ("x", {114, 40}), std::pair (0, 0)) << "10 px left of the viewport still counts";
    // x 240 is 14 px from the slot at 226, too far to count as that slot.
    EXPECT_EQ (view.insertionAt ("x", {240, 40}), std::pair (-1, -1));
    EXPECT_EQ (view.insertionAt ("x", {119, 130}), std::pair (-1, -1)) << "block 1 refuses";
    EXPECT_EQ (view.insertionAt (juce::var(), {226, 40}), std::pair (-1, -1));

    // x 228 is 2 px beside the slot and still lands in slot 1. No drag enter or move came first,
    // so the drop finds its place from its own position.
    view.itemDropped (details ("x", {228, 40}));
    EXPECT_EQ (calls.joinIntoString (";"), "insert 0 1 x");

    BlockRows empty;
    empty.setSize (600, 400);
    // Without blocks there is no gap at all, not even gap 0 at the top.
    EXPECT_EQ (empty.gapAt ({10, 5}), -1);
}

TEST_F (DragRows, DropsGoToTheNodeThatTakesThem)
{
    // These references point into the view's own nodes, so callbacks set here take effect at once.
    // They hold only until the list of blocks is replaced.
    auto& block0 = view.blocks[0];
    auto& group0 = block0.children[0];
    auto& tile0 = group0.children[0];
    // Makes a test that accepts exactly one description; record, below, makes the handler that
    // logs the drop under a name.
    const auto is = [] (const char* text) { return [text] (const juce::var& d) { return d.toString() == text; }; };
    const auto record = [this] (const char* what)
    { return [this, what] (const juce::var& d) { calls.add (juce::String (what) + " " + d.toString()); }; };

    tile0.acceptsDrop = is ("tile");
    tile0.onDrop = record ("tile");
    // Takes everything except "tile", so that description can only end at the tile, while others
    // climb past it to the block.
    block0.acceptsDrop = [] (const juce::var& d) { return d.toString() != "tile"; };
    block0.onDrop = record ("block");
    view.acceptsDrop = is ("new");
    view.onDropFree = record ("free");

    const juce::Point<int> onTile{180, 50}, onGroup{135, 40}, below{10, 395};

    EXPECT_EQ (view.acceptingPathAt (onTile, "tile", {}), (BlockRows::Path{0, 0, 0}));
    // The search starts at the deepest node under the point and goes up. The tile refuses "other"
    // and the group has no test of its own yet, which leaves the block.
    EXPECT_EQ (view.acceptingPathAt (onTile, "other", {}), (BlockRows::Path{0}))
        << "the block takes what the tile does not";
    EXPECT_EQ (view.acceptingPathAt (onGroup, "other", {}), (BlockRows::Path{0}));
    // The third argument is the path of the tile being dragged. Over the group it came from, the
    // search stops at that group instead of climbing to the block, so a tile let go at home does
    // not land in the block by accident.
    EXPECT_EQ (view.acceptingPathAt (onGroup, "other", {0, 0, 0}), (BlockRows::Path{}))
        << "a tile over its own group lands there or nowhere";
    group0.acceptsDrop = is ("other");
    EXPECT_EQ (view.acceptingPathAt (onGroup, "other", {0, 0, 0}), (BlockRows::Path{0, 0}));
    EXPECT_EQ (view.acceptingPathAt (below, "other", {}), (BlockRows::Path{}));
    EXPECT_EQ (view.acceptingPathAt (onTile, juce::var(), {}), (BlockRows::Path{}));

    EXPECT_TRUE (view.isInterestedInDragSource (details ("tile", {})));
    // Nodes are not the only ones asked: the view's own acceptsDrop takes "new" for the free area
    // too.
    EXPECT_TRUE (view.isInterestedInDragSource (details ("new", {})));
    EXPECT_FALSE (view.isInterestedInDragSource (details (juce::var(), {})));

    view.itemDragEnter (details ("tile", onTile));
    EXPECT_EQ (view.dropTarget, (BlockRows::Path{0, 0, 0}));
    view.itemDropped (details ("tile", onTile));
    view.itemDropped (details ("new", below));
    // The block takes "new" as well and comes before the free area.
    view.itemDropped (details ("new", onTile));
    // Block 1 has no test and so refuses, and a point on a block does not count as free. This drop
    // leaves no entry in the list.
    view.itemDropped (details ("new", {50, 130}));
    EXPECT_EQ (calls.joinIntoString (";"), "tile tile;free new;block new") << "free only on no block";
    EXPECT_EQ (view.dropTarget, BlockRows::Path{});

    // Between blocks when the owner takes it there.
    calls.clear();
    view.onDropBetween = [this] (const juce::var& d, int gap)
    { calls.add ("between " + juce::String (gap) + " " + d.toString()); };
    // y 395 is in the last gap. With onDropBetween set, the gap is marked and takes the drop that
    // went to onDropFree before.
    view.itemDragMove (details ("new", below));
    EXPECT_EQ (view.dropGap, 3);
    view.itemDragExit (details ("new", below));
    EXPECT_EQ (view.dropGap, -1);
    // dropGap is -1 again after the exit, so the drop works out gap 3 from its own position and
    // not from the mark.
    view.itemDropped (details ("new", below));
    EXPECT_EQ (calls.joinIntoString (";"), "between 3 new");

    // While drops are blocked nothing lands and the marks go.
    calls.clear();
    // Asked during the drag as well as at the drop, so blocking also takes effect when a drag is
    // already under way.
    view.isDropBlocked = [] { return true; };
    view.itemDragMove (details ("tile", onTile));
    view.itemDropped (details ("tile", onTile));
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_EQ (view.dropTarget, BlockRows::Path{});
}

TEST_F (DragRows, TheBlockUnderADragIsReported)
{
    std::vector<std::pair<std::optional<juce::Colour>, bool>> reports;
    view.onDragOverBlock = [&reports] (const juce::var&, std::optional<juce::Colour> c, bool onTile) {
        reports.push_back ({c, onTile});
    };

    view.itemDragMove (details ("x", {180, 50}));
    // Still the same tile, so nothing new is reported: six events give five reports. The exit
    // counts as leaving the block and sends an empty colour.
    view.itemDragMove (details ("x", {190, 55}));
    view.itemDragMove (details ("x", {50, 130}));
    view.itemDragMove (details ("x", {10, 395}));
    view.itemDragMove (details ("x", {180, 50}));
    view.itemDragExit (details ("x", {180, 50}));

    const std::vector<std::pair<std::optional<juce::Colour>, bool>> expected{
        {dragRed, true}, {dragBlue, false}, {std::nullopt, false}, {dragRed, true}, {std::nullopt, false}};
    EXPECT_EQ (reports, expected);
}

TEST_F (DragRows, FilesReachTheLayerStripWithoutADescription)
{
    auto& tile0 = view.blocks[0].children[0].children[0];
    juce::StringArray got;
    tile0.onLayerFilesDropped = [&got] (const juce::StringArray& files) { got.addArray (files); };
    // The node needs no acceptsDrop for this; having onLayerFilesDropped is enough.
    EXPECT_TRUE (view.isInterestedInFileDrag ({"/a.wav"})) << "a node takes files";

    view.fileDragEnter ({"/a.wav"}, 180, 50);
    // The strip appears as soon as files are over its tile, before the pointer reaches the strip,
    // so overStrip is still false at y 50.
    EXPECT_EQ (view.stripTile, std::make_tuple (0, 0, 0));
    EXPECT_FALSE (view.overStrip);
    // The tile ends at y 26 + 53 = 79 and the strip starts 3 px below it with the same x and
    // width. It runs from y 82 to 101, so the move to y 90 is inside.
    const auto strip = view.rowGeometry()[0].groups[0].strip;
    EXPECT_EQ (strip, juce::Rectangle<int> (150, 82, 72, 20));

    view.fileDragMove ({"/a.wav"}, 180, 90);
    EXPECT_TRUE (view.overStrip);
    view.filesDropped ({"/a.wav"}, 180, 90);
    EXPECT_EQ (got, juce::StringArray ("/a.wav"));
    EXPECT_EQ (view.stripTile, std::make_tuple (-1, -1, -1));

    // Elsewhere in the tree no one takes the files.
    got.clear();
    view.filesDropped ({"/b.wav"}, 50, 130);
    EXPECT_TRUE (got.isEmpty());
}

TEST_F (DragRows, BadgesTellMoveCopyAndReplace)
{
    juce::Image picture (juce::Image::ARGB, 40, 30, true);
    picture.clear (picture.getBounds(), dragRed);

    // The second argument picks the glyph: 0 for move, 1 for copy, 2 for replace.
    const auto move = BlockRows::makeBadgeImage (picture, 0, dragBlue);
    const auto copy = BlockRows::makeBadgeImage (picture, 1, dragBlue);
    const auto replace = BlockRows::makeBadgeImage (picture, 2, dragBlue);

    for (const auto* image : {&move, &copy, &replace})
    {
        // The badge is centred on the picture's bottom right corner and sticks out 9 px on both
        // sides: 40 + 9 by 30 + 9.
        EXPECT_EQ (image->getBounds(), juce::Rectangle<int> (0, 0, 49, 39));
        EXPECT_EQ (image->getPixelAt (5, 5), dragRed) << "the picture at the top left";
        // (34, 24) lies on the picture but under the badge, so blue here shows that the badge is
        // drawn on top.
        EXPECT_EQ (image->getPixelAt (34, 24), dragBlue) << "the badge in the node's colour";
        EXPECT_EQ (image->getPixelAt (48, 2).getAlpha(), 0) << "clear beside the picture";
    }

    // The badge's centre is (40, 30): copy crosses it with a bar on row 29/30,
    // replace has its arrows on rows 27/28 and 31/32, move a diagonal.
    EXPECT_GE (darkIn (copy, 29, 37, 42), 5);
    // The limit is 3 and not 0 because other glyphs may cross this row with a few pixels; a full
    // bar gives at least 5.
    EXPECT_LE (darkIn (replace, 29, 37, 42), 3);
    EXPECT_GE (darkIn (replace, 27, 37, 42), 5);
    EXPECT_LE (darkIn (move, 29, 37, 42), 3);
    EXPECT_LE (darkIn (move, 27, 37, 42), 3);
    EXPECT_GE (darkIn (move, 26, 38, 44), 3) << "the arrow head";

    // With no picture just the margin is left, 0 + 9 each way, so an empty snapshot still gives a
    // valid image.
    const auto none = BlockRows::makeBadgeImage ({}, 1, dragBlue);
    EXPECT_EQ (none.getBounds(), juce::Rectangle<int> (0, 0, 9, 9));
}

namespace block_rows_drag_test
{
/** An editor window holding the rows, as the floating picture needs one. */
struct RowsEditor : juce::AudioProcessorEditor
{
    explicit RowsEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        addAndMakeVisible (rows);
        // Comes after the rows are added, since setting the size calls resized(), which lays them
        // out.
        setSize (600, 400);
    }

    void resized() override { rows.setBounds (getLocalBounds()); }

    BlockRows rows;
};
} // namespace block_rows_drag_test

TEST_F (DragRows, TheFloatingPictureFollowsADraggedBlockAndGoes)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    vq_test::QuietProcessor processor;
    RowsEditor editor (processor);
    // Hands the fixture's blocks and move callback to the rows in the window, so their calls land
    // in the same list. onCopyBlock is left out for now and set later, when Alt comes into play.
    editor.rows.setBlocks (view.blocks);
    editor.rows.onMoveBlock = view.onMoveBlock;
    editor.addToDesktop (0);
    // Away from the screen's origin, so mixing up window and screen coordinates would show in the
    // position check.
    editor.setTopLeftPosition (40, 30);
    editor.setVisible (true);

    const auto at = [&editor] (juce::Point<int> p, juce::Point<int> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                                 0.0f, 0.0f, 0.0f, &editor.rows, &editor.rows, now, down.toFloat(), now, 1, false);
    };

    auto& rows = editor.rows;
    rows.mouseDown (at ({50, 40}, {50, 40}));
    rows.mouseDrag (at ({60, 200}, {50, 40}));

    ASSERT_NE (rows.floatingPicture, nullptr);
    auto& picture = *rows.floatingPicture;
    EXPECT_TRUE (picture.isOnDesktop());
    EXPECT_TRUE (picture.isVisible());
    // Both start as true, so the false checked below must come from the component.
    bool clicks = true, childClicks = true;
    picture.getInterceptsMouseClicks (clicks, childClicks);
    // The picture lies under the pointer and must let clicks through, or it would take the events
    // of the drag it belongs to.
    EXPECT_FALSE (clicks);
    // The 9 px are the badge's overhang, and the 32 px in the next check are a frame of 16 on each
    // side.
    EXPECT_EQ (picture.image.getWidth(), rows.blockSnapshot.getWidth() + 9);
    EXPECT_EQ (picture.naturalSize, juce::Point<int> (picture.image.getWidth() + 32, picture.image.getHeight() + 32));

    // The grabbed point stays under the pointer: (60, 200) less 0.6 of the grab (50, 40), less 16.
    const auto expected = editor.localPointToGlobal (juce::Point<int> (60 - 30 - 16, 200 - 24 - 16));
    // The grab point (50, 40) times 0.6 is (30, 24), so the picture's corner is at (14, 160) in
    // the editor. The rows fill the editor, so their coordinates agree.
    EXPECT_EQ (picture.getScreenPosition(), expected);

    // Alt switches the picture to the copy badge at the next timer tick.
    rows.onCopyBlock = view.onCopyBlock;
    const auto moveImage = picture.image;
    keys.mods = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    ASSERT_TRUE (rows.isAnimating()) << "the drag timer runs";
    // Lets the timer run for up to 100 rounds of 10 ms and stops as soon as the switch has
    // happened.
    for (int i = 0; i < 100 && !rows.blockCopy; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (rows.blockCopy);
    // Comparing two images asks whether they share the same pixel data, so this shows that a new
    // image was put in.
    EXPECT_FALSE (picture.image == moveImage);
    // No message loop runs between here and the release, so no tick sees the key go up and the
    // drag is still a copy when it ends.
    keys.mods = {};

    juce::Image drawn (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    {
        juce::Graphics g (drawn);
        picture.paintEntireComponent (g, false);
    }
    // (20, 20) is just inside the 16 px frame, where the block's picture begins.
    EXPECT_GT (drawn.getPixelAt (20, 20).getAlpha(), 0) << "the block drawn inside its frame";

    // The release removes the floating picture, so the reference to it must not be used after this
    // line.
    rows.mouseUp (at ({60, 200}, {50, 40}));
    EXPECT_EQ (rows.floatingPicture, nullptr);
    // y 200 is gap 2, and a copy passes the gap on as it is; a move would have given index 1.
    EXPECT_EQ (calls.joinIntoString (";"), "copy 0 2");
}
