// Dragging out of the block rows: a block to another place in the list (Alt:
// a copy, or onto the external target) with a floating picture of it, and a
// node dragged out as its description with a badge telling move, copy or
// replace. The timer follows Escape, Alt and the drag picture meanwhile.

#include "plugin/editor/inspector/BlockRows.h"

#include "plugin/editor/playfield/InputState.h"
#include "ui_toolkit/look/Tones.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Used only when no timer runs yet: a drag that starts during an animation leaves the timer at the
// rate it already has.
constexpr int dragTickMs = 60;
// Applies to the snapshot and to the grab offset alike; with different factors the picture would
// slip away from the pointer.
constexpr float blockPictureScale = 0.6f;

// Asks the input state instead of a mouse event, because dragTick needs the answer too and has no
// event.
bool blockDragAltHeld() { return klom::input::current().modifiers().isAltDown(); }
} // namespace

//==============================================================================
BlockRows::FloatingPicture::FloatingPicture()
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

BlockRows::FloatingPicture::~FloatingPicture() = default;

// Draws in the coordinates of naturalSize and scales that to the window's real size, a factor of 1
// after updateFloatingPicture has set the bounds.
void BlockRows::FloatingPicture::paint (juce::Graphics& g)
{
    // Both values are divisors below.
    if (naturalSize.x <= 0 || naturalSize.y <= 0)
        return;

    g.addTransform (juce::AffineTransform::scale ((float)getWidth() / (float)naturalSize.x,
                                                  (float)getHeight() / (float)naturalSize.y));
    juce::Path shape;
    shape.addRoundedRectangle (frame, 6.0f);
    // The shadow reaches at most 12 px of blur plus 4 px of downward offset, which just fits the
    // 16 px margin around the picture.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8)80), 12, {0, 4}).drawForPath (g, shape);
    g.setOpacity (0.9f);
    g.drawImageAt (image, 16, 16);
}

//==============================================================================
bool BlockRows::dragBlock (const juce::MouseEvent& e)
{
    // The gap doubles as the running flag: it is set at the end of the first successful call, so
    // the setup below happens once per drag.
    const bool running = blockDropGap >= 0;

    if (running && klom::input::escapeDown())
    {
        // This also clears the press, so later moves with the button still down fail the check
        // below and cannot start the drag again.
        cancelBlockDrag();
        return true;
    }

    if (!running)
    {
        // Only a press on the block itself moves it; a press on one of its groups, tiles or items
        // returns false and leaves the drag to other handling.
        if (!onMoveBlock || pressPath.block < 0 || pressPath.block >= (int)blocks.size() || pressPath.group >= 0 ||
            pressPath.tile >= 0 || pressPath.item >= 0)
            return false;

        const auto& bounds = rowGeometry()[(size_t)pressPath.block].bounds;
        const auto colour = blocks[(size_t)pressPath.block].colour;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        blockSnapshot = createComponentSnapshot (bounds, true, blockPictureScale);
        // The grabbed point is where the press was, so it stays under the pointer.
        grabOffset = e.getMouseDownPosition() - bounds.getPosition();
        // Both badges are drawn once here, so a change of Alt only swaps images.
        blockImages[0] = makeBadgeImage (blockSnapshot, 0, colour);
        blockImages[1] = makeBadgeImage (blockSnapshot, 1, colour);
    }

    dragPosition = e.getPosition();
    blockCopy = blockDragAltHeld() && onCopyBlock != nullptr;

    const auto screen = e.getScreenPosition();
    const bool over = onDropOnExternalTarget && isOverExternalTarget && isOverExternalTarget (screen);

    // The hover callback hears changes only, not every move; endBlockDrag sends the closing false
    // if the drag ends over the target.
    if (over != overExternal)
    {
        overExternal = over;

        if (onExternalTargetHover)
            onExternalTargetHover (over);
    }

    // Inside a viewport, the parts of this view that are scrolled out of sight do not count as
    // visible.
    auto visible = getScreenBounds();

    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        visible = visible.getIntersection (viewport->getScreenBounds());

    // Stays false over the external target wherever that lies, so the two flags are never both
    // set.
    outsidePanel = !over && !visible.contains (screen);

    updateFloatingPicture();

    if (!isTimerRunning())
        startTimer (dragTickMs);

    blockDropGap = blockGapAt (e.getPosition().y);
    repaint();
    return true;
}

