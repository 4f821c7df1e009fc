// Drags arriving at the block rows: from the view itself, other parts of the
// editor, or files from the file manager. The view only picks the node that
// takes a drop, shows where it would go and hands the description (or the
// files) on; what may land where is the nodes' and the owner's decision.

#include "plugin/editor/inspector/BlockRows.h"

#include <cstring>

namespace
{
// Guards each predicate twice: calling an empty std::function would throw, and a void description
// means there is nothing to ask about. A file drag without describeFiles carries such a void var,
// so it fails here before a predicate sees it.
bool descriptionTaken (const std::function<bool (const juce::var&)>& predicate, const juce::var& description)
{
    return predicate && !description.isVoid() && predicate (description);
}

/** True when assigning one var to the other would change nothing. A var is
    a type and a payload (a number, or the pointer of its shared string,
    object or array), so vars equal bit for bit hold the same value; a drag
    hands the same description to every move, and comparing the bits spares
    a string copy and release per move. Unequal bits only cost the copy. */
bool sameDescription (const juce::var& a, const juce::var& b)
{
    return std::memcmp (static_cast<const void*> (&a), static_cast<const void*> (&b), sizeof (juce::var)) == 0;
}

/** Calls every node of the tree until one answers true. */
bool anyBlockNode (const std::vector<BlockNode>& blocks, const std::function<bool (const BlockNode&, int depth)>& test)
{
    for (const auto& block : blocks)
    {
        // A parent is tested before its children and the walk ends at the first true answer. The
        // depth tells the test what it is looking at: 0 for a block, 1 for a group, 2 for a tile.
        // Children of tiles are not visited.
        if (test (block, 0))
            return true;

        for (const auto& group : block.children)
        {
            if (test (group, 1))
                return true;

            for (const auto& tile : group.children)
                if (test (tile, 2))
                    return true;
        }
    }

    return false;
}
/** Where in one block onInsert would take the description at a point (its
    slot lines, within 6 px), or (-1, -1); the block's acceptsInsert decides. */
std::pair<int, int> insertionInBlock (BlockRows& rows, int block, const juce::var& description, juce::Point<int> p)
{
    // A block of -1 is what a hit test gives when it misses the rows, so callers can pass its
    // result straight in. There is no upper check: the index must come from the current layout, as
    // it does from hitPath and from the loop in insertionAt.
    if (!rows.onInsert || !rows.acceptsInsert || description.isVoid() || block < 0)
        return {-1, -1};

    const auto& row = rows.rowGeometry()[(size_t)block];

    // The area reaches 10 px further left than the viewport while the right edge stays put, so a
    // line at the very edge can also be reached from just outside. With a viewport starting at x =
    // 40, a pointer at x = 30 still counts. paintDropMarks allows the same 10 px when it draws the
    // line.
    if (!row.viewport.withLeft (row.viewport.getX() - 10).contains (p))
        return {-1, -1};

    const auto& lines = row.slotLines;

    for (size_t slot = 0; slot < lines.size(); ++slot)
    {
        // The first line within 6 px settles the matter. If acceptsInsert refuses that slot, the
        // neighbouring line is not tried, even when it is near as well.
        if (std::abs (lines[slot] - p.x) <= 6)
            return rows.acceptsInsert (block, description) ? std::pair (block, (int)slot) : std::pair (-1, -1);

        // Relies on slotLines running from left to right. For p.x = 100 a line at 106 is still
        // caught by the test above, while one at 107 ends the search, since the lines after it lie
        // further away.
        if (lines[slot] > p.x + 6)
            break;
    }

    return {-1, -1};
}
} // namespace

