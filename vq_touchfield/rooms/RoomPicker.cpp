/*
 * Lays out the rooms as a grid, paints a tile for each and turns presses into a chosen room.
 * Painting and hit testing both go through getTileArea, so what is drawn is what can be picked.
 * Mouse events feed hoveredRoom and pressedRoom, where 0 means no room, and release compares the
 * two ends of a press. Visibility callbacks and the timer meet in updateWatching, which keeps the
 * peer's watching in step with watchingRooms.
 */
#include "vq_touchfield/rooms/RoomPicker.h"

#include "vq_touchfield/preview/RoomPreviewPainting.h"

#include <algorithm>

namespace vq_touchfield
{
RoomPicker::RoomPicker (vq_networking::Peer& peerToShow, const Style& style)
    : emptyTileColour (style.emptyTileColour)
    , tileColour (style.tileColour)
    , hoverTileColour (style.hoverTileColour)
    , ownRoomColour (style.ownRoomColour)
    , numberColour (style.numberColour)
    , textColour (style.textColour)
    , numberHeight (style.numberHeight)
    , textHeight (style.textHeight)
    , cornerRadius (style.cornerRadius)
    , gap (style.gap)
    , columns (style.columns)
    , tileAspect (style.tileAspect)
    , peer (peerToShow)
{
    peer.addRoomsListener (this);

    // Visibility callbacks miss a parent that is hidden or taken off screen;
    // the timer notices that within a quarter of a second.
    startTimer (250);
}

RoomPicker::~RoomPicker()
{
    // The timer and the listener go first, so that no tick can switch watching on again and no
    // rooms change repaints a picker that is being destroyed.
    stopTimer();
    peer.removeRoomsListener (this);

    // Watching costs the room's peers a request every two seconds; nobody
    // looks at the previews once the picker is gone.
    if (watchingRooms)
    {
        watchingRooms = false;
        peer.setWatchingRooms (false);
    }

    onRoomChosen = nullptr;
}

bool RoomPicker::shouldWatchRooms() const { return isShowing(); }

int RoomPicker::getRows() const
{
    // The lower limit keeps a column count of zero or less from dividing by zero. With 8 columns
    // the 16 rooms take (8 + 15) / 8 = 2 rows, with 5 columns 20 / 5 = 4.
    const auto c = std::max (columns, 1);
    return (c + numRooms - 1) / c;
}

juce::Rectangle<float> RoomPicker::getTileArea (int room) const
{
    const auto c = std::max (columns, 1);
    const auto rows = getRows();
    // There is one more gap than there are tiles, as the outer edges get one too. A width of 356
    // with 8 columns and a gap of 4 gives (356 - 36) / 8 = 40 per tile; room 10 is then in column
    // 1 of row 1 and starts at x = 4 + 44 = 48.
    const auto tileWidth = ((float)getWidth() - gap * (float)(c + 1)) / (float)c;
    const auto tileHeight = ((float)getHeight() - gap * (float)(rows + 1)) / (float)rows;
    const auto column = (room - 1) % c;
    const auto row = (room - 1) / c;

    return {gap + (float)column * (tileWidth + gap), gap + (float)row * (tileHeight + gap), tileWidth, tileHeight};
}

int RoomPicker::getRoomAt (juce::Point<float> point) const
{
    // A point in the gap between tiles is in none of them and ends up as 0.
    for (int room = 1; room <= numRooms; ++room)
        if (getTileArea (room).contains (point))
            return room;

    return 0;
}

void RoomPicker::paint (juce::Graphics& g)
{
    for (int room = 1; room <= numRooms; ++room)
        paintTile (g, RoomTile::describe (peer, room), getTileArea (room), room == hoveredRoom);
}

void RoomPicker::paintTile (juce::Graphics& g, const RoomTile& tile, juce::Rectangle<float> area, bool hovered)
{
    const auto isEmpty = tile.state == RoomTile::empty;

    g.setColour (juce::Colour (isEmpty ? emptyTileColour : hovered ? hoverTileColour : tileColour));
    g.fillRoundedRectangle (area, cornerRadius);

    // An empty tile keeps its dim fill under the pointer and gets a thin outline instead.
    if (isEmpty && hovered)
    {
        g.setColour (juce::Colour (hoverTileColour));
        g.drawRoundedRectangle (area.reduced (0.5f), cornerRadius, 1.0f);
    }

    if (tile.isOwnRoom)
    {
        g.setColour (juce::Colour (ownRoomColour));
        g.drawRoundedRectangle (area.reduced (1.0f), cornerRadius, 2.0f);
    }

    // The number is cut from the top of this rectangle and the label from its bottom; what remains
    // is the space for the preview. Each cut is limited to the height still left, so a small tile
    // gets smaller strips, not overlapping ones.
    auto inner = area.reduced (gap);

    g.setFont (juce::Font (numberHeight, juce::Font::bold));
    g.setColour (juce::Colour (tile.isOwnRoom ? ownRoomColour : !isEmpty ? numberColour : textColour));
    g.drawText (juce::String (tile.room), inner.removeFromTop (std::min (inner.getHeight(), numberHeight)),
                juce::Justification::topLeft, false);

    g.setFont (juce::Font (textHeight));
    g.setColour (juce::Colour (textColour));
    g.drawText (isEmpty ? juce::String ("Empty") : tile.text,
                inner.removeFromBottom (std::min (inner.getHeight(), 1.2f * textHeight)),
                juce::Justification::bottomLeft, true);

    // An occupied room without a known preview matches neither case, so its middle stays blank and
    // just the label speaks for it.
    if (tile.state == RoomTile::withoutPads)
        g.drawText ("No map", inner, juce::Justification::centred, true);
    else if (tile.state == RoomTile::withPads)
        room_preview::paint (g, tile.content, inner.reduced (2.0f));
}

void RoomPicker::setHoveredRoom (int room)
{
    // Mouse moves arrive in quick succession, and a repaint describes every room anew, so moves
    // within one tile must not cause one.
    if (room == hoveredRoom)
        return;

    hoveredRoom = room;
    repaint();
}

void RoomPicker::mouseMove (const juce::MouseEvent& e) { setHoveredRoom (getRoomAt (e.position)); }

void RoomPicker::mouseExit (const juce::MouseEvent&) { setHoveredRoom (0); }

void RoomPicker::mouseDown (const juce::MouseEvent& e)
{
    pressedRoom = getRoomAt (e.position);
    // A touch can press without a move before it, so the tile lights up here as well.
    setHoveredRoom (pressedRoom);
}

void RoomPicker::mouseUp (const juce::MouseEvent& e)
{
    release (e.position, e.position != e.mouseDownPosition, e.source.isTouch());
}

void RoomPicker::release (juce::Point<float> position, bool movedSincePress, bool byTouch)
{
    const auto room = getRoomAt (position);
    // A press on room 3 that ends on room 4 chooses nothing. The test against 0 matters when a
    // press both begins and ends in a gap, where the two values would match.
    const auto chosen = room != 0 && room == pressedRoom;
    pressedRoom = 0;

    // A finger that lifts is no longer over anything, so its tile must not
    // stay lit; a mouse still is.
    if (!movedSincePress || chosen)
        setHoveredRoom (byTouch ? 0 : room);

    // Called last, once the press and the hover are settled, so the owner's handler finds no press
    // pending.
    if (chosen && onRoomChosen)
        onRoomChosen (room);
}

void RoomPicker::visibilityChanged() { updateWatching(); }

void RoomPicker::parentHierarchyChanged() { updateWatching(); }

void RoomPicker::onRoomsChanged() { repaint(); }

void RoomPicker::timerCallback() { updateWatching(); }

void RoomPicker::updateWatching()
{
    const auto shouldWatch = shouldWatchRooms();

    // The timer comes by four times a second; the peer is told just when the answer changes.
    if (shouldWatch == watchingRooms)
        return;

    // Set before the peer is told, so a call that leads back here meanwhile finds nothing left to
    // do.
    watchingRooms = shouldWatch;
    peer.setWatchingRooms (shouldWatch);
}
} // namespace vq_touchfield