// Shared by release and cancel. It leaves pressPath alone, which is why cancelBlockDrag clears
// that itself.
void BlockRows::endBlockDrag()
{
    const bool wasOver = overExternal;
    overExternal = false;
    outsidePanel = false;

    if (wasOver && onExternalTargetHover)
        onExternalTargetHover (false);

    blockDropGap = -1;
    blockSnapshot = {};
    blockCopy = false;
    floatingPicture.reset();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void BlockRows::releaseBlock()
{
    // Everything the decision needs is copied first, because endBlockDrag resets these members.
    // The callbacks then run with the drag already over and may replace the tree.
    const auto from = pressPath.block;
    const auto gap = blockDropGap;
    const bool over = overExternal, outside = outsidePanel, copy = blockCopy;
    endBlockDrag();

    // A rebuild during the drag forgot the press: the block is no longer known.
    if (from < 0 || from >= (int)blocks.size())
        return;

    // The order sets the priority: the external target wins over Alt, so a drop there is never
    // treated as a copy within the list.
    if (over)
    {
        // Calling a local copy keeps the function alive even if the call reassigns the member.
        if (const auto drop = onDropOnExternalTarget)
            drop (from);
    }
    else if (outside)
    {
    }
    else if (copy)
    {
        // A copy removes nothing, so the gap is already the index of the new block.
        if (const auto copyBlock = onCopyBlock)
            copyBlock (from, gap);
    }
    else
    {
        // Taking the block out shifts later gaps down by one. Block 1 dropped in gap 3 goes to
        // index 2, while gaps 1 and 2 both give index 1, its own place, and no move is reported.
        const auto to = from < gap ? gap - 1 : gap;

        if (const auto move = onMoveBlock; move && to != from)
            move (from, to);
    }
}

void BlockRows::cancelBlockDrag()
{
    endBlockDrag();
    pressPath = {};
    moved = true;
}

// Works from the stored dragPosition, so dragTick can refresh the badge while the pointer rests.
void BlockRows::updateFloatingPicture()
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();

    if (editor == nullptr || !blockSnapshot.isValid())
        return;

    if (floatingPicture == nullptr)
    {
        floatingPicture = std::make_unique<FloatingPicture>();
        // A desktop window of its own lets the picture leave the editor's bounds.
        floatingPicture->addToDesktop (juce::ComponentPeer::windowIsTemporary |
                                       juce::ComponentPeer::windowIgnoresMouseClicks);
        floatingPicture->setVisible (true);
    }

    auto& picture = *floatingPicture;
    // The external target shows the copy badge as well, with or without Alt.
    picture.image = (blockCopy || overExternal) ? blockImages[1] : blockImages[0];
    picture.frame = {16.0f, 16.0f, (float)blockSnapshot.getWidth(), (float)blockSnapshot.getHeight()};
    picture.naturalSize = picture.image.isValid()
                              ? juce::Point<int> (picture.image.getWidth() + 32, picture.image.getHeight() + 32)
                              : juce::Point<int> (32, 32);

    // The grab offset is in full-size pixels and the picture is smaller: a block grabbed at (100,
    // 20) has the pointer at (60, 12) in its picture.
    const auto p = dragPosition - (grabOffset.toFloat() * blockPictureScale).roundToInt();
    const auto onScreen = editor->localPointToGlobal (editor->getLocalPoint (this, p));
    // Moving back by the 16 px margin puts the picture, not the window's corner, at the computed
    // point.
    picture.setBounds (onScreen.x - 16, onScreen.y - 16, picture.naturalSize.x, picture.naturalSize.y);
    picture.toFront (false);
    picture.repaint();
}

