/*
 * Finds other peers through announces, meets those in our room and forgets them again. A received
 * announce is merged with its repeats and handled on the timer, where it updates the room
 * directory, removes peers whose address was taken over and, for our own room, records ports and
 * paths. A stranger is entered under a waiting name and asked for its definition; the reply
 * completes the entry and tells the listeners, while a timeout removes it. Addresses, routes and
 * waiting announces each have their own lock, but the definitions are used here without one, so
 * announces and definition replies are passed to the timer before they touch them.
 */
#include "vq_networking/peer/Peer.h"

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/messages/AnnounceMessage.h"
#include "vq_networking/messages/DefinitionMessage.h"
#include "vq_networking/messages/GetDefinitionMessage.h"
#include "vq_networking/messages/PeerContextMessage.h"
#include "vq_networking/transport/TcpSocket.h"
#include "vq_networking/transport/UdpSocket.h"

#include <algorithm>
#include <utility>

namespace vq_networking
{

namespace
{
    // Leaves out 0 as well as the -1 of an unknown port, so callers that accept an unknown port
    // test for -1 themselves.
    bool isValidPort (int port) { return port >= 1 && port <= 65535; }
} // namespace

//==============================================================================
bool Peer::areSocketsUsable() const
{
    // All three sockets are needed: an announce carries the ports of the unicast and TCP sockets
    // and leaves through the broadcast one.
    return broadcastSocket->status != UdpSocket::Status::unbound &&
           unicastSocket->status != UdpSocket::Status::unbound && tcpSocket->getState() != TcpSocket::State::idle;
}

juce::MemoryBlock Peer::makeOwnAnnounce() const
{
    return AnnounceMessage (uuid, unicastSocket->port, tcpSocket->getListeningPort(), room.load()).toMemoryBlock();
}

void Peer::sendAnnounce()
{
    if (!areSocketsUsable())
        return;

    broadcastSocket->sendMessage (makeOwnAnnounce(), Address{},
                                  [this] (bool ok, UdpSocketError)
                                  {
                                      discoveryLog.noteAnnounceSent (ok);

                                      // The counter returns its value from before the addition, so
                                      // failures one and two see 0 and 1, and the third in a row
                                      // sees 2 and raises the flag. A success in between starts
                                      // the count again but does not lower a flag already raised.
                                      if (ok)
                                          consecutiveAnnounceFailures = 0;
                                      else if (consecutiveAnnounceFailures.fetch_add (1) >= 2)
                                          socketKeepsFailing = true;
                                  });
}

void Peer::announceToPeersMet()
{
    // Announces heard together are handled in one tick: a host loading many
    // instances has each meet all the others in one, and an announce to
    // everyone for each of them flooded every device's buffer. One announce
    // at the end of the tick reaches them all as soon.
    if (!isRunningQueuedCallback())
    {
        sendAnnounce();
        return;
    }

    // The first call in a tick finds false, sets the flag and queues the announce; later calls
    // find true and leave it to that one.
    if (std::exchange (announceToPeersMetQueued, true))
        return;

    callOnTimer (
        [this]
        {
            // Cleared when the queued announce runs, so that a peer met afterwards can queue
            // another.
            announceToPeersMetQueued = false;
            sendAnnounce();
        });
}

void Peer::noteAnnounceHeard (const juce::Uuid& from, const juce::String& host, int announcedRoom, bool noRoom,
                              int64_t now, bool direct)
{
    discoveryLog.noteAnnounce (uuid, from, host, announcedRoom, noRoom, now, direct);
}

// Merges identical announces that arrive before the timer runs. The key is everything except the
// time, so a change of host, port, room or directness gets its own entry. Only a new entry queues
// a callback. Of three equal announces the first stores 0 repeats and the next two raise it to 2;
// the callback then logs two, and handling it logs the third.
void Peer::receiveAnnounce (const AnnounceMessage& announce, const juce::String& host, bool direct)
{
    const auto now = nowMs();
    HeardAnnounce heard{announce.uuid, host, announce.udpPort, announce.tcpPort, announce.room, direct};

    {
        const std::lock_guard<std::mutex> sl (waitingAnnouncesLock);

        if (const auto [waiting, added] = waitingAnnounces.try_emplace (heard, WaitingAnnounce{now, 0}); !added)
        {
            // The clock is read before the lock is taken, so a call with an earlier time can get
            // here later; the maximum keeps the time from going back.
            waiting->second.heardAt = std::max (waiting->second.heardAt, now);
            ++waiting->second.repeats;
            return;
        }
    }

    callOnTimer (
        [this, heard]
        {
            WaitingAnnounce waiting;

            {
                const std::lock_guard<std::mutex> sl (waitingAnnouncesLock);
                const auto found = waitingAnnounces.find (heard);

                if (found == waitingAnnounces.end())
                    return;

                // The entry is copied and removed under the lock before it is handled. An equal
                // announce arriving during the handling therefore starts a new entry with its own
                // callback and is not lost.
                waiting = found->second;
                waitingAnnounces.erase (found);
            }

            // Each one heard counts in the log, as if handled one by one.
            if (!heard.from.isNull() && (heard.udpPort == -1 || isValidPort (heard.udpPort)) &&
                (heard.tcpPort == -1 || isValidPort (heard.tcpPort)))
                for (int i = 0; i < waiting.repeats; ++i)
                    noteAnnounceHeard (heard.from, heard.host, heard.room, false, waiting.heardAt, heard.direct);

            handleAnnounce (heard.from, heard.host, heard.udpPort, heard.tcpPort, heard.room, heard.direct,
                            waiting.heardAt);
        });
}

// Works from the general to the particular: the log and the room directory take announces of any
// room, while addresses, routes and definitions are kept only for our own. Each early return
// therefore leaves the steps before it in force.
void Peer::handleAnnounce (const juce::Uuid& from, const juce::String& host, int udpPort, int tcpPort,
                           int announcedRoom, bool direct, int64_t now)
{
    // A port no socket can have means the announce is garbage; nothing of it is kept.
    if (from.isNull() || (udpPort != -1 && !isValidPort (udpPort)) || (tcpPort != -1 && !isValidPort (tcpPort)))
        return;

    const auto isOwn = from == uuid;

    noteAnnounceHeard (from, host, announcedRoom, false, now, direct);

    // With two interfaces nearly every announce comes from another host than
    // the one before. A new host alone moves nobody between rooms, and who is
    // in which room is all the occupancy holds (its other inputs are checked
    // where they change), so only a change of membership is checked.
    const auto membershipBefore = roomDirectory.getMembershipChanges();

    if (!isOwn && roomDirectory.noteHeard (announcedRoom, from, host, tcpPort, now) &&
        roomDirectory.getMembershipChanges() != membershipBefore)
        checkRoomsChanged();

    // Done before the room test, so a new process that took over a dead peer's port removes it
    // even when it announces another room.
    if (!isOwn)
        dropPeersReplacedBy (from, host, udpPort, tcpPort);

    if (announcedRoom != room.load())
        return;

    if (isOwn)
    {
        // Our own announce coming back shows which host others see us under, so it is stored like
        // any peer's address.
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        peerAddresses[uuid] = {host, udpPort, tcpPort};
    }
    else
    {
        if (peerDefinitions.count (from) > 0)
        {
            // Copied out under the lock because dropping the queued messages takes the same lock
            // again, and a std::mutex must not be locked twice by one thread. Routes without a
            // known TCP port are not compared.
            std::optional<std::pair<int, int>> knownPorts;

            {
                const std::lock_guard<std::mutex> sl (pathsLock);

                if (const auto found = routes.find (from); found != routes.end() && found->second.tcpPort >= 0)
                    knownPorts = std::make_pair (found->second.udpPort, found->second.tcpPort);
            }

            if (knownPorts.has_value() && (knownPorts->first != udpPort || knownPorts->second != tcpPort))
            {
                if (Diagnostics::isEnabled())
                    Diagnostics::log ("peer " + shortId (uuid) + ": " + shortId (from) + " announces new ports " +
                                      juce::String (udpPort) + "/" + juce::String (tcpPort) + ", meeting it again");

                // The queue has to be emptied first, since dropping the peer erases the address
                // this step looks up. With the peer gone, the code below treats the announce as a
                // stranger's and meets it again in the same call.
                dropQueuedMessagesFor (from);
                dropPeer (from);
            }
        }

        if (peerDefinitions.count (from) == 0)
        {
            // Meeting a stranger costs table space; a flood of forged UUIDs must not grow it without end.
            if (peerDefinitions.size() >= maxKnownPeers)
                return;

            const std::lock_guard<std::mutex> sl (pathsLock);
            auto& peerRoutes = routes[from];
            peerRoutes.udpPort = udpPort;
            peerRoutes.tcpPort = tcpPort;
        }

        notePathFromAnnounce (from, host, now);
        answerDefinitionRequestsNowPlaced (now);
    }

    if (!areSocketsUsable())
        return;

    // Reached only when the announce named our current room, so one sent before a room change does
    // not count as heard.
    if (isOwn)
    {
        heardOwnAnnounce = true;
        lastAnnounceHeard[uuid] = now;
        return;
    }

    // A direct announce gets no direct answer; otherwise two peers would keep answering each
    // other.
    if (!direct && isValidPort (udpPort))
    {
        const auto last = lastDirectAnnounce.count (from) > 0 ? lastDirectAnnounce[from] : int64_t (0);
        const auto known = peerDefinitions.find (from);
        const auto isConnectedPeer =
            known != peerDefinitions.end() && known->second.name != PeerDefinition::waitingName;

        // A peer with a definition gets at most one answer a second: after one at 5000, an
        // announce at 5600 gets none and one at 6000 does. A peer still waiting for its definition
        // is answered each time, as the first answer may have been lost.
        if (!(isConnectedPeer && now - last < 1000))
        {
            lastDirectAnnounce[from] = now;
            discoveryLog.noteDirectAnnounceSent();
            unicastSocket->sendMessage (makeOwnAnnounce(), Address{host, udpPort}, {});
        }
    }

    if (peerDefinitions.count (from) > 0)
    {
        lastAnnounceHeard[from] = now;
        return;
    }

    // Entered before the request goes out, so the next announce finds the peer known and does not
    // send a second request.
    peerDefinitions[from] = PeerDefinition{PeerDefinition::waitingName, {}, false};
    announceToPeersMet();

    // A direct announce is itself the answer to one of ours, so its sender has heard us and can be
    // sent our definition and context without asking.
    if (direct)
    {
        sendTcp (DefinitionMessage (getPeerDefinition(), room.load()), from);
        sendTcp (PeerContextMessage (getPeerContext()), from);
    }

    requestDefinition (from);
    lastAnnounceHeard[from] = now;
}

// Handles an announce that carries no room and no TCP port. It counts as room 1, and the peer is
// entered under the unknown name without a definition request. The table limit applies just to
// newcomers; a peer already known is refreshed even when the table is full.
void Peer::handleOlderAnnounce (const juce::Uuid& from, const juce::String& host, int udpPort, int64_t now)
{
    if (from.isNull() || from == uuid)
        return;

    noteAnnounceHeard (from, host, 1, true, now, false);

    if (roomDirectory.noteHeard (1, from, host, -1, now))
        checkRoomsChanged();

    if (room.load() != 1)
        return;

    if (peerDefinitions.count (from) == 0 && peerDefinitions.size() >= maxKnownPeers)
        return;

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        peerAddresses[from] = {host, udpPort, -1};
    }