//==============================================================================
int BlockRows::gapAt (juce::Point<int> p)
{
    // Turns a point into an index between blocks: 0 is above the first, n below the last, and -1
    // means no gap is near. The inner part of a block gives -1, which leaves the drop to the nodes
    // there. The empty case has to leave first because front and back need a row.
    const auto n = (int)blocks.size();

    if (n == 0 || p.x < 0 || p.y < top0() || p.x >= usableWidth() || p.y >= getHeight())
        return -1;

    const auto& rows = rowGeometry();

    // The top 8 px of the first block count as the gap before it. With a first row starting at y =
    // 50, y = 57 gives 0 and y = 58 goes on to the tests below.
    if (p.y < rows.front().bounds.getY() + 8)
        return 0;

    // The empty space below the last block counts too, so a drop there appends.
    if (p.y >= rows.back().bounds.getBottom() - 8)
        return n;

    // Each gap takes 8 px from the block above and 8 px from the block below. If one block ends at
    // 100 and the next starts at 106, y from 92 up to 113 gives the gap between them.
    for (int i = 0; i + 1 < n; ++i)
        if (rows[(size_t)i].bounds.getBottom() - 8 <= p.y && p.y < rows[(size_t)i + 1].bounds.getY() + 8)
            return i + 1;

    return -1;
}

// Unlike gapAt this has an answer for any y and ignores x: the upper half of a block means before
// it, the lower half after it. With one row at y = 50 and 100 high, y = 99 gives 0 and y = 100
// gives 1. Below the last middle, or with no rows, the result is the number of rows.
int BlockRows::blockGapAt (int y)
{
    const auto& rows = rowGeometry();

    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].bounds.getY() + rows[i].bounds.getHeight() / 2 > y)
            return (int)i;

    return (int)rows.size();
}

// Counts the groups that take up a slot, leaving out head and drop zone: a head, two plain groups
// and a drop zone give 2. paintDropMarks uses the count itself as a slot index, to mark the place
// behind the last of them. An index outside the blocks gives 0.
int BlockRows::slotCount (int block) const
{
    if (block < 0 || block >= (int)blocks.size())
        return 0;

    const auto& children = blocks[(size_t)block].children;
    return (int)std::count_if (children.begin(), children.end(),
                               [] (const BlockNode& group) { return !group.head && !group.dropZone; });
}

// An optional is returned because a line can have any x, negative ones included, so no number
// could stand for "no such line".
std::optional<int> BlockRows::slotX (int block, int slot)
{
    const auto& rows = rowGeometry();

    if (block < 0 || block >= (int)rows.size())
        return std::nullopt;

    const auto& lines = rows[(size_t)block].slotLines;

    if (slot < 0 || slot >= (int)lines.size())
        return std::nullopt;

    return lines[(size_t)slot];
}

// Finds the block by its widened viewport instead of a hit test, for callers that have no hit path
// at hand. The first viewport that contains the point decides; if that block refuses, no later one
// is asked.
std::pair<int, int> BlockRows::insertionAt (const juce::var& description, juce::Point<int> p)
{
    const auto& rows = rowGeometry();

    for (size_t b = 0; b < rows.size(); ++b)
        if (const auto& viewport = rows[b].viewport; viewport.withLeft (viewport.getX() - 10).contains (p))
            return insertionInBlock (*this, (int)b, description, p);

    return {-1, -1};
}

BlockRows::Path BlockRows::acceptingPathAt (juce::Point<int> point, const juce::var& description, const Path& source)
{
    return description.isVoid() ? Path{} : acceptingPathOf (hitPath (point), description, source);
}

// Asks from the innermost node outwards: tile, group, the first accepting drop zone of the block,
// then the block itself. A hit on {2, 1, 3} whose tile refuses and whose group accepts gives {2,
// 1}; if both refuse and no drop zone accepts, {2} is left to ask. An empty path means nobody
// takes it.
BlockRows::Path BlockRows::acceptingPathOf (const Path& hit, const juce::var& description, const Path& source)
{
    if (hit.block < 0 || description.isVoid())
        return {};

    // The nodes are looked up once: this runs on every move of a drag.
    const auto& block = blocks[(size_t)hit.block];
    // Null when the pointer is on the block but outside its groups. The tests below then fall
    // through to the drop zones and the block.
    const auto* group =
        hit.group >= 0 && hit.group < (int)block.children.size() ? &block.children[(size_t)hit.group] : nullptr;

    if (group != nullptr && hit.tile >= 0 && hit.tile < (int)group->children.size() &&
        descriptionTaken (group->children[(size_t)hit.tile].acceptsDrop, description))
        return {hit.block, hit.group, hit.tile};

    if (hit.group >= 0)
    {
        const bool groupTakes = group != nullptr && descriptionTaken (group->acceptsDrop, description);

        // A tile dragged over its own group lands there or nowhere.
        if (source.block == hit.block && source.group == hit.group && source.tile >= 0)
            return groupTakes ? Path{hit.block, hit.group} : Path{};

        if (groupTakes)
            return {hit.block, hit.group};
    }

    // A drop zone answers for its whole block: the pointer does not have to be over it.
    for (size_t g = 0; g < block.children.size(); ++g)
        if (block.children[g].dropZone && descriptionTaken (block.children[g].acceptsDrop, description))
            return {hit.block, (int)g};

    return descriptionTaken (block.acceptsDrop, description) ? Path{hit.block} : Path{};
}

