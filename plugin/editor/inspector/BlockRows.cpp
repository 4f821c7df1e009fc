// The block rows' tree, layout, hit test, scrolling and animations. The
// pointer lives in BlockRowsPointer.cpp, painting in BlockRowsPaint.cpp.

#include "plugin/editor/inspector/BlockRows.h"

#include "ui_toolkit/TimeSource.h"

#include <cmath>

// The bar starts hidden and does not hide itself, because updateScrollRange decides when it shows.
BlockRows::BlockRows()
{
    scrollBar.addListener (this);
    scrollBar.setAutoHide (false);
    addChildComponent (scrollBar);
}

BlockRows::~BlockRows()
{
    stopTimer();
    floatingPicture.reset();
    scrollBar.removeListener (this);
}

// Replaces the whole tree and drops what pointed into the old one by index. Scroll offsets inside
// the blocks survive, since they are stored by key.
void BlockRows::setBlocks (std::vector<BlockNode> newBlocks)
{
    // The hovered item hears that the pointer left before its node goes.
    if (auto handler = std::exchange (hoverItemHandler, nullptr))
        handler (false);

    blocks = std::move (newBlocks);
    ++treeReplacements;
    // These times and paths hold block, group and tile indexes; kept, they would light up or press
    // whatever now has the same position.
    blinkTimes.clear();
    flashTimes.clear();
    hoverPath = {};
    pressPath = {};

    // A drag under way keeps its layer strip; otherwise it goes with the tree.
    const auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr || !container->isDragAndDropActive())
    {
        stripTile = {-1, -1, -1};
        overStrip = false;
        dragSource = {};
        dropTarget = {};
    }

    // The cache must be dropped before updateScrollRange, which measures the new content and pulls
    // the scroll offset back when the new tree is shorter.
    geometryValid = false;
    updateScrollRange();
    repaint();
}

// Notes which parts of the blocks with this key play one of the given notes, by storing a start
// time per part; the timer then draws the fading. With a count of 0 nothing is stored and the
// timer is left as it is.
void BlockRows::markPlayed (const juce::String& key, const int* notes, int count, bool flashBlock)
{
    const auto t = juce::Time::getMillisecondCounterHiRes();

    if (blocks.empty())
        return;

    // Calls the node's callback without testing it, so an empty one has to be ruled out before
    // each use.
    const auto playsAny = [notes, count] (const BlockNode& node)
    {
        for (int i = 0; i < count; ++i)
            if (node.playsNote (notes[i]))
                return true;

        return false;
    };

    bool stored = false;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        if (blocks[b].key != key)
            continue;

        const auto& groups = blocks[b].children;

        for (size_t g = 0; g < groups.size(); ++g)
        {
            const auto& group = groups[g];

            // A group with tiles normally leaves the lighting to them; it blinks itself when
            // narrow or asked to. Tile index -1 stands for the group as a whole.
            if ((group.narrow || group.blinks) && count > 0 && group.playsNote && playsAny (group))
            {
                blinkTimes[{(int)b, (int)g, -1}] = t;
                stored = true;
            }

            for (size_t k = 0; k < group.children.size(); ++k)
            {
                if (count > 0 && group.children[k].playsNote && playsAny (group.children[k]))
                {
                    blinkTimes[{(int)b, (int)g, (int)k}] = t;
                    stored = true;
                }
            }
        }

        if (flashBlock && count > 0)
        {
            flashTimes[(int)b] = t;
            stored = true;
        }
    }

    if (stored)
    {
        startAnimations();
        repaintAnimations();
    }
}

// A block without a key goes by its index, so the third one is "2" and its scroll offset belongs
// to the position rather than to the content. An index outside the tree gives an empty string.
juce::String BlockRows::keyOf (int block) const
{
    if (block < 0 || block >= (int)blocks.size())
        return {};

    return blocks[(size_t)block].key.isNotEmpty() ? blocks[(size_t)block].key : juce::String (block);
}