    peerDefinitions[from] = PeerDefinition{PeerDefinition::unknownName, {}, false};
    lastAnnounceHeard[from] = now;
}

void Peer::dropPeersReplacedBy (const juce::Uuid& from, const juce::String& host, int udpPort, int tcpPort)
{
    // No two live peers can listen on one host and port, so a known peer whose
    // routes hold the host and a port the announce comes from died without a
    // goodbye and a new process took its port. Kept, it would be named as the
    // sender of the new peer's messages until it timed out.
    const auto holds = [&] (const PeerRoutes& peerRoutes)
    {
        // One equal port is enough, but only a valid one: two unknown ports are both -1 and would
        // otherwise make strangers on one host look like the same peer.
        const auto sameUdp = isValidPort (udpPort) && peerRoutes.udpPort == udpPort;
        const auto sameTcp = isValidPort (tcpPort) && peerRoutes.tcpPort == tcpPort;

        if (!sameUdp && !sameTcp)
            return false;

        return std::any_of (peerRoutes.paths.begin(), peerRoutes.paths.end(),
                            [&] (const PeerPath& path) { return path.host == host; });
    };

    // Collected first and dropped after the lock is released, because dropping takes the same lock
    // and would change the table during the loop.
    std::vector<juce::Uuid> gone;
    auto announcerHoldsIt = false;

    {
        const std::lock_guard<std::mutex> sl (pathsLock);

        for (const auto& [peer, peerRoutes] : routes)
        {
            if (peer == uuid || !holds (peerRoutes))
                continue;

            if (peer == from)
                announcerHoldsIt = true;
            else
                gone.push_back (peer);
        }
    }

    for (const auto& peer : gone)
    {
        if (Diagnostics::isEnabled())
            Diagnostics::log ("peer " + shortId (uuid) + ": " + shortId (from) + " announces from " + host + " " +
                              juce::String (udpPort) + "/" + juce::String (tcpPort) + " where " + shortId (peer) +
                              " was, dropping " + shortId (peer));

        // What waits for that address was meant for the dead peer, unless the
        // announcer is already reached there: then it is the live one's.
        if (!announcerHoldsIt)
            dropQueuedMessagesFor (peer);

        dropPeer (peer);
    }
}