juce::Rectangle<int> BlockRows::stripArea()
{
    // The indices were stored by an earlier move and the blocks may have changed since, so both
    // are checked against the present layout. The tile index is not needed, as the layout keeps
    // one strip per group.
    const auto [b, g, t] = stripTile;

    if (b < 0)
        return {};

    const auto& rows = rowGeometry();

    if (b < 0 || b >= (int)rows.size() || g < 0 || g >= (int)rows[(size_t)b].groups.size())
        return {};

    return rows[(size_t)b].groups[(size_t)g].strip;
}

// The strip takes part in the layout, so removing it invalidates the geometry as well as the
// picture. The early return matters because drags call this on many moves with no strip open, and
// each would otherwise force a new layout.
void BlockRows::clearStripTile()
{
    if (std::get<0> (stripTile) < 0 && !overStrip)
        return;

    stripTile = {-1, -1, -1};
    overStrip = false;
    geometryValid = false;
    updateScrollRange();
    repaint();
}

void BlockRows::updateStripTile (juce::Point<int> point, const std::function<bool (const BlockNode&)>& predicate)
{
    // The result is dropped here, so a caller that needs a path afterwards has to run its own hit
    // test, as fileDragMove does through fileTargetAt.
    updateStripTileAt (point, hitPath (point), predicate);
}

// Opens, keeps or closes the layer strip for the tile under the pointer and tracks whether the
// pointer is over the strip. Returns true when the layout changed, which makes the passed hit path
// out of date.
bool BlockRows::updateStripTileAt (juce::Point<int> point, const Path& hit,
                                   const std::function<bool (const BlockNode&)>& predicate)
{
    bool changed = false;

    // While the pointer is inside the open strip the chosen tile stays as it is. Otherwise moving
    // from the tile onto its strip would close the strip before anything could be dropped on it.
    if (const auto strip = stripArea(); strip.isEmpty() || !strip.contains (point))
    {
        // Starting from no tile means that a move onto a tile refused by the predicate, or out of
        // the group, closes the strip.
        std::tuple<int, int, int> chosen{-1, -1, -1};

        if (hit.tile >= 0)
        {
            const auto& groups = blocks[(size_t)hit.block].children;

            if (hit.group < (int)groups.size() && hit.tile < (int)groups[(size_t)hit.group].children.size() &&
                predicate (groups[(size_t)hit.group].children[(size_t)hit.tile]))
                chosen = {hit.block, hit.group, hit.tile};
        }
        else if (std::get<0> (stripTile) == hit.block && std::get<1> (stripTile) == hit.group && hit.block >= 0)
        {
            // The pointer is in the same group but on no tile, for instance on the way from the
            // tile to the strip, so the strip stays open.
            chosen = stripTile;
        }

        if (chosen != stripTile)
        {
            stripTile = chosen;
            overStrip = false;
            geometryValid = false;
            updateScrollRange();
            repaint();
            changed = true;
        }
    }

    // The strip is fetched again because the step above may have opened, moved or removed it.
    if (const bool over = stripArea().contains (point); over != overStrip)
    {
        overStrip = over;
        repaint();
    }

    return changed;
}

// Compares before it stores, like the two setters below, so a drag that rests on one spot asks for
// no repaint on its moves.
void BlockRows::setDropGap (int gap)
{
    if (gap != dropGap)
    {
        dropGap = gap;
        repaint();
    }
}