//==============================================================================
BlockRows::GroupLayout BlockRows::layOutGroup (const BlockNode& group, int x, int y, int stripTileIndex)
{
    // Places a group's tiles from left to right and joins neighbours with the same caption under
    // one band. At x = 100, two default tiles captioned alike start at 127 and 199 and share a
    // band 144 wide; a spacer after them takes 271 to 295, making the group 195 wide.
    GroupLayout layout;

    if (group.narrow)
    {
        layout.bounds = {x, y, 27, groupHeight};
        layout.inner = {x + 7, y, 16, groupHeight};
        return layout;
    }

    int cursor = x + 27;
    int bandStart = -1;
    juce::String bandCaption;

    // A band's width is known once the next one starts or the tiles end, so it is added with width
    // 0 and closed here. Before the first band there is nothing to close.
    const auto endBand = [&]
    {
        if (bandStart >= 0)
            layout.captions.back().first.setWidth (cursor - bandStart);
    };

    for (size_t i = 0; i < group.children.size(); ++i)
    {
        const auto& tile = group.children[i];
        const bool spacer = tile.caption == " ";
        const int w = spacer ? 24 : (tile.width > 0 ? tile.width : 72);

        // Splits the previous tile's height: 53 becomes 26 above and 27 below. The cursor stays
        // put as no new column is used, and a rectangle is still added so that tile indexes match
        // the children's. The first tile has nothing above it and is laid out as usual.
        if (tile.stacked > 0 && i > 0)
        {
            auto& previous = layout.tiles.back();
            const auto half = previous.getHeight() / 2;
            const juce::Rectangle<int> below (previous.getX(), previous.getY() + half, previous.getWidth(),
                                              previous.getHeight() - half);
            // Must come before the push_back, which may move the vector's storage and leave the
            // reference dangling.
            previous.setHeight (half);
            layout.tiles.push_back (below);
            continue;
        }

        if (i == 0 || tile.caption != bandCaption)
        {
            endBand();
            bandStart = cursor;
            bandCaption = tile.caption;
            layout.captions.push_back ({{cursor, y, 0, 26}, spacer ? juce::String() : tile.caption});
            layout.centred.push_back (spacer || tile.centredCaption);
        }

        layout.tiles.push_back (spacer ? juce::Rectangle<int> (cursor, y, w, groupHeight)
                                       : juce::Rectangle<int> (cursor, y + 26, w, 53));
        cursor += w;
    }

    endBand();
    // Without tiles the cursor would leave just the 27 px margin, so an empty group gets a fixed
    // width instead.
    const int width = group.children.empty() ? 87 : cursor - x;
    layout.bounds = {x, y, width, groupHeight};

    // The strip opens 3 px below its tile and is 20 high; with 7 px under it the group reaches 30
    // px past the tile. The greater height makes the whole block taller and moves the blocks below
    // down.
    if (stripTileIndex >= 0 && stripTileIndex < (int)layout.tiles.size())
    {
        const auto& t = layout.tiles[(size_t)stripTileIndex];
        layout.strip = {t.getX(), t.getBottom() + 3, t.getWidth(), 20};
        layout.bounds.setHeight (juce::jmax (groupHeight, t.getBottom() + 30 - y));
    }

    layout.inner = {x + 10, y + 9, width - 17, 61};
    return layout;
}

namespace
{
/** The insertion lines among the slot groups from `first` (at most `slots`
    of them): 4 px before the first, halfway between two, 4 px after the last. */
std::vector<int> slotLinesOf (const std::vector<BlockRows::GroupLayout>& groups, size_t first, int slots)
{
    // The count is signed so that having no groups after the first index ends in the early return.
    // Otherwise n groups give n + 1 lines: groups from 100 to 200 and 208 to 300 give 96, 204 and
    // 304.
    const auto n = juce::jmin ((int)groups.size() - (int)first, slots);
    std::vector<int> lines;

    if (n <= 0)
        return lines;

    const auto groupAt = [&] (int s) -> const juce::Rectangle<int>& { return groups[first + (size_t)s].bounds; };
    lines.push_back (groupAt (0).getX() - 4);

    for (int slot = 1; slot < n; ++slot)
        lines.push_back ((groupAt (slot - 1).getRight() + groupAt (slot).getX()) / 2);

    lines.push_back (groupAt (n - 1).getRight() + 4);
    return lines;
}

// Moves every rectangle of the group by the same amount; one left behind would be drawn or hit
// away from the rest.
void shiftGroup (BlockRows::GroupLayout& layout, int dx)
{
    layout.bounds.translate (dx, 0);
    layout.inner.translate (dx, 0);
    layout.strip.translate (dx, 0);

    for (auto& t : layout.tiles)
        t.translate (dx, 0);

    for (auto& c : layout.captions)
        c.first.translate (dx, 0);
}
} // namespace