//==============================================================================
void Peer::requestDefinition (const juce::Uuid& from)
{
    // On a timeout only the definition entry goes. That is enough for the peer's next announce to
    // count as a stranger's and bring a new request.
    sendOSCRequest<GetDefinitionMessage, DefinitionMessage> (
        GetDefinitionMessage(), from,
        [this] (const DefinitionMessage& reply, const juce::Uuid& replier) { handleDefinitionReply (reply, replier); },
        definitionRequestTimeoutMs,
        [this, from]
        {
            if (Diagnostics::isEnabled())
                Diagnostics::log ("peer " + shortId (uuid) + ": definition request to " + shortId (from) +
                                  " timed out");

            peerDefinitions.erase (from);
        });
}

void Peer::handleDefinitionReply (const DefinitionMessage& reply, const juce::Uuid& from)
{
    // The reply and the UUID are captured by value because the references end with this call,
    // before the timer runs.
    callOnTimer (
        [this, reply, from]
        {
            // Compared when the reply is handled, not when the request was sent, so a change of
            // room on either side in between is noticed. Such a peer leaves without a word to the
            // listeners, who were not yet told of it.
            if (reply.room != room.load())
            {
                if (Diagnostics::isEnabled())
                    Diagnostics::log ("peer " + from.toString() + " answered from room " + juce::String (reply.room) +
                                      ", ignoring it");

                dropQueuedMessagesFor (from);
                forgetPeer (from);
                return;
            }

            if (Diagnostics::isEnabled())
                Diagnostics::log ("new peer " + Diagnostics::sanitise (reply.definition.name) + "-v" +
                                  reply.definition.version.toString() + "@" + from.toString());

            // Stored before the listeners are called, so one that looks the peer up finds its real
            // definition and not the waiting name.
            peerDefinitions[from] = reply.definition;
            peerConnectedListeners.call ([&] (PeerConnectedListener& l)
                                         { l.onPeerConnected (from, reply.definition); });
            checkRoomsChanged();
        });
}