void BlockRows::setInsertMark (std::pair<int, int> mark)
{
    if (mark != insertMark)
    {
        insertMark = mark;
        repaint();
    }
}

void BlockRows::setDropTarget (const Path& path)
{
    if (!(path == dropTarget))
    {
        dropTarget = path;
        repaint();
    }
}

// Tells the owner about the block under the pointer when the answer differs from the last one. The
// stored report is an optional: while it is empty any report passes, even that of no block.
void BlockRows::reportBlock (const juce::var& description, const BlockReport& report)
{
    if (overBlockReport && *overBlockReport == report)
        return;

    // Stored before the callback runs, so a callback that leads back here with the same report
    // stops at the test above.
    overBlockReport = report;

    // Works on a copy, so the function stays alive while it runs even if the callback replaces
    // onDragOverBlock.
    if (const auto report_ = onDragOverBlock)
        report_ (description, report.colour, report.onTile);
}

//==============================================================================
bool BlockRows::isInterestedInDragSource (const SourceDetails& details)
{
    // Asks whether the view or some node anywhere in the tree would take the description. The
    // position plays no part yet; that is settled on each move.
    const auto& d = details.description;

    if (descriptionTaken (acceptsDrop, d))
        return true;

    return anyBlockNode (blocks,
                         [&d] (const BlockNode& node, int depth) {
                             // acceptsLayerDrop is asked of tiles alone, since a layer strip
                             // belongs to a tile.
                             return descriptionTaken (node.acceptsDrop, d) ||
                                    (depth == 2 && descriptionTaken (node.acceptsLayerDrop, d));
                         });
}

// Looks for one kind of landing place at a time, in a fixed order: a gap between blocks, a slot
// line inside a block, then the layer strip or a node. A find at one stage clears the marks of the
// others, so one place shows at a time. itemDropped follows the same order.
void BlockRows::itemDragMove (const SourceDetails& details)
{
    const auto& d = details.description;
    const auto p = details.localPosition;

    // Kept for painting: tilesDropAffects passes it to the target while the drag hovers.
    if (!sameDescription (hoverDescription, d))
        hoverDescription = d;

    // One hit test serves the whole move unless the strip changes the layout.
    auto hit = hitPath (p);
    BlockReport report;

    if (hit.block >= 0)
    {
        const auto& block = blocks[(size_t)hit.block];
        report.colour = block.colour;

        // A dashed tile is reported as not being on a tile. The sizes are checked before the hit
        // indices are used.
        if (hit.tile >= 0 && hit.group < (int)block.children.size())
            if (const auto& tiles = block.children[(size_t)hit.group].children; hit.tile < (int)tiles.size())
                report.onTile = !tiles[(size_t)hit.tile].dashed;
    }

    reportBlock (d, report);

    // With no onDropBetween, or when the view itself refuses the description, gaps are not
    // considered and the pointer falls through to slots and nodes.
    const auto gap = onDropBetween && descriptionTaken (acceptsDrop, d) ? gapAt (p) : -1;
    setDropGap (gap);
    // The block under the pointer is the only one whose slot lines can be near it.
    const auto mark = gap < 0 ? insertionInBlock (*this, hit.block, d, p) : std::pair (-1, -1);
    setInsertMark (mark);

    if (gap < 0 && mark.first < 0)
    {
        // If the strip opened or closed, the groups may have moved under the pointer, so the hit
        // is taken again before a target is chosen from it.
        if (updateStripTileAt (p, hit,
                               [&d] (const BlockNode& tile) { return descriptionTaken (tile.acceptsLayerDrop, d); }))
            hit = hitPath (p);

        // Over the strip no node is marked, because the strip shows its own highlight and takes
        // the drop.
        setDropTarget (overStrip ? Path{} : acceptingPathOf (hit, d, dragSource));
    }
    else
    {
        setDropTarget ({});
        clearStripTile();
    }
}

