#pragma once

#include "vq_networking/messages/Address.h"
#include "vq_networking/messages/Relay.h"
#include "vq_networking/timing/SharedTimer.h"
#include "vq_networking/transport/TcpSocket.h"
#include "vq_networking/transport/UdpSocket.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

namespace vq_networking
{

/** The bridge's stand-in on the network for a phone that reaches it only over
    USB: a broadcast and a unicast UDP socket and a TCP socket, bound in the
    phone's name, so that the phone takes part in the room as an ordinary peer
    with the relay's ports. Whatever arrives on them goes to `output` as relay
    traffic (channel, sender's host and port, payload) for the USB link.

    The owner (the bridge's USB relays) binds the sockets, sets `bound`,
    starts the watchdog and sends the phone's traffic through the sockets
    itself; the relay writes no log lines.

    Threads: the socket callbacks, and so `output`, run on the sockets'
    threads; the watchdog, close() and the destructor on the message thread;
    the owner's sends on the thread that reads the USB link. peerLock guards
    relayedPeer and tcpDestinations, broadcastLock the broadcast socket
    against a rebind while the phone sends through it; no code holds both. */
class PeerRelay
{
public:
    /** `output` must not be empty; it is called from several threads. */
    explicit PeerRelay (std::function<void (juce::MemoryBlock&&)> output);

    /** Closes the relay (see close()) before its members go. */
    ~PeerRelay();

    /** Wraps what a socket received as relay traffic and hands it to `output`
        at once, on the socket's thread. */
    void forwardToPeer (relay::Channel channel, juce::MemoryBlock&& payload, const Address& from);

    /** Stops the watchdog; on a bound relay, tells every peer the phone
        reached by TCP that it left ("/quit"), closes the sockets and clears
        `bound`. A second call sends nothing. */
    void close();

    /** Checks the network interfaces every second while running, and rebinds
        the broadcast socket (to join the multicast group on the current
        interfaces) once per change it sees. Message thread. */
    class NetworkWatchdog : public vq_networking::SharedTimer
    {
    public:
        explicit NetworkWatchdog (PeerRelay& relayToWatch)
            : relay (relayToWatch)
        {
        }

        void timerCallback() override;

    private:
        PeerRelay& relay;
    };

    const std::function<void (juce::MemoryBlock&&)> output;
    std::atomic<bool> bound{false};

    std::mutex peerLock;
    juce::Uuid relayedPeer = juce::Uuid::null();
    std::set<Address> tcpDestinations;

    std::mutex broadcastLock;
    UdpSocket broadcastSocket;
    UdpSocket unicastSocket;
    TcpSocket tcpSocket;

    NetworkWatchdog watchdog{*this};

    /** Where the watchdog learns the current interfaces: the system's
        multicast candidates, unless a test puts its own list here before the
        watchdog starts. */
    std::function<juce::StringArray()> getCurrentInterfaces = []
    { return UdpSocket::getMulticastCandidateInterfaces(); };

    /** How often the watchdog has rebound the broadcast socket. */
    int getRebindCount() const noexcept { return rebindCount.load(); }

private:
    juce::MemoryBlock makeGreeting();

    // The interfaces the broadcast socket was last bound on, as the watchdog
    // knows them; message thread. Empty until its first check.
    juce::StringArray lastInterfaces;
    std::atomic<int> rebindCount{0};

    JUCE_DECLARE_NON_COPYABLE (PeerRelay)
};

} // namespace vq_networking
