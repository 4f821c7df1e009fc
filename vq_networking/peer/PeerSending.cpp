/*
 * Sends messages to peers over TCP and traces an address back to the peer behind it. Both rest on
 * peerAddresses, read under peerAddressesLock; the lookups also use the paths in routes, under
 * pathsLock. These locks are taken one after the other, not nested, and are released before the
 * socket is called. A message for this peer itself is injected into its own TCP socket, labelled
 * with its own address.
 */
#include "vq_networking/peer/Peer.h"

#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/transport/TcpSocket.h"

namespace vq_networking
{

// Returns without sending, and without telling the caller, when the peer is null, has no entry in
// peerAddresses or has no TCP port there.
void Peer::sendTcp (OSCMessage&& message, const juce::Uuid& to)
{
    if (to == uuid)
    {
        // An empty host with port -1 stands until this peer has an entry of its own in
        // peerAddresses; getPeerUuidFromAddress() takes that pair for this peer.
        Address self{{}, -1};

        {
            const std::lock_guard<std::mutex> sl (peerAddressesLock);

            if (const auto found = peerAddresses.find (uuid); found != peerAddresses.end())
                self = {found->second.host, found->second.tcpPort};
        }

        sendToSelf (std::move (message), self);
        return;
    }

    if (to.isNull())
        return;

    Address destination;

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        const auto found = peerAddresses.find (to);

        if (found == peerAddresses.end())
            return;

        destination = {found->second.host, found->second.tcpPort};
    }

    if (destination.port <= 0)
        return;

    const auto maxWaitMs = getMaxWaitMs (message);
    sendTcpBytes (message.toMemoryBlock(), destination, maxWaitMs);
}

// Gives 100 ms to a sounding note-on and 0.0 to everything else. The mask strips the MIDI channel:
// 0x95 & 0xf0 is 0x90, so the bytes 0x95 0x3c 0x40 give 100. With a last byte of 0 the same
// message is a note-off by MIDI convention and gives 0.0, since losing it would leave a note
// hanging.
double Peer::getMaxWaitMs (const OSCMessage& message)
{
    const auto midi = MidiMessage::fromMessage (message);

    if (!midi.has_value())
        return 0.0;

    const auto* data = midi->midi.getRawData();
    const auto size = midi->midi.getRawDataSize();

    // A note-on that waited this long would sound late; better not at all.
    if (size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0)
        return 100.0;

    return 0.0;
}

void Peer::sendTcpBytes (juce::MemoryBlock&& bytes, const Address& to, double maxWaitMs)
{
    tcpSocket->sendMessage (std::move (bytes), to, {}, maxWaitMs);
}

void Peer::sendToSelf (OSCMessage&& message, const Address& as)
{
    tcpSocket->injectMessage (message.toMemoryBlock(), as);
}

void Peer::sendTcpToAll (OSCMessage&& message)
{
    // A copy, so that the lock is not held while sending to the whole list.
    const auto addresses = getPeerAddresses();

    // Encoded once; each peer gets a copy of the bytes.
    const auto bytes = message.toMemoryBlock();
    const auto maxWaitMs = getMaxWaitMs (message);

    for (const auto& [peer, address] : addresses)
    {
        if (peer == uuid)
        {
            tcpSocket->injectMessage (juce::MemoryBlock (bytes), {address.host, address.tcpPort});
            continue;
        }

        {
            // The peer may have been removed since the copy was taken, so each one is looked up
            // again just before its turn.
            const std::lock_guard<std::mutex> sl (peerAddressesLock);

            if (peerAddresses.count (peer) == 0)
                continue;
        }

        if (address.tcpPort <= 0)
            continue;

        sendTcpBytes (juce::MemoryBlock (bytes), {address.host, address.tcpPort}, maxWaitMs);
    }
}

// Tries the main addresses first, then the other paths in routes. Host and port must both match,
// which tells apart two peers on one machine. Null means that nobody known uses the address.
juce::Uuid Peer::getPeerUuidFromAddress (const Address& from, Protocol protocol) const
{
    // Only a message we sent ourselves before our own announce came back arrives
    // without a host and port: it is ours, and widget actions and notes we send
    // ourselves must not be dropped as a stranger's in the first second.
    if (from.host.isEmpty() && from.port == -1)
        return uuid;

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);

        if (protocol == Protocol::TCP || protocol == Protocol::UDP)
        {
            for (const auto& [peer, address] : peerAddresses)
            {
                const auto port = protocol == Protocol::TCP ? address.tcpPort : address.udpPort;

                if (address.host == from.host && port == from.port)
                    return peer;
            }
        }
    }

    const std::lock_guard<std::mutex> sl (pathsLock);

    for (const auto& [peer, peerRoutes] : routes)
    {
        const auto port = protocol == Protocol::UDP ? peerRoutes.udpPort : peerRoutes.tcpPort;

        if (port != from.port)
            continue;

        for (const auto& path : peerRoutes.paths)
            if (path.host == from.host)
                return peer;
    }

    return juce::Uuid::null();
}

std::map<juce::Uuid, PeerAddress, UuidLess> Peer::getPeerAddresses() const
{
    const std::lock_guard<std::mutex> sl (peerAddressesLock);
    return peerAddresses;
}

// Returns -1 for a peer whose announce was never heard, even if traffic came from it. Otherwise
// the newest time wins: an announce at 1000 and TCP traffic at 4000 give 4000.
int64_t Peer::getLastSeen (const juce::Uuid& peer) const
{
    const auto heard = lastAnnounceHeard.find (peer);

    if (heard == lastAnnounceHeard.end())
        return -1;

    auto latest = heard->second;
    std::vector<Address> addresses;

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);

        if (const auto found = peerAddresses.find (peer); found != peerAddresses.end())
        {
            addresses.push_back ({found->second.host, found->second.udpPort});
            addresses.push_back ({found->second.host, found->second.tcpPort});
        }
    }

    {
        const std::lock_guard<std::mutex> sl (pathsLock);

        if (const auto found = routes.find (peer); found != routes.end())
        {
            for (const auto& path : found->second.paths)
            {
                addresses.push_back ({path.host, found->second.udpPort});
                addresses.push_back ({path.host, found->second.tcpPort});
            }
        }
    }

    const std::lock_guard<std::mutex> sl (trafficLock);

    for (const auto& address : addresses)
        if (const auto found = trafficHeard.find (address); found != trafficHeard.end())
            latest = std::max (latest, found->second);

    return latest;
}

std::optional<int64_t> Peer::getLastTrafficFrom (const Address& from) const
{
    const std::lock_guard<std::mutex> sl (trafficLock);

    if (const auto found = trafficHeard.find (from); found != trafficHeard.end())
        return found->second;

    return std::nullopt;
}

} // namespace vq_networking