void BlockRows::itemDragExit (const SourceDetails& details)
{
    if (overBlockReport)
    {
        // Set to an empty report rather than cleared, so the next drag stays silent until it
        // reaches a block.
        overBlockReport = BlockReport{};

        if (const auto report = onDragOverBlock)
            report (details.description, std::nullopt, false);
    }

    // Releases the shared object or string the description may hold.
    hoverDescription = juce::var();
    setDropTarget ({});
    clearStripTile();
    setDropGap (-1);
    setInsertMark ({-1, -1});
}

void BlockRows::itemDropped (const SourceDetails& details)
{
    // Copied because the handlers below run after the view has changed its state, and the
    // description has to last through them.
    const auto d = details.description;
    const auto p = details.localPosition;

    if (overBlockReport)
    {
        overBlockReport = BlockReport{};

        if (const auto report = onDragOverBlock)
            report (d, std::nullopt, false);
    }

    hoverDescription = juce::var();
    // The source is kept for acceptingPathAt, which needs it for the rule about a tile over its
    // own group. The member is cleared before the repaint so that the dragged node is drawn in
    // full again.
    const auto source = dragSource;
    dragSource = {};
    repaint();
    setDropGap (-1);

    const auto clearMarks = [this]
    {
        setDropTarget ({});
        clearStripTile();
        setInsertMark ({-1, -1});
    };

    // Asked before any handler, so a blocked drop ends here with its marks removed.
    if (isDropBlocked && isDropBlocked())
    {
        clearMarks();
        return;
    }

    const bool viewTakes = descriptionTaken (acceptsDrop, d);

    // The handler is copied and the marks are cleared before it is called. It may rebuild the
    // blocks, and the marks hold indices into the old ones.
    if (const auto between = onDropBetween; between && viewTakes)
    {
        if (const auto gap = gapAt (p); gap >= 0)
        {
            clearMarks();
            between (d, gap);
            return;
        }
    }

    setInsertMark ({-1, -1});

    // Looks the slot up afresh at the drop point instead of trusting the mark of the last move.
    if (const auto [block, slot] = insertionAt (d, p); block >= 0)
    {
        const auto insert = onInsert;
        clearMarks();
        insert (block, slot, d);
        return;
    }

    if (const auto strip = stripArea(); !strip.isEmpty() && strip.contains (p))
    {
        const auto [b, g, t] = stripTile;
        const auto* tile = nodeAt ({b, g, t});
        // The function is copied out of the tile while stripTile still names it; clearing the
        // strip resets those indices.
        const auto layerDrop = tile != nullptr ? tile->onLayerDrop : nullptr;
        clearStripTile();
        setDropTarget ({});

        if (layerDrop)
            layerDrop (d);

        // A drop on the strip ends here even if the tile has no handler, so it does not fall
        // through to the group around it.
        return;
    }

    // Both lookups run before clearMarks, while the strip is still part of the layout, so the
    // point is matched against what was on screen.
    const auto target = acceptingPathAt (p, d, source);
    // A free drop needs a point outside the blocks. If a block was hit but refused, the drop is
    // lost rather than handed to onDropFree.
    const bool free = target.block < 0 && hitPath (p).block < 0 && viewTakes;
    clearMarks();

    if (const auto* node = nodeAt (target); target.block >= 0 && node != nullptr && node->onDrop)
    {
        // Copied because the handler may replace the blocks and with them the node that owns the
        // function.
        const auto drop = node->onDrop;
        drop (d);
    }
    else if (const auto dropFree = onDropFree; free && dropFree)
    {
        dropFree (d);
    }
}

//==============================================================================
bool BlockRows::isInterestedInFileDrag (const juce::StringArray& files)
{
    // With describeFiles the files are judged by the same acceptsDrop as an ordinary drag. For the
    // nodes below it is enough to have a handler; they are not asked about these particular files.
    if (describeFiles && acceptsDrop && descriptionTaken (acceptsDrop, describeFiles (files)))
        return true;

    // A tile's layer strip takes files too, so the tree must hear of them.
    return anyBlockNode (blocks, [] (const BlockNode& node, int depth)
                         { return (depth > 0 && node.onFilesDropped) || (depth == 2 && node.onLayerFilesDropped); });
}

