/*
 * Works out who is in each of rooms 1 to 16 and exchanges room previews with other peers.
 * Occupants come from the room directory; for the peer's own room, peers with a non-placeholder
 * definition are added. Previews travel by TCP: askRoomsForPreviews() asks one occupant per room
 * and names the digest it already holds, answerRoomPreviewRequest() sends the content only if its
 * digest differs, and receiveRoomPreview() stores it. checkRoomsChanged() drops the previews of
 * rooms that emptied. Changes to occupancy or previews end in notifyRoomsListeners().
 */
#include "vq_networking/peer/Peer.h"

#include "vq_networking/IDs.h"
#include "vq_networking/messages/RoomPreviewMessage.h"
#include "vq_networking/messages/RoomPreviewRequestMessage.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/transport/TcpSocket.h"

#include <algorithm>
#include <iterator>

namespace vq_networking
{

// Lists the directory's occupants first, most recently heard at the front, then, for the own room,
// peers that have a definition but are missing from the directory. This peer itself is left out.
std::vector<juce::Uuid> Peer::getRoomOccupants (int roomToList) const
{
    std::vector<juce::Uuid> result;

    for (const auto& occupant : roomDirectory.getOccupants (roomToList))
        if (occupant.uuid != uuid)
            result.push_back (occupant.uuid);

    if (roomToList == room.load())
    {
        for (const auto& [peer, definition] : peerDefinitions)
        {
            if (peer == uuid || definition.isPlaceholder())
                continue;

            if (std::find (result.begin(), result.end(), peer) == result.end())
                result.push_back (peer);
        }
    }

    return result;
}

// Builds the occupancy afresh and compares it with the one kept from the last change, so listeners
// hear only of differences. UUID order keeps the comparison blind to who was heard last, which
// would otherwise look like a change whenever two peers announce in turn.
void Peer::checkRoomsChanged()
{
    std::map<int, std::vector<juce::Uuid>> occupancy;

    // The occupants as getRoomOccupants lists them, in UUID order. Asked at
    // every announce heard from another address, which with two interfaces
    // is nearly every announce: built from the sorted tables at once.
    for (int roomNumber = 1; roomNumber <= 16; ++roomNumber)
    {
        auto heard = roomDirectory.getOccupantUuids (roomNumber);
        heard.erase (std::remove (heard.begin(), heard.end(), uuid), heard.end());
        std::vector<juce::Uuid> occupants;

        if (roomNumber == room.load())
        {
            std::vector<juce::Uuid> defined;

            for (const auto& [peer, definition] : peerDefinitions)
                if (peer != uuid && !definition.isPlaceholder())
                    defined.push_back (peer);

            // set_union needs both ranges sorted by UuidLess and yields a peer found in both just
            // once: heard {A, C} and defined {B, C} give {A, B, C}.
            std::set_union (heard.begin(), heard.end(), defined.begin(), defined.end(), std::back_inserter (occupants),
                            UuidLess());
        }
        else
        {
            occupants = std::move (heard);
        }

        if (!occupants.empty())
            occupancy[roomNumber] = std::move (occupants);
    }

    if (occupancy == roomOccupancy)
        return;

    for (auto it = roomPreviews.begin(); it != roomPreviews.end();)
    {
        if (occupancy.count (it->first) == 0)
            it = roomPreviews.erase (it);
        else
            ++it;
    }

    roomOccupancy = std::move (occupancy);
    notifyRoomsListeners();
}

void Peer::notifyRoomsListeners()
{
    roomsListeners.call ([] (RoomsListener& listener) { listener.onRoomsChanged(); });
}

// Describes the own room, with this peer first and the defined peers after it. CONTENT is there
// even when makeRoomPreviewContent() returns an invalid tree; it is then empty.
juce::ValueTree Peer::makeRoomPreview() const
{
    const auto makePeer = [] (const juce::Uuid& id, const PeerDefinition& definition, const PeerContext& context)
    {
        juce::ValueTree peer (IDs::PEER);
        peer.setProperty (IDs::uuid, id.toString(), nullptr);
        peer.setProperty (IDs::name, definition.name, nullptr);
        peer.setProperty (IDs::hostName, context.computerName, nullptr);
        peer.setProperty (IDs::dawName, context.hostName == "Unknown" ? juce::String() : context.hostName, nullptr);
        peer.setProperty (IDs::isSessionHolder, definition.isSessionHolder, nullptr);
        return peer;
    };

    juce::ValueTree peers (IDs::PEERS);
    peers.appendChild (makePeer (uuid, getPeerDefinition(), getPeerContext()), nullptr);

    for (const auto& [peer, definition] : peerDefinitions)
        if (peer != uuid && !definition.isPlaceholder())
            peers.appendChild (makePeer (peer, definition, getPeerContextForUuid (peer)), nullptr);

    juce::ValueTree content (IDs::CONTENT);

    // A tree that already hangs in another one (a member the override hands out
    // again) is copied: appending it would take it away from its owner.
    if (auto own = makeRoomPreviewContent(); own.isValid())
        content.appendChild (own.getParent().isValid() ? own.createCopy() : own, nullptr);

    juce::ValueTree preview (IDs::ROOM_PREVIEW);
    preview.setProperty (IDs::room, room.load(), nullptr);
    preview.appendChild (peers, nullptr);
    preview.appendChild (content, nullptr);
    return preview;
}

void Peer::answerRoomPreviewRequest (const Address& replyTo, uint64_t knownDigest)
{
    if (!areSocketsUsable() || replyTo.port <= 0 || replyTo.port > 65535)
        return;

    const auto preview = makeRoomPreview();
    const auto digest = digestOf (preview);
    juce::MemoryBlock content;

    if (digest != knownDigest)
    {
        // The stream trims content to the bytes written when it is destroyed, so this scope must
        // close before content is moved into the message.
        juce::MemoryOutputStream stream (content, false);
        preview.writeToStream (stream);
    }

    sendTcpBytes (RoomPreviewMessage (uuid, room.load(), digest, std::move (content)).toMemoryBlock(), replyTo, 0.0);
}

void Peer::receiveRoomPreview (const RoomPreviewMessage& preview)
{
    // A reply may arrive after this peer has moved into that room or the last occupant there has
    // fallen silent; its preview is then no longer wanted.
    if (preview.room == room.load() || roomDirectory.getOccupants (preview.room).empty())
        return;

    if (const auto stored = roomPreviews.find (preview.room);
        stored != roomPreviews.end() && stored->second.digest == preview.digest)
        return;

    if (preview.content.isEmpty())
        return;

    // Another peer's bytes: read with limits, never with the unbounded reader.
    auto tree = preview.getContentTree();

    if (!tree.isValid() || !tree.hasType (IDs::ROOM_PREVIEW))
        return;

    roomPreviews[preview.room] = RoomPreview{preview.room, preview.digest, preview.uuid, tree};
    notifyRoomsListeners();
}

void Peer::askRoomsForPreviews()
{
    if (!connected || !areSocketsUsable())
        return;

    // The own room never gets an entry in roomPreviews, so its digest is kept apart to tell
    // listeners when its peers or content changed.
    if (const auto digest = digestOf (makeRoomPreview()); digest != ownPreviewDigest)
    {
        ownPreviewDigest = digest;
        notifyRoomsListeners();
    }

    const auto ownRoom = room.load();
    const auto ownTcpPort = tcpSocket->getListeningPort();

    for (int roomNumber = 1; roomNumber <= 16; ++roomNumber)
    {
        if (roomNumber == ownRoom)
            continue;

        std::vector<RoomDirectory::Occupant> candidates;

        for (const auto& occupant : roomDirectory.getOccupants (roomNumber))
            if (occupant.tcpPort > 0 && occupant.uuid != uuid)
                candidates.push_back (occupant);

        if (candidates.empty())
        {
            // Forgets the place in the rotation: once somebody can be asked again, asking starts
            // at the first UUID.
            roomWatches.erase (roomNumber);
            continue;
        }

        // getOccupants() orders by time heard, which shifts between passes; UUID order gives the
        // rotation a steady sequence.
        std::sort (candidates.begin(), candidates.end(),
                   [] (const auto& a, const auto& b) { return UuidLess() (a.uuid, b.uuid); });

        // Each pass asks the next occupant after the one asked last, so one that
        // does not answer never keeps the room's preview from coming.
        auto& watch = roomWatches[roomNumber];
        size_t index = 0;

        // With three candidates and the last one asked at position 2, (2 + 1) % 3 = 0 goes back to
        // the first. If the one asked last has left, index stays 0.
        for (size_t j = 0; j < candidates.size(); ++j)
            if (watch.hasAsked && candidates[j].uuid == watch.lastAsked)
                index = (j + 1) % candidates.size();

        const auto& chosen = candidates[index];
        watch.lastAsked = chosen.uuid;
        watch.hasAsked = true;

        const auto stored = roomPreviews.find (roomNumber);
        const auto knownDigest = stored != roomPreviews.end() ? stored->second.digest : uint64_t (0);
        sendTcpBytes (RoomPreviewRequestMessage (uuid, ownTcpPort, knownDigest).toMemoryBlock(),
                      {chosen.host, chosen.tcpPort}, 0.0);
    }
}

} // namespace vq_networking
