#pragma once

// The owner of a peer relay as the bridge's USB relays are: it binds the
// relay's sockets and handles the relay messages from the phone. Tests and
// vq_peer_probe --relay play the phone's side through it.

#include "vq_networking/messages/Relay.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/peer/PeerRelay.h"

#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vq_probe
{
class RelayOwner
{
public:
    /** `toDevice` gets every block the relay hands on and every answer to
        the phone; any thread. */
    explicit RelayOwner (std::function<void (juce::MemoryBlock&&)> toDeviceToUse)
        : toDevice (std::move (toDeviceToUse))
        , relay ([this] (juce::MemoryBlock&& bytes) { toDevice (std::move (bytes)); })
    {
    }

    /** Binds the broadcast socket to the broadcast port, the unicast one to the
        first free UDP port after it (up to + 255), the TCP one to the first
        free port from + 1001 (up to + 1255), -1 where none is free; then marks
        the relay bound and starts its watchdog. Message thread. */
    void bind()
    {
        const auto port = vq_networking::Peer::getBroadcastPort();

        {
            const std::lock_guard<std::mutex> sl (relay.broadcastLock);
            relay.broadcastSocket.bindToPort (port);
        }

        udpPort = firstFree (port + 1, port + 255, canBindUdp);
        relay.unicastSocket.bindToPort (udpPort);
        tcpPort = firstFree (port + 1001, port + 1255, vq_networking::isTcpPortAvailable);
        relay.tcpSocket.bindToPort (tcpPort);
        relay.bound = true;
        relay.watchdog.startTimer (1000);
    }

    /** One relay message from the phone, on the link's reading thread. */
    void handleDeviceMessage (const juce::MemoryBlock& bytes)
    {
        if (!relay.bound.load())
            return;

        const auto record = vq_networking::relay::decode (bytes);

        if (!record.has_value())
            return;

        if (const auto* identity = std::get_if<vq_networking::relay::PeerIdentity> (&*record))
        {
            {
                const std::lock_guard<std::mutex> sl (relay.peerLock);
                relay.relayedPeer = identity->uuid;
            }

            toDevice (vq_networking::relay::encode (
                vq_networking::relay::Ports{relay.unicastSocket.port, relay.tcpSocket.getListeningPort()}));
        }
        else if (const auto* traffic = std::get_if<vq_networking::relay::Traffic> (&*record))
        {
            const vq_networking::Address destination{traffic->host, traffic->port};
            auto payload = traffic->payload;

            switch (traffic->channel)
            {
            case vq_networking::relay::Channel::tcp:
            {
                {
                    const std::lock_guard<std::mutex> sl (relay.peerLock);
                    relay.tcpDestinations.insert (destination);
                }

                relay.tcpSocket.sendMessage (std::move (payload), destination, {}, 0.0);
                break;
            }
            case vq_networking::relay::Channel::unicastUdp:
                relay.unicastSocket.sendMessage (std::move (payload), destination);
                break;
            case vq_networking::relay::Channel::broadcastUdp:
            {
                const std::lock_guard<std::mutex> sl (relay.broadcastLock);
                relay.broadcastSocket.sendMessage (std::move (payload), destination);
                break;
            }
            }
        }
    }

    int udpPort = -1;
    int tcpPort = -1;

private:
    static bool canBindUdp (int candidate)
    {
        // A plain socket without reuse options: it fails on a port that another
        // socket holds even when that one allowed reuse.
        const auto probe = ::socket (AF_INET, SOCK_DGRAM, 0);

        if (probe < 0)
            return false;

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        address.sin_port = htons ((uint16_t)candidate);
        const auto bound = ::bind (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::close (probe);
        return bound;
    }

    static int firstFree (int from, int to, bool (*isFree) (int))
    {
        for (int candidate = from; candidate <= to && candidate <= 65535; ++candidate)
            if (isFree (candidate))
                return candidate;

        return -1;
    }

    std::function<void (juce::MemoryBlock&&)> toDevice;

public:
    vq_networking::PeerRelay relay;
};
} // namespace vq_probe