// Picks tile, group, then the first drop zone, like acceptingPathOf, but goes by whether a node
// has onFilesDropped. There is no step to the block itself: files over a block without such a node
// have no target.
BlockRows::Path BlockRows::fileTargetAt (juce::Point<int> point)
{
    const auto hit = hitPath (point);

    if (hit.block < 0)
        return {};

    if (const auto* tile = hit.tile >= 0 ? nodeAt ({hit.block, hit.group, hit.tile}) : nullptr;
        tile != nullptr && tile->onFilesDropped)
        return {hit.block, hit.group, hit.tile};

    if (const auto* group = hit.group >= 0 ? nodeAt ({hit.block, hit.group}) : nullptr;
        group != nullptr && group->onFilesDropped)
        return {hit.block, hit.group};

    const auto& children = blocks[(size_t)hit.block].children;

    for (size_t g = 0; g < children.size(); ++g)
        if (children[g].dropZone && children[g].onFilesDropped)
            return {hit.block, (int)g};

    return {};
}

// The file version of itemDragMove with the same order of gap, slot, strip and node. It makes no
// block report and leaves hoverDescription alone, so fileDragExit has neither to reset.
void BlockRows::fileDragMove (const juce::StringArray& files, int x, int y)
{
    const juce::Point<int> p (x, y);
    // Without describeFiles the description stays void, which rules out gaps and slots and leaves
    // strips and nodes.
    const auto d = describeFiles ? describeFiles (files) : juce::var();
    const auto gap = describeFiles && onDropBetween && descriptionTaken (acceptsDrop, d) ? gapAt (p) : -1;
    setDropGap (gap);
    const auto mark = gap < 0 && describeFiles ? insertionAt (d, p) : std::pair (-1, -1);
    setInsertMark (mark);

    if (gap < 0 && mark.first < 0)
    {
        updateStripTile (p, [] (const BlockNode& tile) { return tile.onLayerFilesDropped != nullptr; });
        // fileTargetAt runs its own hit test, so it already sees a layout changed by the line
        // above.
        setDropTarget (overStrip ? Path{} : fileTargetAt (p));
    }
    else
    {
        setDropTarget ({});
        clearStripTile();
    }
}

void BlockRows::fileDragExit (const juce::StringArray&)
{
    setDropTarget ({});
    clearStripTile();
    setDropGap (-1);
    setInsertMark ({-1, -1});
}

void BlockRows::filesDropped (const juce::StringArray& files, int x, int y)
{
    const juce::Point<int> p (x, y);
    setDropGap (-1);
    const auto d = describeFiles ? describeFiles (files) : juce::var();

    if (const auto between = onDropBetween; describeFiles && between && descriptionTaken (acceptsDrop, d))
    {
        if (const auto gap = gapAt (p); gap >= 0)
        {
            // Marks go before the handler runs, since it may change the blocks they point into.
            fileDragExit (files);
            between (describeFiles (files), gap);
            return;
        }
    }

    if (describeFiles)
    {
        if (const auto [block, slot] = insertionAt (d, p); block >= 0)
        {
            const auto insert = onInsert;
            fileDragExit (files);
            insert (block, slot, d);
            return;
        }
    }

    if (const auto strip = stripArea(); !strip.isEmpty() && strip.contains (p))
    {
        const auto [b, g, t] = stripTile;
        const auto* tile = nodeAt ({b, g, t});
        // Copied while the tile can still be found; fileDragExit forgets the strip.
        const auto layerFiles = tile != nullptr ? tile->onLayerFilesDropped : nullptr;
        fileDragExit (files);

        if (layerFiles)
            layerFiles (files);

        return;
    }

    clearStripTile();
    // Repeats a move at the drop point so that the target is worked out by the same rules as
    // during the drag. The result is read from dropTarget, which has to be copied before
    // fileDragExit resets it.
    fileDragMove (files, x, y);
    const auto target = dropTarget;
    fileDragExit (files);

    if (const auto* node = nodeAt (target); target.block >= 0 && node != nullptr && node->onFilesDropped)
    {
        // Copied for the same reason as in itemDropped: the handler may destroy its own node.
        const auto drop = node->onFilesDropped;
        drop (files);
    }
}
