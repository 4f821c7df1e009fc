/*
 * Fills a BlockRows view with a fixed tree of two blocks and checks its answers against numbers
 * worked out by hand. The fixture builds tree and view anew for each test, at 700 by 400 px, and
 * the tables rest on that one layout: a changed tile width in SetUp shifts rectangles, hit points
 * and pixels alike. Pointer input goes straight to the view's mouse handlers as built events, and
 * the wired callbacks write into one shared list that is compared in order. Tests that depend on
 * exact ages put a stepped clock in place before they start an animation.
 */
#include "plugin/editor/inspector/BlockRows.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/Tones.h"

#include <gtest/gtest.h>

/* The block rows as the inspector's builders fill them: where blocks, groups,
   tiles and items land, what a point hits, which callbacks a pointer
   sequence reaches, when animations end, and a few painted pixels. */

namespace block_rows_test
{
using Rect = juce::Rectangle<int>;
using Path = BlockRows::Path;

const juce::Colour red{0xFFE0403A};
const juce::Colour blue{0xFF2885FF};

// A width of 0 leaves the choice to the layout, which gives "KICK" 72 px and the " " spacer 24 px
// in the tests below. A tile with stacked at 1 gets no column of its own but shares the one of the
// tile before it.
BlockNode tile (const char* caption, int width = 0, int stacked = 0)
{
    BlockNode node;
    node.caption = caption;
    node.width = width;
    node.stacked = stacked;
    node.colour = red;
    return node;
}

/** Two blocks: "a" with a group of tiles (a band of two "KICK", a " " spacer,
    "SNARE" with a tile stacked under it), an empty group and a narrow one;
    "b" with a head group and a group of ten 100-px tiles. */
struct Rows : ::testing::Test
{
    void SetUp() override
    {
        BlockNode a;
        a.key = "a";
        a.colour = red;
        BlockItem cardItem;
        // The bounds are worked out from the owner's rectangle, so the item follows its card. With
        // the card at (6, 0) it covers x 86 to 101 and y 4 to 19, which is why the tests can hit
        // it at (90, 8).
        cardItem.bounds = [] (Rect card) { return Rect (card.getX() + 80, card.getY() + 4, 16, 16); };
        cardItem.tooltip = "card item";
        a.items.push_back (cardItem);

        BlockNode tiles;
        tiles.colour = red;
        // The columns add up to 72 + 72 + 24 + 50 = 218 px, the stacked "x" adding nothing; with
        // 27 px ahead of the first tile the group becomes 245 px wide.
        tiles.children = {tile ("KICK"), tile ("KICK"), tile (" "), tile ("SNARE", 50), tile ("x", 0, 1)};
        BlockItem sticking;
        // Begins 10 px above its tile. That tile lies at (150, 26), so the item covers x 210 to
        // 229 and y 16 to 35: partly over the caption band and over the first 8 px of the second
        // "KICK", which starts at 222.
        sticking.bounds = [] (Rect t) { return Rect (t.getX() + 60, t.getY() - 10, 20, 20); };
        sticking.tooltipText = [] { return juce::String ("from the item"); };
        tiles.children[0].items.push_back (sticking);
        BlockNode empty;
        empty.colour = red;
        BlockNode narrow;
        narrow.narrow = true;
        narrow.colour = red;
        a.children = {tiles, empty, narrow};

        BlockNode b;
        b.key = "b";
        b.colour = blue;
        BlockNode head;
        head.head = true;
        head.colour = blue;
        head.children = {tile ("HEAD")};
        BlockNode wide;
        wide.colour = blue;

        // Ten times 100 px plus 27 px make a group of 1027 px, wider than the 495 px viewport of
        // this block, so there is something to scroll sideways.
        for (int i = 0; i < 10; ++i)
            wide.children.push_back (tile ("W", 100));

        b.children = {head, wide};

        std::vector<BlockNode> blocks{a, b};
        view.setBlocks (std::move (blocks));
        // The blocks get 692 of the 700 px; the last 8 are the scroll bar's column, where a point
        // hits no block.
        view.setSize (700, 400);
    }

