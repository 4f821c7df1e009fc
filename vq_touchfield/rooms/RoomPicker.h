#pragma once

#include "vq_networking/peer/Peer.h"
#include "vq_touchfield/rooms/RoomTile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vq_touchfield
{
/** The 16 rooms as a grid of tiles, picked with the mouse or a touch. While
    it is on screen it keeps its peer watching the other rooms' previews, so
    that each tile can show who is there and what they play.

    Owners style it through its public members and decide what a chosen room
    means; derived pickers draw their own tiles. Message thread only. */
class RoomPicker : public juce::Component, public vq_networking::Peer::RoomsListener, public juce::Timer
{
public:
    /** The look an owner gives the picker; the colours are those both programs use. */
    struct Style
    {
        juce::uint32 emptyTileColour = 0xFF1C1C20;
        juce::uint32 tileColour = 0xFF2A2A30;
        juce::uint32 hoverTileColour = 0xFF37373F;
        juce::uint32 ownRoomColour = 0xFF4FC3F7;
        juce::uint32 numberColour = 0xFFE8E8EC;
        juce::uint32 textColour = 0xFF8A8A94;
        float numberHeight = 13.2f;
        float textHeight = 13.2f;
        float cornerRadius = 6.0f;
        float gap = 4.0f;
        int columns = 8;
        float tileAspect = 0.7f;
    };

    static constexpr int numRooms = 16;

    RoomPicker (vq_networking::Peer& peer, const Style& style);
    ~RoomPicker() override;

    virtual void paintTile (juce::Graphics& g, const RoomTile& tile, juce::Rectangle<float> area, bool hovered);
    virtual bool shouldWatchRooms() const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void onRoomsChanged() override;
    void timerCallback() override;

    /** The end of a press at a point: chooses the room when the press began on
        it. What mouseUp does with its event; touch input comes this way too
        where the platform reports no touch sources of its own. */
    void release (juce::Point<float> position, bool movedSincePress, bool byTouch);

    /** Rows of the grid: 16 rooms over max(columns, 1) columns, rounded up. */
    int getRows() const;

    /** Where a room's tile lies in the picker. */
    juce::Rectangle<float> getTileArea (int room) const;

    /** The room whose tile holds the point (right and bottom edges outside), 0 for none. */
    int getRoomAt (juce::Point<float> point) const;

    std::function<void (int room)> onRoomChosen;
    juce::uint32 emptyTileColour;
    juce::uint32 tileColour;
    juce::uint32 hoverTileColour;
    juce::uint32 ownRoomColour;
    juce::uint32 numberColour;
    juce::uint32 textColour;
    float numberHeight;
    float textHeight;
    float cornerRadius;
    float gap;
    int columns;
    float tileAspect;
    vq_networking::Peer& peer;
    int hoveredRoom = 0;
    int pressedRoom = 0;
    bool watchingRooms = false;

private:
    void setHoveredRoom (int room);
    void updateWatching();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomPicker)
};
} // namespace vq_touchfield
