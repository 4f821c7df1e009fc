/*
 * Passes what three sockets receive to one output, each message encoded with its channel and
 * sender, and greets TCP peers in the name of the relayed peer. A watchdog binds the broadcast
 * socket again when the network interfaces change. broadcastLock covers that socket's rebinding
 * and closing, peerLock the relayed peer and the TCP destinations.
 */
#include "vq_networking/peer/PeerRelay.h"

#include "vq_networking/messages/PathHelloMessage.h"
#include "vq_networking/messages/QuitMessage.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/JuceUdpSocket.h"

#include <vector>

namespace vq_networking
{

PeerRelay::PeerRelay (std::function<void (juce::MemoryBlock&&)> outputToUse)
    : output (std::move (outputToUse))
    , broadcastSocket (std::make_unique<UdpSocketFactory<JuceUdpSocketT<true>>>())
    , unicastSocket (std::make_unique<UdpSocketFactory<JuceUdpSocketT<true>>>())
    , tcpSocket (std::make_unique<TcpSocketFactory<JuceTcpSocket>>())
{
    jassert (output != nullptr);

    broadcastSocket.onMessage = [this] (juce::MemoryBlock&& bytes, const Address& from)
    { forwardToPeer (relay::Channel::broadcastUdp, std::move (bytes), from); };

    unicastSocket.onMessage = [this] (juce::MemoryBlock&& bytes, const Address& from)
    { forwardToPeer (relay::Channel::unicastUdp, std::move (bytes), from); };

    tcpSocket.onMessage = [this] (juce::MemoryBlock&& bytes, const Address& from)
    { forwardToPeer (relay::Channel::tcp, std::move (bytes), from); };

    // Built on each request, so a peer named after construction is picked up.
    tcpSocket.greetingProvider = [this] (const Address&) { return makeGreeting(); };
}

PeerRelay::~PeerRelay() { close(); }

// The sender's address travels with the payload, since the receiver of the output has no socket to
// read it from.
void PeerRelay::forwardToPeer (relay::Channel channel, juce::MemoryBlock&& payload, const Address& from)
{
    relay::Traffic traffic;
    traffic.channel = channel;
    traffic.host = from.host;
    traffic.port = from.port;
    traffic.payload = std::move (payload);

    if (output)
        output (relay::encode (traffic));
}

juce::MemoryBlock PeerRelay::makeGreeting()
{
    juce::Uuid peer;

    {
        const std::lock_guard<std::mutex> sl (peerLock);
        peer = relayedPeer;
    }

    // Until the phone has named itself there is nobody to introduce.
    if (peer.isNull())
        return {};

    return PathHelloMessage (peer, true).toMemoryBlock();
}

// May be called again, as the destructor does: once bound is false, only the timer stop is
// repeated. The farewells must be sent before the TCP socket closes.
void PeerRelay::close()
{
    watchdog.stopTimer();

    if (!bound.load())
        return;

    std::set<Address> destinations;

    {
        const std::lock_guard<std::mutex> sl (peerLock);
        // Swapping empties the shared set and lets the sends below run without peerLock, which
        // makeGreeting also takes.
        std::swap (destinations, tcpDestinations);
    }

    // Everyone the phone reached by TCP learns that it left.
    for (const auto& destination : destinations)
        tcpSocket.sendMessage (QuitMessage().toMemoryBlock(), destination, {}, 0.0);

    {
        const std::lock_guard<std::mutex> sl (broadcastLock);
        broadcastSocket.close();
    }

    unicastSocket.close();
    tcpSocket.close();
    bound = false;
}

void PeerRelay::NetworkWatchdog::timerCallback()
{
    const auto current = relay.getCurrentInterfaces();

    // An empty list is ignored, so losing all interfaces for a moment causes no rebind.
    if (current.isEmpty() || !relay.bound.load())
        return;

    {
        const std::lock_guard<std::mutex> sl (relay.broadcastLock);

        // The owner bound the socket: its first check starts from what that bind saw.
        if (relay.lastInterfaces.isEmpty())
            relay.lastInterfaces = relay.broadcastSocket.getCandidateInterfaces();

        if (current == relay.lastInterfaces)
            return;
    }

    if (!relay.bound.load())
        return;

    const std::lock_guard<std::mutex> sl (relay.broadcastLock);
    relay.broadcastSocket.bindToPort (Peer::getBroadcastPort());
    // Remembering this list keeps the next check from binding again until the interfaces differ
    // once more.
    relay.lastInterfaces = current;
    ++relay.rebindCount;
}

} // namespace vq_networking