// Lays out all blocks in view coordinates, scrolling included, and keeps the result. The reference
// points at the cache, so it must not be relied on after a change that causes a rebuild.
const std::vector<BlockRows::BlockGeometry>& BlockRows::rowGeometry()
{
    const auto w = getWidth();

    // Changes of width and vertical scroll are noticed here. Anything else that alters the layout,
    // such as a new tree or a block's own scroll offset, has to clear geometryValid itself.
    if (geometryValid && geometryScrollY == scrollY && geometryWidth == w)
        return geometry;

    geometry.clear();
    const int u = usableWidth();
    int top = top0() - scrollY;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const auto& block = blocks[b];
        BlockGeometry g;
        const bool hasHead = !block.children.empty() && block.children.front().head;
        const auto stripIn = [&] (size_t gi)
        {
            const auto [sb, sg, st] = stripTile;
            return sb == (int)b && sg == (int)gi ? st : -1;
        };

        g.card = {6, top, 99, 74};
        g.cardArea = {0, top, 105, 74};

        if (hasHead)
        {
            // The head is laid out from x = 80, so that its 27 px margin lies mostly under the
            // card and its tiles start at 107. Only the bounds are cut back to the card's edge at
            // 105: one 72 px tile leaves 105 to 179, and the card area then ends at 179.
            auto head = layOutGroup (block.children.front(), 80, top, stripIn (0));
            head.bounds = head.bounds.withX (105).withWidth (juce::jmax (0, head.bounds.getRight() - 105));

            if (!head.bounds.isEmpty())
                g.cardArea = g.card.getUnion (head.bounds).withLeft (0);

            g.groups.push_back (std::move (head));
        }

        const int r = g.cardArea.getRight();
        int x = r + 18;
        int right = x;

        for (size_t gi = hasHead ? 1 : 0; gi < block.children.size(); ++gi)
        {
            g.groups.push_back (layOutGroup (block.children[gi], x, top, stripIn (gi)));
            right = g.groups.back().bounds.getRight();
            x = right + 8;
        }

        // A block is at least as high as its card, and grows with its tallest group, for instance
        // when a strip is open.
        int content = 74;

        for (const auto& group : g.groups)
            content = juce::jmax (content, group.bounds.getHeight());

        g.bounds = {0, top, u, content + 9};
        g.levelBar = {r + 5, top, 5, juce::jmax (79, g.cardArea.getHeight())};
        // Leaves 18 px after the card area, where the level bar sits, and 8 px at the right. In a
        // view 400 wide with the card area ending at 105, the viewport runs from 123 to 392.
        g.viewport = {r + 18, top, juce::jmax (0, juce::jmax (8, w) - r - 26), content};
        g.contentWidth = juce::jmax (0, right - r - 18);

        // Limits the offset for this layout without changing the stored one, so a view that is
        // widened and then narrowed again returns to where it was.
        const auto stored = hScroll.find (keyOf ((int)b));
        g.scrollX = stored == hScroll.end()
                        ? 0
                        : juce::jlimit (0, juce::jmax (0, g.contentWidth - g.viewport.getWidth()), stored->second);

        // The head is left out, so it stays beside the card while the other groups slide.
        for (size_t gi = hasHead ? 1 : 0; gi < g.groups.size(); ++gi)
            shiftGroup (g.groups[gi], -g.scrollX);

        if (g.viewport.getWidth() < g.contentWidth)
            g.hThumbTrack = {g.viewport.getX(), top + content, g.viewport.getWidth(), 9};

        // Computed after the shift, so that the lines fall between the groups where they now
        // appear.
        g.slotLines = slotLinesOf (g.groups, hasHead ? 1 : 0, slotCount ((int)b));

        geometry.push_back (std::move (g));
        top += content + blockGap;
    }

    geometryValid = true;
    geometryScrollY = scrollY;
    geometryWidth = w;
    return geometry;
}

