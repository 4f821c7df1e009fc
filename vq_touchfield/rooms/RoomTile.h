#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vq_networking
{
class Peer;
}

namespace vq_touchfield
{
/** One room as a picker shows it: who is there and what their map looks like.
    Described afresh whenever it is drawn; nothing of it is kept. */
struct RoomTile
{
    enum State : int
    {
        empty = 0,       // nobody there, and not this process's room
        occupied = 1,    // somebody there, no preview known yet
        withoutPads = 2, // a preview, but no pads in it
        withPads = 3,    // a preview with pads
    };

    int room = 0;
    int state = empty;
    bool isOwnRoom = false;
    int occupants = 0;
    juce::String text;
    juce::ValueTree content;

    /** The tile of a room (1 to 16) as the peer knows it now. The own room is
        described from a fresh preview of the peer's own, another room from the
        preview the peer last received from it. Message thread. */
    static RoomTile describe (const vq_networking::Peer& peer, int room);

    /** Who a preview's PEERS lists, for a tile's label: session holders as
        "name on host" first, in order, then every other name once, with " x"
        and its count when it appears more than once; joined by ", ". */
    static juce::String describePeers (const juce::ValueTree& peers);
};
} // namespace vq_touchfield
