// The block rows under the pointer: hover, presses, clicks, popup clicks,
// double clicks, the sideways thumbs, the wheel and the tooltips. A drag
// beyond 6 px hands on to the block and node drags (BlockRowsDrag.cpp).

#include "plugin/editor/inspector/BlockRows.h"

#include "ui_toolkit/controls/PopupClick.h"

namespace
{
// An item index of -1 or one past the end gives null, so callers can pass path.item on unchecked.
// The pointer leads into node->items and dies with any change to that vector.
const BlockItem* itemAt (const BlockNode* node, int item)
{
    return node != nullptr && item >= 0 && item < (int)node->items.size() ? &node->items[(size_t)item] : nullptr;
}

BlockRows::Path withoutItem (BlockRows::Path path)
{
    path.item = -1;
    return path;
}
} // namespace

void BlockRows::setHover (const Path& path)
{
    // Mouse moves within one target stop here, so the hover handlers run on a change of path and
    // not on each move.
    if (path == hoverPath)
        return;

    hoverPath = path;

    // The old item's handler was stored as a copy, so it gets its false even when the rows have
    // been rebuilt since. The member is emptied before the call, so a handler that leads back into
    // setHover() is not called twice.
    if (auto handler = std::exchange (hoverItemHandler, nullptr))
        handler (false);

    if (const auto* item = itemAt (nodeAt (withoutItem (path)), path.item); item != nullptr && item->onHover)
    {
        hoverItemHandler = item->onHover;
        hoverItemHandler (true);
    }

    repaint();
}

void BlockRows::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    setHover (hitPath (p));

    const bool overHeader =
        onNewEmptyInstrument && juce::Rectangle<int> (0, 0, usableWidth(), headerHeight).contains (p);

    if (overHeader != headerHover)
    {
        headerHover = overHeader;
        repaint();
    }
}

void BlockRows::mouseExit (const juce::MouseEvent&)
{
    setHover ({});

    if (headerHover)
    {
        headerHover = false;
        repaint();
    }
}

void BlockRows::mouseDown (const juce::MouseEvent& e)
{
    moved = false;
    const auto p = e.getPosition();
    const bool popup = klomui::isPopupClick (e);

    if (!popup)
    {
        // The thumbs come before the header and the rows: a press on a track ends here and leaves
        // pressPath untouched.
        const auto& rows = rowGeometry();

        for (size_t b = 0; b < rows.size(); ++b)
        {
            const auto& g = rows[b];

            if (g.hThumbTrack.isEmpty() || !g.hThumbTrack.contains (p))
                continue;

            const auto [thumbX, thumbWidth] = thumbOf (g);

            if (p.x < thumbX || p.x >= thumbX + thumbWidth)
            {
                // A press beside the thumb centres the thumb on the pointer. With content 500 wide
                // in a viewport of 300 the range is 200; on a track of 300 with a thumb of 180, a
                // press 150 px in gives 200 * (150 - 90) / 120 = 100. The jmax avoids a division
                // by zero when the thumb fills its track.
                const auto range = g.contentWidth - g.viewport.getWidth();
                const auto offset = (double)range * (p.x - g.hThumbTrack.getX() - thumbWidth / 2) /
                                    juce::jmax (1, g.hThumbTrack.getWidth() - thumbWidth);
                setBlockScroll ((int)b, juce::roundToInt (offset));
            }

            // The offset is read back from the geometry, so the drag starts from the scroll
            // position that the jump above really led to.
            thumbDrag = {(int)b, p.x, rowGeometry()[b].scrollX};
            return;
        }
    }

    if (onNewEmptyInstrument && juce::Rectangle<int> (0, 0, usableWidth(), headerHeight).contains (p))
    {
        headerPressed = true;
        repaint();
    }

    pressPath = hitPath (p);

    if (const auto* node = nodeAt (pressPath); !popup && node != nullptr && pressPath.item < 0 && node->onPress)
    {
        // The release is stored before onPress() runs, since the press may change the rows that
        // node points into.
        pendingRelease = node->onRelease;
        node->onPress();
    }
}

void BlockRows::mouseDrag (const juce::MouseEvent& e)
{
    if (thumbDrag.block >= 0)
    {
        const auto& rows = rowGeometry();

        // The rows may have become fewer since the press.
        if (thumbDrag.block >= (int)rows.size())
            return;

        const auto& g = rows[(size_t)thumbDrag.block];
        const auto [thumbX, thumbWidth] = thumbOf (g);
        const auto range = g.contentWidth - g.viewport.getWidth();
        const auto travel = g.hThumbTrack.getWidth() - thumbWidth;

        // The offset is worked out from the press each time, so rounding does not add up over a
        // long drag. With a range of 200 and a travel of 120, 30 px to the right add 50 to the
        // offset at the press.
        if (range > 0 && travel > 0)
            setBlockScroll (thumbDrag.block, juce::roundToInt ((double)range * (e.x - thumbDrag.pressX) / travel) +
                                                 thumbDrag.offsetAtPress);

        return;
    }

    if (juce::roundToInt (e.getPosition().getDistanceFrom (e.getMouseDownPosition())) <= 6)
        return;

    // Stays set until the next press, so a drag that returns to its start still doesn't count as a
    // click.
    moved = true;

    if (!dragBlock (e))
        dragNodeOut (e);
}