//==============================================================================
BlockRows::Path BlockRows::hitPath (juce::Point<int> p)
{
    // Finds the deepest thing under a point, with -1 for the levels not reached. Points above the
    // rows, on the scroll bar's side or outside the view give an empty path.
    if (p.x < 0 || p.y < top0() || p.x >= usableWidth() || p.y >= getHeight() || blocks.empty())
        return {};

    const auto& rows = rowGeometry();

    for (size_t b = 0; b < rows.size(); ++b)
    {
        const auto& g = rows[b];

        if (!g.bounds.contains (p))
            continue;

        const auto& block = blocks[b];
        const Path onBlock{(int)b, -1, -1, -1};

        // The card's own buttons are tried before the groups, and the first one containing the
        // point wins.
        for (size_t i = 0; i < block.items.size(); ++i)
            if (block.items[i].bounds && block.items[i].bounds (g.card).contains (p))
                return {(int)b, -1, -1, (int)i};

        const bool hasHead = !block.children.empty() && block.children.front().head;
        const bool inViewport = g.viewport.contains (p);

        // Outside the viewport of a block with a head, just the head can be hit. The sliding
        // groups are passed over here, since their rectangles may reach under the head once
        // scrolled.
        if (hasHead && !inViewport)
        {
            if (!g.groups.front().bounds.contains (p))
                return onBlock;

            const auto hit = hitGroup ((int)b, 0, g.groups.front(), p);
            return hit.block >= 0 ? hit : onBlock;
        }

        // 115 is the right edge of the level bar in a block without a head: the card area ends at
        // 105, and the bar is 5 px wide after a gap of 5.
        if (!hasHead && p.x < 115)
            return onBlock;

        if (p.x >= g.viewport.getRight())
            return onBlock;

        // In the viewport the search starts after the head, which has been dealt with above.
        for (size_t gi = (hasHead && inViewport) ? 1 : 0; gi < g.groups.size(); ++gi)
            if (g.groups[gi].bounds.contains (p))
                return hitGroup ((int)b, (int)gi, g.groups[gi], p);

        return onBlock;
    }

    return {};
}

BlockRows::Path BlockRows::hitGroup (int b, int gi, const GroupLayout& layout, juce::Point<int> p) const
{
    const auto& group = blocks[(size_t)b].children[(size_t)gi];
    int groupItem = -1;

    for (size_t i = 0; i < group.items.size(); ++i)
        if (group.items[i].bounds && group.items[i].bounds (layout.inner).contains (p))
            groupItem = (int)i;

    // Uses the smaller count so that neither list is read past its end.
    const auto tiles = juce::jmin (layout.tiles.size(), group.children.size());

    // An item sticking out of its tile wins over the tile it sticks into.
    for (size_t t = 0; t < tiles; ++t)
        for (size_t i = 0; i < group.children[t].items.size(); ++i)
            if (const auto& item = group.children[t].items[i]; item.bounds)
                if (item.bounds (layout.tiles[t]).contains (p) && !layout.tiles[t].contains (p))
                    return {b, gi, (int)t, (int)i};

    for (size_t t = 0; t < tiles; ++t)
    {
        if (!layout.tiles[t].contains (p))
            continue;

        // Unlike the block's items, the last match wins here, so a later item takes precedence
        // where two overlap. With no match the hit is the tile itself.
        int item = -1;

        for (size_t i = 0; i < group.children[t].items.size(); ++i)
            if (const auto& it = group.children[t].items[i]; it.bounds && it.bounds (layout.tiles[t]).contains (p))
                item = (int)i;

        return {b, gi, (int)t, item};
    }

    // Reached when no tile claims the point, so a group's item lying under a tile gives way to it.
    return {b, gi, -1, groupItem};
}

// Follows the path down to its block, group or tile; the item index is ignored, so an item's path
// gives its owner. Indexes past the end give null, which covers a path kept from a larger tree.
// The pointer is good until the blocks are replaced.
const BlockNode* BlockRows::nodeAt (const Path& path) const
{
    if (path.block < 0 || path.block >= (int)blocks.size())
        return nullptr;

    const auto* node = &blocks[(size_t)path.block];

    if (path.group < 0)
        return node;

    if (path.group >= (int)node->children.size())
        return nullptr;

    node = &node->children[(size_t)path.group];

    if (path.tile < 0)
        return node;

    return path.tile < (int)node->children.size() ? &node->children[(size_t)path.tile] : nullptr;
}

