/*
 * Turns what a peer knows about a room into the state, label and pad content of one tile. describe
 * settles the cheap cases first, an empty room and a room without a preview, and only then reads
 * the preview's peer list, through describePeers, and its map content.
 */
#include "vq_touchfield/rooms/RoomTile.h"

#include "vq_networking/IDs.h"
#include "vq_networking/peer/Peer.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vq_touchfield
{
namespace NetIDs = vq_networking::IDs;

juce::String RoomTile::describePeers (const juce::ValueTree& peers)
{
    juce::StringArray parts;
    // A list rather than a map, so that the names keep the order in which they were first met. A
    // session holder "Synth" on "Studio" and two peers named "Bridge" become "Synth on Studio,
    // Bridge x2".
    std::vector<std::pair<juce::String, int>> counted;

    for (const auto& peer : peers)
    {
        const auto name = peer.getProperty (NetIDs::name).toString();
        const auto hostName = peer.getProperty (NetIDs::hostName).toString();

        // Plug-in instances are told apart by their computer; bridges and other
        // daemons are alike, so only their number matters.
        if ((bool)peer.getProperty (NetIDs::isSessionHolder))
        {
            parts.add (hostName.isEmpty() ? name : name + " on " + hostName);
            continue;
        }

        auto found =
            std::find_if (counted.begin(), counted.end(), [&] (const auto& entry) { return entry.first == name; });

        if (found == counted.end())
            counted.emplace_back (name, 1);
        else
            ++found->second;
    }

    for (const auto& [name, count] : counted)
        parts.add (count > 1 ? name + " x" + juce::String (count) : name);

    return parts.joinIntoString (", ");
}

RoomTile RoomTile::describe (const vq_networking::Peer& peer, int room)
{
    RoomTile tile;
    tile.room = room;
    tile.isOwnRoom = room == peer.getRoom();
    tile.occupants = (int)peer.getRoomOccupants (room).size();

    // The own room goes on even without occupants, so it is never shown as empty.
    if (tile.occupants == 0 && !tile.isOwnRoom)
        return tile;

    juce::ValueTree preview;

    if (tile.isOwnRoom)
    {
        preview = peer.makeRoomPreview();
    }
    else
    {
        const auto& received = peer.getRoomPreviews();

        if (const auto found = received.find (room); found != received.end())
            preview = found->second.tree;
    }

    // The tree is still invalid when nothing has been received from that room; the number of
    // occupants then serves as the label.
    if (!preview.isValid())
    {
        tile.state = occupied;
        tile.text = tile.occupants == 1 ? juce::String ("1 peer") : juce::String (tile.occupants) + " peers";
        return tile;
    }

    tile.text = describePeers (preview.getChildWithName (NetIDs::PEERS));
    // Looking up a child that is missing gives an invalid tree, and looking further in that one
    // does too. An incomplete preview therefore needs no checks here and comes out as withoutPads.
    tile.content = preview.getChildWithName (NetIDs::CONTENT).getChild (0);
    tile.state = tile.content.getChildWithName (IDs::PAD).isValid() ? withPads : withoutPads;
    return tile;
}
} // namespace vq_touchfield