void BlockRows::mouseUp (const juce::MouseEvent& e)
{
    // The callbacks below may delete this component; self turns null then, and no member may be
    // touched after that.
    const juce::Component::SafePointer<BlockRows> self (this);

    // Runs first and wherever the pointer is let go, so a started press gets its release even
    // after a drag. The exchange makes sure it runs once.
    if (auto release = std::exchange (pendingRelease, nullptr))
    {
        release();

        if (self == nullptr)
            return;
    }

    if (thumbDrag.block >= 0)
    {
        thumbDrag = {};
        return;
    }

    if (blockDropGap >= 0)
    {
        releaseBlock();
        return;
    }

    const auto p = e.getPosition();

    if (headerPressed)
    {
        headerPressed = false;
        repaint();

        if (!moved && juce::Rectangle<int> (0, 0, usableWidth(), headerHeight).contains (p) && onNewEmptyInstrument)
            onNewEmptyInstrument();

        return;
    }

    const auto released = hitPath (p);
    const auto press = pressPath;

    if (press.block < 0 || released.block != press.block || released.group != press.group)
        return;

    const auto* node = nodeAt (withoutItem (press));

    if (node == nullptr)
        return;

    if (klomui::isPopupClick (e))
    {
        if (released.tile == press.tile && released.item == press.item && node->onMenu)
        {
            // Called through a copy, because the menu's action may rebuild the rows and destroy
            // the node that holds the function.
            const auto menu = node->onMenu;
            menu();
        }

        return;
    }

    if (released.tile != press.tile || released.item != press.item || moved)
        return;

    const auto& block = blocks[(size_t)press.block];
    const bool inHead = press.group == 0 && !block.children.empty() && block.children.front().head;
    std::function<void()> action;

    // The innermost target decides: an item with no onClick does nothing and does not fall back to
    // its node. The block's own click is reached only from the head group, when the pressed node
    // has none.
    if (const auto* item = itemAt (node, press.item); item != nullptr)
        action = item->onClick;
    else if (node->onClick)
        action = node->onClick;
    else if (inHead)
        action = block.onClick;

    // The group is selected before the click acts (the block when the group is its head).
    const Path target{press.block, press.group >= 0 && !inHead ? press.group : -1, -1, -1};
    const auto* targetNode = nodeAt (target);
    std::function<void()> select;

    // A press on the target node itself, not on one of its items, skips onSelect and leaves just
    // the click action. Select and action are both copied before either runs, as selecting may
    // rebuild the rows and leave node and block dangling.
    if (targetNode != nullptr && (targetNode != node || press.item >= 0))
        select = targetNode->onSelect;

    if (select)
        select();

    if (self != nullptr && action)
        action();

    if (self != nullptr)
        repaint();
}

void BlockRows::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto path = hitPath (e.getPosition());

    if (const auto* node = nodeAt (path); node != nullptr && path.item < 0 && node->onDoubleClick)
    {
        const auto callback = node->onDoubleClick;
        callback();
    }
}

void BlockRows::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto block = hitPath (e.getPosition()).block;
    // A positive delta lowers the offset: 0.5 scrolls back by 60 px. The offset is read anew on
    // each call, so a sideways and a shifted vertical delta in one event add up.
    const auto sideways = [&] (float delta)
    {
        if (block >= 0)
            setBlockScroll (block, rowGeometry()[(size_t)block].scrollX - juce::roundToInt (120.0f * delta));
    };

    if (wheel.deltaX != 0.0f)
        sideways (wheel.deltaX);

    if (wheel.deltaY != 0.0f)
    {
        if (e.mods.isShiftDown())
            sideways (wheel.deltaY);
        else
            setScrollY (scrollY - juce::roundToInt (120.0f * wheel.deltaY));
    }
}

juce::String BlockRows::getTooltip() { return tooltipAt (getMouseXYRelative()); }

juce::String BlockRows::tooltipAt (juce::Point<int> point)
{
    const auto path = hitPath (point);
    const auto* node = nodeAt (withoutItem (path));

    // An item hides its node's tooltip even when its own text is empty. The tooltipText function
    // wins over the fixed string, so the text can follow the current state.
    if (const auto* item = itemAt (node, path.item); item != nullptr)
        return item->tooltipText ? item->tooltipText() : item->tooltip;

    return node != nullptr && path.block >= 0 ? node->tooltip : juce::String();
}