//==============================================================================
void Peer::dropQueuedMessagesFor (const juce::Uuid& peer)
{
    // Messages are queued by address, and a peer may be reached by several paths, so the stored
    // address and every path host with the peer's TCP port are gathered. The locks are taken one
    // after the other and both are free again before the socket is called. An address found in
    // both tables is listed twice.
    std::vector<Address> addresses;

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);

        if (const auto found = peerAddresses.find (peer); found != peerAddresses.end() && found->second.tcpPort >= 1)
            addresses.push_back ({found->second.host, found->second.tcpPort});
    }

    {
        const std::lock_guard<std::mutex> sl (pathsLock);

        if (const auto found = routes.find (peer); found != routes.end() && found->second.tcpPort > 0)
            for (const auto& path : found->second.paths)
                addresses.push_back ({path.host, found->second.tcpPort});
    }

    for (const auto& address : addresses)
        tcpSocket->dropQueuedMessages (address);
}

// Listeners are told while the peer's entries still exist, and only for a real definition; a
// placeholder goes silently. Queued messages are left alone, so a caller that wants them gone must
// drop them beforehand.
void Peer::dropPeer (const juce::Uuid& peer)
{
    if (const auto found = peerDefinitions.find (peer);
        found != peerDefinitions.end() && !found->second.isPlaceholder())
        peerDisconnectedListeners.call ([&] (PeerDisconnectedListener& l) { l.onPeerDisconnected (peer); });

    forgetPeer (peer);
}

// Erases what is kept under this UUID without telling the peer listeners. The argument must not
// refer to a key inside one of these tables, as erasing that entry would leave the reference
// dangling for the steps that follow.
void Peer::forgetPeer (const juce::Uuid& peer)
{
    peerDefinitions.erase (peer);
    peerContexts.erase (peer);

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        peerAddresses.erase (peer);
    }

    lastAnnounceHeard.erase (peer);
    lastDirectAnnounce.erase (peer);
    forgetPaths (peer);
    // Comes last, so that the check sees the tables without the peer.
    checkRoomsChanged();
}

} // namespace vq_networking
