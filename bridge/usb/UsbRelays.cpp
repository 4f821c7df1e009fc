/*
 * Carries relay records between each USB link and the network sockets opened for it. `linkAdded`
 * registers an entry and posts `startRelay`, which binds the sockets on the message thread and
 * sets `bound`; from then on `linkData` decodes what the phone sends and passes it to the matching
 * socket. A closing link posts `closeRelay`, which takes the entry out and destroys it. Posted
 * steps carry a weak owner and a bare entry pointer, so they look the entry up in `entries` before
 * using it.
 */
#include "bridge/usb/UsbRelays.h"

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/Peer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using vq_networking::Address;
namespace relay = vq_networking::relay;

namespace
{
// The relays' ports lie above the announce port: UDP from 1 to 255 above it,
// TCP from 1001 to 1255 above it.
constexpr int udpRangeStart = 1, udpRangeEnd = 255;
constexpr int tcpRangeStart = 1001, tcpRangeEnd = 1255;
constexpr int watchdogPeriodMs = 1000;

// The weak pointer keeps the relay's output callback from holding the link alive. Once the link is
// gone the bytes are dropped.
void sendToPhone (const std::weak_ptr<vq_usblink::Link>& weakLink, juce::MemoryBlock&& bytes)
{
    if (auto link = weakLink.lock())
        link->enqueue (vq_usblink::FrameType::data, bytes.getData(), bytes.getSize());
}
} // namespace

//==============================================================================
UsbRelays::Entry::Entry (juce::WeakReference<UsbRelays> ownerToUse, std::shared_ptr<vq_usblink::Link> linkToUse)
    : owner (std::move (ownerToUse))
    , link (std::move (linkToUse))
    , relay ([weakLink = std::weak_ptr<vq_usblink::Link> (link)] (juce::MemoryBlock&& bytes)
             { sendToPhone (weakLink, std::move (bytes)); })
{
}

void UsbRelays::Entry::linkData (vq_usblink::Link&, const juce::MemoryBlock& payload)
{
    if (payload.isEmpty())
        return;

    auto record = relay::decode (payload);

    // `startRelay` sets `bound` after the sockets and port numbers are in place, so a record that
    // arrives earlier is dropped rather than sent through a half-started relay.
    if (!record.has_value() || !relay.bound.load())
        return;

    if (auto* identity = std::get_if<relay::PeerIdentity> (&*record))
    {
        {
            const std::lock_guard<std::mutex> guard (relay.peerLock);
            relay.relayedPeer = identity->uuid;
        }

        // The phone's identity is answered with the ports bound in its name. `peerLock` is
        // released first, so it is not held while calling out.
        relay.output (relay::encode (relay::Ports{udpPort.load(), tcpPort.load()}));
        return;
    }

    auto* traffic = std::get_if<relay::Traffic> (&*record);

    if (traffic == nullptr)
        return;

    switch (traffic->channel)
    {
    case relay::Channel::broadcastUdp:
    {
        // Whatever address the phone wrote: an empty one reaches the
        // multicast group and every directed broadcast address.
        const std::lock_guard<std::mutex> guard (relay.broadcastLock);
        relay.broadcastSocket.sendMessage (std::move (traffic->payload), Address{});
        break;
    }

    case relay::Channel::unicastUdp:
        relay.unicastSocket.sendMessage (std::move (traffic->payload), Address{traffic->host, traffic->port});
        break;

    case relay::Channel::tcp:
    {
        const Address destination{traffic->host, traffic->port};
        {
            const std::lock_guard<std::mutex> guard (relay.peerLock);
            relay.tcpDestinations.insert (destination);
        }
        relay.tcpSocket.sendMessage (std::move (traffic->payload), destination, {}, 0.0);
        break;
    }
    }
}

void UsbRelays::Entry::linkClosed (vq_usblink::Link&)
{
    // Posted rather than called, because `closeRelay` belongs to the message thread and destroys
    // the very entry whose method is running here.
    juce::MessageManager::callAsync (
        [weakOwner = owner, entry = this]
        {
            if (auto* relays = weakOwner.get())
                relays->closeRelay (entry);
        });
}

//==============================================================================
UsbRelays::UsbRelays (vq_usblink::Host& hostToUse)
    : host (hostToUse)
{
    host.setListener (this);
}

UsbRelays::~UsbRelays()
{
    // Cleared first, so start and close steps still waiting in the message queue find no owner and
    // do nothing.
    masterReference.clear();

    // Clearing takes the host's lock, so no backend thread is inside us after this.
    host.setListener (nullptr);

    std::vector<std::unique_ptr<Entry>> taken;
    {
        const std::lock_guard<std::mutex> guard (lock);
        taken.swap (entries);
    }

    for (auto& entry : taken)
    {
        entry->link->setListener (nullptr);
        entry->relay.close();
    }
}