//==============================================================================
int BlockRows::contentHeight()
{
    const auto& rows = rowGeometry();

    if (rows.empty())
        return 0;

    int total = 0;

    // Each row's bounds include 9 px for the sideways scroll thumb, while the next row starts
    // after the content and the gap. The 9 px therefore count once, after the last row: two blocks
    // without groups need 74 + gap + 74 + 9.
    for (const auto& g : rows)
        total += g.bounds.getHeight() - 9 + blockGap;

    return total - blockGap + 9;
}

juce::Point<int> BlockRows::getNaturalSize (klomui::SizeHint hint)
{
    const int width = hint.width > 0 ? hint.width : getWidth();
    const int header = onNewEmptyInstrument ? 24 : 0;
    return {width, juce::jmax (20, contentHeight() + header)};
}

void BlockRows::resized()
{
    geometryValid = false;
    updateScrollRange();
}

void BlockRows::updateScrollRange()
{
    const int content = contentHeight();
    const int visible = juce::jmax (0, getHeight() - top0());
    const int maxScroll = juce::jmax (0, content - visible);

    // Content that shrank can leave the view scrolled past its end: with 500 px of content, 300
    // visible and an offset of 260, the offset becomes 200.
    if (scrollY > maxScroll || scrollY < 0)
    {
        scrollY = juce::jlimit (0, maxScroll, scrollY);
        geometryValid = false;
    }

    scrollBar.setVisible (content > visible);
    scrollBar.setBounds (getWidth() - scrollBarWidth, top0(), scrollBarWidth, visible);
    // Sent without notification, so that setting up the bar does not come back through
    // scrollBarMoved.
    scrollBar.setRangeLimits (0.0, (double)juce::jmax (content, visible), juce::dontSendNotification);
    scrollBar.setCurrentRange ((double)scrollY, (double)visible, juce::dontSendNotification);
}

void BlockRows::setScrollY (int offset)
{
    const int visible = juce::jmax (0, getHeight() - top0());
    const int clamped = juce::jlimit (0, juce::jmax (0, contentHeight() - visible), offset);

    if (clamped == scrollY)
        return;

    scrollY = clamped;
    updateScrollRange();
    repaint();
}

void BlockRows::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    // No need to clear the cache: rowGeometry compares the offset it was built with.
    scrollY = juce::roundToInt (newRangeStart);
    repaint();
}

void BlockRows::setBlockScroll (int block, int offset)
{
    const auto& rows = rowGeometry();

    if (block < 0 || block >= (int)rows.size())
        return;

    const auto& g = rows[(size_t)block];
    const auto clamped = juce::jlimit (0, juce::jmax (0, g.contentWidth - g.viewport.getWidth()), offset);
    const auto key = keyOf (block);

    if (const auto it = hScroll.find (key); it != hScroll.end() && it->second == clamped)
        return;

    hScroll[key] = clamped;
    // The sideways offset is built into the stored rectangles and is not part of the cache check,
    // so it has to be cleared by hand.
    geometryValid = false;
    repaint();
}

std::pair<int, int> BlockRows::thumbOf (const BlockGeometry& g)
{
    // The thumb's share of the track is the visible share of the content, but at least 24 px so
    // that it can be grabbed. With a track and viewport of 200 and 800 px of content it is 50
    // wide; scrolled 300 of 600, it sits 75 px in. The jmax (1, ...) terms prevent a division by
    // zero.
    const auto& track = g.hThumbTrack;
    const int width = juce::jmax (24, track.getWidth() * g.viewport.getWidth() / juce::jmax (1, g.contentWidth));
    const int x =
        track.getX() + (track.getWidth() - width) * g.scrollX / juce::jmax (1, g.contentWidth - g.viewport.getWidth());
    return {x, width};
}

//==============================================================================
juce::Rectangle<int> BlockRows::selectionBounds()
{
    // An empty key means no highlight; without this test it would match a block that has no key.
    if (highlightKey.isEmpty())
        return {};

    const auto& rows = rowGeometry();

    for (size_t b = 0; b < blocks.size() && b < rows.size(); ++b)
    {
        if (blocks[b].key != highlightKey)
            continue;

        const auto& g = rows[b];

        if (highlightGroup < 0)
            return g.bounds;

        // The highlighted group is counted without the head, so in a block with one, group 0 is
        // the second entry of the layout.
        const bool hasHead = !blocks[b].children.empty() && blocks[b].children.front().head;
        const auto index = (size_t)highlightGroup + (hasHead ? 1 : 0);

        if (index >= g.groups.size())
            return {};

        // Cuts the group to the viewport's columns, so a group scrolled out of sight gives an
        // empty area.
        const juce::Rectangle<int> columns (g.viewport.getX(), g.bounds.getY(), g.viewport.getWidth(),
                                            g.bounds.getHeight());
        return g.groups[index].bounds.getIntersection (columns);
    }

    return {};
}