    /** Records each callback of every node as "<what> b g t". */
    std::vector<juce::String> recordCalls()
    {
        // The callbacks go onto the view's own nodes, so this must run after setBlocks, and
        // another setBlocks would bring in nodes without them. In the recorded text -1 marks a
        // level that is not used: "0 2 -1" is the third group of the first block.
        for (size_t b = 0; b < view.blocks.size(); ++b)
        {
            // The node comes by reference, so that the view's tree is changed and not a copy. The
            // text is copied into every lambda, because they run long after this loop's strings
            // are gone.
            auto wire = [this] (BlockNode& node, juce::String where)
            {
                node.onSelect = [this, where] { calls.push_back ("select " + where); };
                node.onClick = [this, where] { calls.push_back ("click " + where); };
                node.onMenu = [this, where] { calls.push_back ("menu " + where); };
                node.onDoubleClick = [this, where] { calls.push_back ("double " + where); };

                for (size_t i = 0; i < node.items.size(); ++i)
                    node.items[i].onClick = [this, where, i]
                    { calls.push_back ("item " + where + " " + juce::String ((int)i)); };
            };

            auto& block = view.blocks[b];
            wire (block, juce::String ((int)b) + " -1 -1");

            for (size_t g = 0; g < block.children.size(); ++g)
            {
                wire (block.children[g], juce::String ((int)b) + " " + juce::String ((int)g) + " -1");

                for (size_t t = 0; t < block.children[g].children.size(); ++t)
                    wire (block.children[g].children[t],
                          juce::String ((int)b) + " " + juce::String ((int)g) + " " + juce::String ((int)t));
            }
        }

        return {};
    }

    juce::MouseEvent event (juce::Point<int> at, juce::ModifierKeys mods, juce::Point<int> downAt)
    {
        const auto now = juce::Time::getCurrentTime();
        // The last two arguments are a click count of 1 and "not dragged", and they stay so even
        // for the events of a drag. Whether a sequence was a click can therefore be told only from
        // the positions the view was given.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now,
                                 downAt.toFloat(), now, 1, false);
    }

    /** Press at one point, drag through the others, release at the last. */
    std::vector<juce::String> press (std::vector<juce::Point<int>> points, juce::ModifierKeys button)
    {
        // Emptied first, so the result holds this sequence alone. The list of points must not be
        // empty; with a single point, press and release fall on the same spot and no drag is sent.
        calls.clear();
        const auto from = points.front();
        view.mouseDown (event (from, button, from));

        for (size_t i = 1; i < points.size(); ++i)
            view.mouseDrag (event (points[i], button, from));

        view.mouseUp (event (points.back(), button, from));
        return calls;
    }

    juce::Image painted()
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        // Gives the image an opaque backdrop, so a pixel the view leaves alone compares equal to
        // tone 0, and half-transparent colours can be predicted by laying them over that tone.
        g.fillAll (klomui::tone (0));
        view.paintEntireComponent (g, false);
        return image;
    }

    BlockRows view;
    std::vector<juce::String> calls;
};
} // namespace block_rows_test

using namespace block_rows_test;