void UsbRelays::linkAdded (const std::shared_ptr<vq_usblink::Link>& link)
{
    auto entry = std::make_unique<Entry> (self, link);
    // The entry lives on the heap, so this pointer stays valid after the move below and when the
    // vector grows.
    auto* raw = entry.get();

    {
        const std::lock_guard<std::mutex> guard (lock);
        entries.push_back (std::move (entry));
    }

    // Set only after the entry is registered: `closeRelay` searches `entries`, and a close
    // reported before that could find nothing to remove.
    link->setListener (raw);

    juce::MessageManager::callAsync (
        [weakOwner = self, raw]
        {
            if (auto* relays = weakOwner.get())
                relays->startRelay (raw);
        });
}

bool UsbRelays::isRegistered (Entry* entry) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::any_of (entries.begin(), entries.end(), [entry] (const auto& e) { return e.get() == entry; });
}

void UsbRelays::startRelay (Entry* entry)
{
    // The entry may have been destroyed since this step was posted. The check compares addresses
    // only, so it does not touch the entry itself.
    if (!isRegistered (entry))
        return;

    // A link that closed before it had its listener never tells the entry.
    if (entry->link->isClosed())
    {
        closeRelay (entry);
        return;
    }

    auto& relay = entry->relay;

    if (relay.bound.load())
        return;

    const auto announcePort = vq_networking::Peer::getBroadcastPort();

    {
        const std::lock_guard<std::mutex> guard (relay.broadcastLock);
        relay.broadcastSocket.bindToPort (announcePort);
    }

    const auto udpPort = findFreeUdpPort (announcePort + udpRangeStart, announcePort + udpRangeEnd);
    const auto tcpPort = findFreeTcpPort (announcePort + tcpRangeStart, announcePort + tcpRangeEnd);

    // A port the range could not give is told to the phone as 0, with no socket behind it.
    if (udpPort > 0)
        relay.unicastSocket.bindToPort (udpPort);
    else
        vq_networking::Diagnostics::log (
            "UsbRelays: no free UDP port from " + juce::String (announcePort + udpRangeStart) + " to " +
            juce::String (announcePort + udpRangeEnd) + " for " + entry->link->getInfo().deviceId);

    if (tcpPort > 0)
        relay.tcpSocket.bindToPort (tcpPort);
    else
        vq_networking::Diagnostics::log (
            "UsbRelays: no free TCP port from " + juce::String (announcePort + tcpRangeStart) + " to " +
            juce::String (announcePort + tcpRangeEnd) + " for " + entry->link->getInfo().deviceId);

    // Both ports are stored before `bound` turns true, because `linkData` and `getRelayPorts` read
    // them as soon as they see it.
    entry->udpPort = udpPort;
    entry->tcpPort = tcpPort;
    relay.bound = true;
    relay.watchdog.startTimer (watchdogPeriodMs);
}

void UsbRelays::closeRelay (Entry* entry)
{
    // Ownership moves here under the lock, while detaching and closing happen after its release.
    // The entry is destroyed when this method returns, so `entry` must not be used afterwards. A
    // second call for the same entry finds nothing and returns.
    std::unique_ptr<Entry> taken;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found =
            std::find_if (entries.begin(), entries.end(), [entry] (const auto& e) { return e.get() == entry; });

        if (found == entries.end())
            return;

        taken = std::move (*found);
        entries.erase (found);
    }

    taken->link->setListener (nullptr);
    taken->relay.close();
}

size_t UsbRelays::getNumEntries() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return entries.size();
}

size_t UsbRelays::getNumLinks() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // A closed link keeps its entry until `closeRelay` has run on the message thread, so this can
    // be lower than `getNumEntries`.
    return (size_t)std::count_if (entries.begin(), entries.end(), [] (const auto& e) { return !e->link->isClosed(); });
}

std::vector<std::pair<int, int>> UsbRelays::getRelayPorts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<std::pair<int, int>> ports;

    for (const auto& entry : entries)
        if (entry->relay.bound.load())
            ports.emplace_back (entry->udpPort.load(), entry->tcpPort.load());

    return ports;
}

int UsbRelays::findFreeUdpPort (int first, int last)
{
    // The cap keeps the cast to 16 bits from wrapping: 65536 would become 0, which `bind` takes as
    // any free port. A range from 65500 to 65754 is therefore tried only up to 65535.
    for (int port = first; port <= juce::jmin (last, 65535); ++port)
    {
        const auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);

        // Without a socket no port can be tested, so the search ends instead of going through the
        // rest of the range.
        if (fd < 0)
            return 0;

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        address.sin_port = htons ((uint16_t)port);
        const auto bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::close (fd);

        if (bound)
            return port;
    }

    return 0;
}

int UsbRelays::findFreeTcpPort (int first, int last)
{
    for (int port = first; port <= juce::jmin (last, 65535); ++port)
        if (vq_networking::isTcpPortAvailable (port))
            return port;

    return 0;
}