void BlockRows::startAnimations()
{
    // Starting a running timer would begin its interval anew, and a quick run of notes could then
    // hold back the frames.
    if (!isTimerRunning())
        startTimer (16);
}

void BlockRows::blink (int block)
{
    spinTimes[block] = klomui::nowMs();
    startAnimations();
}

void BlockRows::setHighlight (const juce::String& key, int group)
{
    if (key == highlightKey && group == highlightGroup)
        return;

    const auto grownInView = [this] (juce::Rectangle<int> r)
    { return r.expanded (2).getIntersection (getLocalBounds()); };
    // The old area must be repainted before the fields change, because selectionBounds reads them;
    // the same call below then covers the new one.
    repaint (grownInView (selectionBounds()));
    highlightKey = key;
    highlightGroup = group;
    highlightStart = klomui::nowMs();

    if (key.isNotEmpty())
        startAnimations();

    repaint (grownInView (selectionBounds()));
}

float BlockRows::blinkIntensity (double elapsedMs)
{
    // Falls quickly, then slowly: from 1 to 0.4 in the first quarter of the blink, then evenly to
    // 0. At 62.5 percent of the time it is 0.2.
    const auto t = elapsedMs / blinkMs;

    if (t >= 1.0)
        return 0.0f;

    const auto intensity = t < 0.25 ? 1.0 - 2.4 * t : 0.4 * (1.0 - (t - 0.25) / 0.75);
    return (float)juce::jmax (0.0, intensity);
}

void BlockRows::repaintAnimations()
{
    const auto& rows = rowGeometry();
    const auto view = getLocalBounds();
    const auto grown = [&view] (juce::Rectangle<int> r) { return r.expanded (2).getIntersection (view); };

    for (const auto& [where, start] : blinkTimes)
    {
        const auto [b, gi, t] = where;

        // An entry can outlast its block, as a spin does when a shorter tree is set, so indexes
        // are checked before use.
        if (b < 0 || b >= (int)rows.size() || gi < 0 || gi >= (int)rows[(size_t)b].groups.size())
            continue;

        const auto& layout = rows[(size_t)b].groups[(size_t)gi];

        if (t < 0)
            repaint (grown (layout.bounds));
        else if (t < (int)layout.tiles.size())
            repaint (grown (layout.tiles[(size_t)t]));
    }

    for (const auto& [b, start] : flashTimes)
        if (b >= 0 && b < (int)rows.size())
            repaint (grown (rows[(size_t)b].levelBar));

    for (const auto& [b, start] : spinTimes)
        if (b >= 0 && b < (int)rows.size())
            repaint (grown (rows[(size_t)b].card));

    if (const auto highlighted = selectionBounds(); !highlighted.isEmpty())
        repaint (grown (highlighted));
}

void BlockRows::timerCallback()
{
    // One timer drives both the fading and the drag, which is why animate keeps it running while a
    // drag is under way.
    animate();
    dragTick();
}

void BlockRows::animate()
{
    // Repaints before finished entries are removed, so the areas they lit are drawn once more
    // without the effect. Removed first, they would be left showing their last frame.
    repaintAnimations();
    const auto now = klomui::nowMs();

    std::erase_if (blinkTimes, [now] (const auto& entry)
                   { return now - entry.second >= blinkMs || 0.5f * blinkIntensity (now - entry.second) <= 0.0f; });
    std::erase_if (flashTimes, [now] (const auto& entry) { return now - entry.second >= flashMs; });
    std::erase_if (spinTimes, [now] (const auto& entry) { return now - entry.second >= spinMs; });

    // A highlight has no end time of its own here, so the timer runs for as long as a key is
    // highlighted.
    if (blinkTimes.empty() && flashTimes.empty() && spinTimes.empty() && highlightKey.isEmpty() && !isDragging())
        stopTimer();
}