TEST_F (Rows, BlocksGroupsAndTilesLandWhereTheLayoutSays)
{
    // Far beyond the range on purpose. The content of "b" is 1027 px wide and its viewport 495 px,
    // so the layout may move it by 532 px at most.
    view.hScroll["b"] = 5000;
    view.resized();
    const auto& rows = view.rowGeometry();
    ASSERT_EQ (rows.size(), 2u);
    const auto& a = rows[0];
    const auto& b = rows[1];

    struct Case
    {
        const char* name;
        Rect actual, expected;
    };

    // Along x, the first group of "a" runs from 123 to 368; a gap of 8 leads to the empty group at
    // 376, which ends at 463, and another 8 to the narrow one at 471. Down y, a tile's 53 px are
    // split into 26 and 27 when another is stacked under it. The gap of 12 counts from the groups'
    // bottom at 79, not from the block's at 88, so "b" starts at 91.
    const Case cases[] = {
        {"block a", a.bounds, {0, 0, 692, 88}},
        {"card a", a.card, {6, 0, 99, 74}},
        {"head area a", a.cardArea, {0, 0, 105, 74}},
        {"level bar a", a.levelBar, {110, 0, 5, 79}},
        {"viewport a", a.viewport, {123, 0, 569, 79}},
        {"tiles group", a.groups[0].bounds, {123, 0, 245, 79}},
        {"inner area", a.groups[0].inner, {133, 9, 228, 61}},
        {"first KICK", a.groups[0].tiles[0], {150, 26, 72, 53}},
        {"second KICK", a.groups[0].tiles[1], {222, 26, 72, 53}},
        {"the spacer spans the group's height", a.groups[0].tiles[2], {294, 0, 24, 79}},
        {"SNARE keeps the top half", a.groups[0].tiles[3], {318, 26, 50, 26}},
        {"the stacked tile takes the rest", a.groups[0].tiles[4], {318, 52, 50, 27}},
        {"the KICK band", a.groups[0].captions[0].first, {150, 0, 144, 26}},
        {"the SNARE band", a.groups[0].captions[2].first, {318, 0, 50, 26}},
        {"a group without tiles is 87 wide", a.groups[1].bounds, {376, 0, 87, 79}},
        {"a narrow group is 27 wide", a.groups[2].bounds, {471, 0, 27, 79}},
        {"no thumb when the groups fit", a.hThumbTrack, {}},
        {"block b below a gap of 12", b.bounds, {0, 91, 692, 88}},
        {"the head group laid out at 80, moved to 105", b.groups[0].bounds, {105, 91, 74, 79}},
        {"its tile stays where the layout at 80 put it", b.groups[0].tiles[0], {107, 117, 72, 53}},
        {"the head area takes in the head group", b.cardArea, {0, 91, 179, 79}},
        {"level bar b", b.levelBar, {184, 91, 5, 79}},
        {"viewport b", b.viewport, {197, 91, 495, 79}},
        {"the wide group moved by the clamped offset", b.groups[1].bounds, {197 - 532, 91, 1027, 79}},
        {"thumb track", b.hThumbTrack, {197, 170, 495, 9}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name;

    // Bands count runs of equal captions, not tiles: the two "KICK" share entry 0, the spacer has
    // entry 1 and "SNARE" entry 2.
    EXPECT_EQ (a.groups[0].captions[1].second, "") << "a spacer's band shows no text";
    EXPECT_EQ (a.groups[0].centred, (std::vector<bool>{false, true, false}));
    // Measured from the viewport's left edge at 123 to the narrow group's right edge at 498.
    EXPECT_EQ (a.contentWidth, 375);
    EXPECT_EQ (b.contentWidth, 1027);
    EXPECT_EQ (b.scrollX, 532);
    EXPECT_EQ (view.hScroll["b"], 5000) << "the stored offset is left as it is";
    // The last block starts at 91 and is 88 high. The view's own height of 400 plays no part.
    EXPECT_EQ (view.getNaturalSize ({}).y, 179);
}

TEST_F (Rows, AnEmptyTreeHitsNothingAndIsTwentyHigh)
{
    view.setBlocks ({});
    EXPECT_EQ (view.getNaturalSize ({}).y, 20);
    EXPECT_EQ (view.hitPath ({50, 50}), Path{});
    // The callback alone raises the height, with no new layout in between, so getNaturalSize has
    // to look at it each time it is asked.
    view.onNewEmptyInstrument = [] {};
    EXPECT_EQ (view.getNaturalSize ({}).y, 24);
}

TEST_F (Rows, PointsHitTheFrontMostNodeOrItem)
{
    struct Case
    {
        const char* name;
        juce::Point<int> at;
        // Block, group, tile and item, in this order, with -1 where the hit stops short of a
        // level. An item of the card thus has -1 for group and tile but a valid last index.
        Path path;
    };

    // The points follow from the layout checked above. (215, 20) lies over its tile's top edge at
    // 26 but within the item, and must still give the tile's path with item 0. (600, 40) is inside
    // the viewport but right of the last group, which ends at 498, so it falls back to the block.
    const Case cases[] = {
        {"the card", {50, 30}, {0, -1, -1, -1}},
        {"an item of the card", {90, 8}, {0, -1, -1, 0}},
        {"a tile", {160, 40}, {0, 0, 0, -1}},
        {"an item sticking out of its tile", {215, 20}, {0, 0, 0, 0}},
        {"the same item inside its tile", {215, 30}, {0, 0, 0, 0}},
        {"the spacer", {300, 10}, {0, 0, 2, -1}},
        {"the stacked tile", {330, 60}, {0, 0, 4, -1}},
        {"the tile above it", {330, 30}, {0, 0, 3, -1}},
        {"the group's margin", {140, 10}, {0, 0, -1, -1}},
        {"the empty group", {400, 40}, {0, 1, -1, -1}},
        {"the narrow group", {480, 40}, {0, 2, -1, -1}},
        {"past the groups", {600, 40}, {0, -1, -1, -1}},
        {"the head group's tile", {120, 130}, {1, 0, 0, -1}},
        {"between the head and the viewport", {190, 130}, {1, -1, -1, -1}},
        {"under the scroll bar", {695, 40}, {}},
        {"below the blocks", {10, 395}, {}},
        {"left of the view", {-1, 40}, {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (view.hitPath (c.at), c.path) << c.name;

    EXPECT_EQ (view.tooltipAt ({215, 20}), "from the item");
    EXPECT_EQ (view.tooltipAt ({90, 8}), "card item");
}

TEST_F (Rows, PointerSequencesReachTheirCallbacks)
{
    recordCalls();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const auto ctrlLeft = left.withFlags (juce::ModifierKeys::ctrlModifier);
    using Calls = std::vector<juce::String>;

    struct Case
    {
        const char* name;
        std::vector<juce::Point<int>> points;
        juce::ModifierKeys button;
        Calls calls;
    };

    // A click on a tile or an item first selects what holds it: the group, or the block for card
    // items and for tiles of the head group. A group clicked directly gets its click with no
    // selection before it. Menus come on release and only over the node that was pressed. In
    // "moved away and back" (175, 40) is still on the same tile, so the 15 px of movement alone
    // cancel the click, while the wobble of 4 px across and 2 down does not.
    const Case cases[] = {
        {"a tile: its group is selected first", {{160, 40}}, left, {"select 0 0 -1", "click 0 0 0"}},
        {"the group itself", {{140, 10}}, left, {"click 0 0 -1"}},
        {"an item of the card", {{90, 8}}, left, {"select 0 -1 -1", "item 0 -1 -1 0"}},
        {"an item of a tile", {{215, 20}}, left, {"select 0 0 -1", "item 0 0 0 0"}},
        {"the head group selects the block", {{120, 130}}, left, {"select 1 -1 -1", "click 1 0 0"}},
        {"right click", {{160, 40}}, right, {"menu 0 0 0"}},
        {"Ctrl-click", {{160, 40}}, ctrlLeft, {"menu 0 0 0"}},
        {"right press released on another tile", {{160, 40}, {230, 40}}, right, {}},
        {"released on another tile", {{160, 40}, {230, 40}}, left, {}},
        {"moved away and back", {{160, 40}, {175, 40}, {160, 40}}, left, {}},
        {"a small wobble is still a click", {{160, 40}, {164, 42}, {160, 40}}, left, {"select 0 0 -1", "click 0 0 0"}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (press (c.points, c.button), c.calls) << c.name;

    // A pressed node's release comes at the next release, wherever it happens.
    auto& first = view.blocks[0].children[0].children[0];
    // Set after the table has run, since "press" and "release" would otherwise turn up in its
    // expected lists.
    first.onPress = [this] { calls.push_back ("press"); };
    first.onRelease = [this] { calls.push_back ("release"); };
    // (400, 40) lies in the empty group. The pressed tile is still told of the release, but no
    // selection or click follows.
    EXPECT_EQ (press ({{160, 40}, {400, 40}}, left), (Calls{"press", "release"}));
    EXPECT_EQ (press ({{160, 40}}, right), (Calls{"menu 0 0 0"})) << "a popup click presses nothing";

    // Without its own click, a tile of the head group clicks its block.
    view.blocks[1].children[0].children[0].onClick = nullptr;
    EXPECT_EQ (press ({{120, 130}}, left), (Calls{"select 1 -1 -1", "click 1 -1 -1"}));

    // A double click on a node, not on an item.
    calls.clear();
    view.mouseDoubleClick (event ({160, 40}, left, {160, 40}));
    // The block has a double-click callback of its own from recordCalls, so silence here shows
    // that an item does not pass the double click on to its owner.
    view.mouseDoubleClick (event ({90, 8}, left, {90, 8}));
    EXPECT_EQ (calls, (Calls{"double 0 0 0"}));
}

TEST_F (Rows, TheThumbAndTheWheelScrollSideways)
{
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // A press on the track away from the thumb centres the thumb there.
    press ({{450, 174}}, left);
    const auto& b = view.rowGeometry()[1];
    const auto [thumbX, thumbWidth] = BlockRows::thumbOf (b);
    // The 2 px leave room for rounding between the thumb's place and the scroll offset.
    EXPECT_NEAR (thumbX + thumbWidth / 2, 450, 2);

    juce::MouseWheelDetails wheel{};
    wheel.deltaX = 0.5f;
    const auto before = view.rowGeometry()[1].scrollX;
    view.mouseWheelMove (event ({400, 130}, {}, {400, 130}), wheel);
    // Half a wheel unit moves 60 px, and a positive deltaX lowers the offset. The press on the
    // track has to come first: it takes the offset far enough from 0 to leave room for the whole
    // step.
    EXPECT_EQ (view.rowGeometry()[1].scrollX, before - 60);

    // Over no block a sideways wheel does nothing.
    const auto offsets = view.hScroll;
    view.mouseWheelMove (event ({10, 395}, {}, {10, 395}), wheel);
    EXPECT_EQ (view.hScroll, offsets);
}

TEST_F (Rows, AnimationsEndOnTime)
{
    // Declared before the scope that refers to it, so it is destroyed after that scope has ended.
    klomui::SteppedTimeSource clock (10000.0);
    const klomui::ScopedTimeSource scopedClock (clock);

    struct Case
    {
        const char* name;
        std::function<void()> start;
        // The last millisecond at which the animation must still be there; one later it must be
        // gone. A blink thus lasts 1560 ms, a level flash 900 and an item turn 520.
        double lastAliveMs;
        std::function<bool()> alive;
    };

    const Case cases[] = {
        {"blink",
         [this]
         {
             view.blinkTimes[{0, 1, -1}] = klomui::nowMs();
             view.startAnimations();
         },
         1559.0, [this] { return !view.blinkTimes.empty(); }},
        {"level flash",
         [this]
         {
             view.flashTimes[0] = klomui::nowMs();
             view.startAnimations();
         },
         899.0, [this] { return !view.flashTimes.empty(); }},
        {"item turn", [this] { view.blink (0); }, 519.0, [this] { return !view.spinTimes.empty(); }},
    };

    for (const auto& c : cases)
    {
        // The clock runs on from case to case, so each one measures from its own start: the first
        // begins at 10000 and leaves the clock at 11560, where the second begins.
        const auto start = clock.getMillisecondCounterHiRes();
        c.start();
        EXPECT_TRUE (view.isAnimating()) << c.name;
        clock.set (start + c.lastAliveMs);
        view.animate();
        EXPECT_TRUE (c.alive()) << c.name;
        clock.set (start + c.lastAliveMs + 1.0);
        view.animate();
        EXPECT_FALSE (c.alive()) << c.name;
        // The view must come to rest here, or this case's leftovers would keep it animating in the
        // next one.
        EXPECT_FALSE (view.isAnimating()) << c.name;
    }

    // The highlight keeps the timer running, even for a key that matches nothing.
    view.setHighlight ("nowhere", -1);
    EXPECT_TRUE (view.selectionBounds().isEmpty());
    view.animate();
    EXPECT_TRUE (view.isAnimating());
    view.setHighlight ("b", 0);
    // Index 0 does not give the head group at x 105 but the area of the wide group, cut from 1027
    // px to the 495 px that the viewport shows.
    EXPECT_EQ (view.selectionBounds(), Rect (197, 91, 495, 79));
    view.setHighlight ({}, -1);
    view.animate();
    EXPECT_FALSE (view.isAnimating());
}

TEST_F (Rows, BlinkIntensityFallsFastThenSlowly)
{
    EXPECT_FLOAT_EQ (BlockRows::blinkIntensity (0.0), 1.0f);
    // The curve drops from 1 to 0.4 in the first quarter, then to 0 over the rest. 0.625 is
    // halfway through that second part, hence 0.2.
    EXPECT_NEAR (BlockRows::blinkIntensity (0.25 * 1560.0), 0.4f, 1e-4);
    EXPECT_NEAR (BlockRows::blinkIntensity (0.625 * 1560.0), 0.2f, 1e-4);
    EXPECT_FLOAT_EQ (BlockRows::blinkIntensity (1560.0), 0.0f);
}

namespace block_rows_test
{
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected)
{
    // Blending rounds, so each channel may be off by 2. The difference is taken as int because it
    // can be negative.
    const auto off = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int)a - (int)b); };

    if (off (actual.getRed(), expected.getRed()) <= 2 && off (actual.getGreen(), expected.getGreen()) <= 2 &&
        off (actual.getBlue(), expected.getBlue()) <= 2 && off (actual.getAlpha(), expected.getAlpha()) <= 2)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not "
                                         << expected.toDisplayString (true);
}
} // namespace block_rows_test

TEST_F (Rows, PaintsCardsBarsThumbsAndOutlines)
{
    // This clock stands still until it is set, so a blink started below is painted at age 0.
    klomui::SteppedTimeSource clock (5000.0);
    const klomui::ScopedTimeSource scopedClock (clock);
    const auto background = klomui::tone (0);
    auto image = painted();

    // The sample points sit just inside edges known from the layout: the head area starts at x 0
    // with its card at 6, the group at 123, and the level bar covers 110 to 114.
    EXPECT_TRUE (near (image.getPixelAt (2, 40), red)) << "the head area's colour bar";
    EXPECT_TRUE (near (image.getPixelAt (124, 60), red)) << "the group's colour bar";
    EXPECT_TRUE (near (image.getPixelAt (112, 40), background.overlaidWith (red.withAlpha ((juce::uint8)0x54))))
        << "the level bar";
    EXPECT_TRUE (near (image.getPixelAt (300, 175), juce::Colours::white)) << "the sideways thumb";
    EXPECT_TRUE (near (image.getPixelAt (485, 50), background)) << "the narrow group at rest";
    EXPECT_TRUE (near (image.getPixelAt (223, 50), background)) << "a tile at rest";

    // At age 0 the blink's intensity is 1, which shows as red at half opacity. The hover path
    // names the second "KICK", whose left edge is at 222, so its outline is read at 223; the
    // current tile starts at 150 and is read at 151.
    view.blinkTimes[{0, 2, -1}] = klomui::nowMs();
    view.hoverPath = {0, 0, 1, -1};
    view.blocks[0].children[0].children[0].isCurrent = [] { return true; };
    image = painted();
    EXPECT_TRUE (near (image.getPixelAt (485, 50), background.overlaidWith (red.withAlpha (0.5f)))) << "a blink";
    EXPECT_TRUE (near (image.getPixelAt (223, 50), background.overlaidWith (red.withAlpha ((juce::uint8)0x80))))
        << "the hovered tile's outline";
    EXPECT_TRUE (near (image.getPixelAt (151, 50), juce::Colours::white)) << "the current tile's outline";

    view.onNewEmptyInstrument = [] {};
    // Setting the callback does not lay the rows out again, so this call makes room for the strip.
    view.resized();
    image = painted();
    EXPECT_TRUE (near (image.getPixelAt (10, 10), klomui::tone (9))) << "the header strip";
    EXPECT_TRUE (near (image.getPixelAt (2, 64), red)) << "the blocks move below the strip";
    view.headerPressed = true;
    EXPECT_NE (painted().getPixelAt (10, 10).getARGB(), klomui::tone (9).getARGB()) << "a pressed strip brightens";

    // The scroll bar's column takes 8 px, which leaves nothing for the blocks at this width. The
    // pixel read next was red a moment ago and still lies inside the view.
    view.setSize (8, 400);
    image = painted();
    EXPECT_TRUE (near (image.getPixelAt (2, 64), background)) << "a view narrower than 9 px paints nothing";
    EXPECT_EQ (view.rowGeometry().size(), 2u) << "its layout is still made";
}