//==============================================================================
juce::Image BlockRows::makeBadgeImage (const juce::Image& picture, int variant, juce::Colour colour)
{
    const bool has = picture.isValid();
    const int pw = has ? picture.getWidth() : 0, ph = has ? picture.getHeight() : 0;
    // The extra 9 px hold the overhanging badge: for a picture 100 wide the badge spans 93 to 107
    // and its border ends at 108.5, within 109.
    juce::Image image (juce::Image::ARGB, pw + 9, ph + 9, true);
    juce::Graphics g (image);

    if (has)
        g.drawImageAt (picture, 0, 0);

    // Centres the 14 px badge on the picture's bottom right corner.
    const auto bx = (float)(pw - 7), by = (float)(ph - 7);
    const auto cx = bx + 7.0f, cy = by + 7.0f;

    g.setColour (klomui::tone (0));
    g.fillRoundedRectangle (bx - 1.5f, by - 1.5f, 17.0f, 17.0f, 4.5f);
    g.setColour (colour);
    g.fillRoundedRectangle (bx, by, 14.0f, 14.0f, 3.0f);

    juce::Path glyph;
    const auto line = [&glyph] (float x1, float y1, float x2, float y2)
    {
        glyph.startNewSubPath (x1, y1);
        glyph.lineTo (x2, y2);
    };
    const auto head = [&glyph] (float x1, float y1, float x2, float y2, float x3, float y3)
    {
        glyph.startNewSubPath (x1, y1);
        glyph.lineTo (x2, y2);
        glyph.lineTo (x3, y3);
    };

    // Offsets are from the badge's centre: a diagonal arrow for move, a plus for copy, two opposed
    // arrows for replace.
    if (variant == 0)
    {
        line (cx - 3.5f, cy + 3.5f, cx + 3.5f, cy - 3.5f);
        head (cx - 1.0f, cy - 3.5f, cx + 3.5f, cy - 3.5f, cx + 3.5f, cy + 1.0f);
    }
    else if (variant == 1)
    {
        line (cx - 4.0f, cy, cx + 4.0f, cy);
        line (cx, cy - 4.0f, cx, cy + 4.0f);
    }
    else
    {
        line (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f);
        head (cx + 2.0f, cy - 4.0f, cx + 4.0f, cy - 2.0f, cx + 2.0f, cy);
        line (cx + 4.0f, cy + 2.0f, cx - 4.0f, cy + 2.0f);
        head (cx - 2.0f, cy, cx - 4.0f, cy + 2.0f, cx - 2.0f, cy + 4.0f);
    }

    g.setColour (klomui::tone (0));
    g.strokePath (glyph, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}

//==============================================================================
juce::Rectangle<int> BlockRows::nodeBounds (const Path& path)
{
    // A path that stops early yields the rectangle of the level it reached, and an index out of
    // range yields an empty one. The item is ignored.
    const auto& rows = rowGeometry();

    if (path.block < 0 || path.block >= (int)rows.size())
        return {};

    const auto& row = rows[(size_t)path.block];

    if (path.group < 0)
        return row.bounds;

    if (path.group >= (int)row.groups.size())
        return {};

    const auto& group = row.groups[(size_t)path.group];

    if (path.tile < 0)
        return group.bounds;

    return path.tile < (int)group.tiles.size() ? group.tiles[(size_t)path.tile] : juce::Rectangle<int>();
}

int BlockRows::dragBadgeIndex() const
{
    // Replace wins over Alt. The result indexes dragImages, so its order must match the variants
    // of makeBadgeImage.
    if (const auto* target = nodeAt (dropTarget);
        target != nullptr && target->dropReplaces && target->dropReplaces (outgoingDescription))
        return 2;

    return blockDragAltHeld() ? 1 : 0;
}

void BlockRows::dragNodeOut (const juce::MouseEvent& e)
{
    auto path = pressPath;

    // An item can start a drag only if it belongs directly to a group, and then the group is
    // dragged; items of a tile or of the block itself cannot.
    if (path.block < 0 || (path.item >= 0 && !(path.group >= 0 && path.tile < 0)))
        return;

    path.item = -1;
    const auto* node = nodeAt (path);

    if (node == nullptr || !node->dragDescription)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr || container->isDragAndDropActive())
        return;

    // Colour and callback are copied before the call, since the callback might replace the tree
    // and leave node dangling.
    const auto colour = node->colour;
    const auto describe = node->dragDescription;
    const auto description = describe();

    // A void description declines the drag. The press is not recorded yet, so a later move of the
    // same press asks again.
    if (description.isVoid())
        return;

    // One drag per press: the press is known by its time and place.
    const auto pressTime = e.mouseDownTime;
    const auto pressPosition = e.source.getLastMouseDownPosition();

    if (pressTime == lastDragPressTime && pressPosition == lastDragPressPosition)
        return;

    // Without this record, a drag that ended while the button was still down would start anew on
    // the next move.
    lastDragPressTime = pressTime;
    lastDragPressPosition = pressPosition;

    const auto area = nodeBounds (path);
    const auto snapshot = createComponentSnapshot (area, true, 1.0f);

    for (int v = 0; v < 3; ++v)
        dragImages[v] = makeBadgeImage (snapshot, v, colour);

    // Must precede dragBadgeIndex, which hands this description to the target's dropReplaces.
    outgoingDescription = description;
    dragImageIndex = dragBadgeIndex();
    dragImageHidden = false;

    // From the pointer to the picture's corner: a node at (40, 100) grabbed at (50, 110) gives
    // (-10, -10), which keeps the picture over the node as the drag begins.
    const auto offset = area.getPosition() - e.getPosition();
    // Guards against this view being deleted during startDragging; no member may be touched after
    // that.
    const juce::Component::SafePointer<BlockRows> self (this);
    container->startDragging (description, this, juce::ScaledImage (dragImages[dragImageIndex]), true, &offset,
                              &e.source);

    if (self == nullptr)
        return;

    dragSource = path;
    dragCopy = blockDragAltHeld();

    if (!isTimerRunning())
        startTimer (dragTickMs);

    repaint();
}

void BlockRows::dragTick()
{
    if (blockDropGap >= 0)
    {
        // Polled here because a resting pointer sends no drag events, so dragBlock would not
        // notice the key.
        if (klom::input::escapeDown())
        {
            cancelBlockDrag();
        }
        else if (const bool copy = blockDragAltHeld() && onCopyBlock != nullptr; copy != blockCopy)
        {
            blockCopy = copy;
            updateFloatingPicture();
            repaint();
        }
    }

    if (dragSource.block < 0)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // The container decides when a node drag is over; this poll forgets the source however the
    // drag ended.
    if (container == nullptr || !container->isDragAndDropActive())
    {
        dragSource = {};
        repaint();
        return;
    }

    dragCopy = blockDragAltHeld();
    const auto index = dragBadgeIndex();
    const bool hidden = hidesDragImage && hidesDragImage();

    // The picture is replaced only when badge or visibility changes, not on every tick.
    if (index != dragImageIndex || hidden != dragImageHidden)
    {
        dragImageIndex = index;
        dragImageHidden = hidden;
        // A transparent 1 by 1 image hides the picture while the drag itself goes on.
        container->setCurrentDragImage (
            juce::ScaledImage (hidden ? juce::Image (juce::Image::ARGB, 1, 1, true) : dragImages[index]));
    }

    repaint();
}
