/*
 * Keeps, for each peer, the hosts it can be reached on and picks the one to send to. Greetings,
 * announces and the traffic table refresh a path's run of traffic; chooseActivePath then writes
 * the winner into peerAddresses. The routes and helloRecords are guarded by pathsLock, which is
 * taken before trafficLock or peerAddressesLock, so keep that order. Listener calls go through
 * callOnTimer and look the peer up again there.
 */
#include "vq_networking/peer/Peer.h"

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/messages/PathHelloMessage.h"
#include "vq_networking/transport/TcpSocket.h"

namespace vq_networking
{

namespace
{
    // Dotted IPv4 text: four parts of one to three digits, each at most 255.
    // Read without building strings: every announce heard tests its host.
    std::optional<juce::uint32> parseIPv4 (const juce::String& text)
    {
        juce::uint32 result = 0;
        int parts = 0, digits = 0, value = 0;

        for (auto p = text.getCharPointer();; ++p)
        {
            const auto c = *p;

            if (c >= '0' && c <= '9')
            {
                // The digit limit also keeps value at 999 or less, so it can't overflow. Leading
                // zeros are read as decimal: "010" gives 10.
                if (++digits > 3)
                    return std::nullopt;

                value = value * 10 + (int)(c - '0');
                continue;
            }

            if ((c != '.' && c != 0) || digits == 0 || value > 255 || ++parts > 4)
                return std::nullopt;

            result = (result << 8) | (juce::uint32)value;
            digits = 0;
            value = 0;

            if (c == 0)
                break;
        }

        if (parts != 4)
            return std::nullopt;

        return result;
    }

    bool samePrefix (juce::uint32 a, juce::uint32 b, int prefixLength)
    {
        if (prefixLength <= 0)
            return true;

        // A prefix of 24 gives ~0x000000ff, that is 0xffffff00. 32 is handled apart because
        // shifting a 32-bit value by its full width is undefined.
        const auto mask = prefixLength >= 32 ? 0xffffffffu : ~(0xffffffffu >> prefixLength);
        return (a & mask) == (b & mask);
    }

    // A path is "up" since the start of its latest run of messages without a gap of
    // more than 1500 ms.
    void refreshPath (PeerPath& path, int64_t t)
    {
        // Sightings can arrive late or twice, for example from a stored greeting; an older one
        // must not move the path back in time.
        if (t <= path.lastHeardMs)
            return;

        // Heard at 1000 and again at 2400, the run goes on; the next message at 4000 comes after a
        // gap of 1600 and starts a new run there.
        if (path.lastHeardMs == 0 || t - path.lastHeardMs > 1500)
            path.upSinceMs = t;

        path.lastHeardMs = t;
    }

    bool isAliveUsb (const PeerPath& path, int64_t now)
    {
        return path.isUsbPath() && path.lastHeardMs > 0 && now - path.lastHeardMs <= 1500;
    }

    bool isAliveNetwork (const PeerPath& path, int64_t now)
    {
        return !path.isUsbPath() && path.lastHeardMs > 0 && now - path.lastHeardMs <= 3000;
    }

    // The reference points into the paths vector, so a later call that adds a path may invalidate
    // it. The flag added is only ever set to true; callers start it at false.
    PeerPath& findOrAddPath (Peer::PeerRoutes& peerRoutes, const juce::String& host, bool& added)
    {
        for (auto& path : peerRoutes.paths)
            if (path.host == host)
                return path;

        added = true;
        PeerPath path;
        path.host = host;
        peerRoutes.paths.push_back (path);
        return peerRoutes.paths.back();
    }

    constexpr size_t maxHelloRecords = 64;
} // namespace

// Finds the local interface whose subnet matches the host most closely and tells whether that link
// counts as USB. Text that isn't dotted IPv4 gives false.
bool Peer::isUsbPathTo (const juce::String& host)
{
    const auto hostAddress = parseIPv4 (host);

    const std::lock_guard<std::mutex> sl (interfacesLock);
    const auto counter = counterMs();

    // The interface list is reused for up to 2000 ms, since this runs for each announce; a cache
    // time of 0 means it was not filled yet.
    if (interfaceCacheTime == 0 || counter - interfaceCacheTime > 2000)
    {
        interfaceCache = getLocalInterfaces();
        interfaceCacheTime = counter;
    }

    if (!hostAddress.has_value())
        return false;

    const LocalInterface* best = nullptr;
    std::optional<juce::uint32> bestAddress;

    for (const auto& candidate : interfaceCache)
    {
        const auto candidateAddress = parseIPv4 (candidate.address);

        if (!candidateAddress.has_value() || candidate.prefixLength > 32)
            continue;

        if (samePrefix (*hostAddress, *candidateAddress, candidate.prefixLength) &&
            (best == nullptr || candidate.prefixLength > best->prefixLength))
        {
            best = &candidate;
            bestAddress = candidateAddress;
        }
    }

    if (best == nullptr)
        return false;

    if (best->isUsb)
        return true;

    // Without the USB flag, a link still counts as USB when both ends have link-local addresses
    // (169.254.x.x).
    const auto linkLocal = [] (juce::uint32 address) { return (address & 0xffff0000u) == 0xa9fe0000u; };
    return linkLocal (*bestAddress) && linkLocal (*hostAddress);
}

// Stores the greeting even if the peer has no route yet, so that notePathFromAnnounce can apply it
// once an announce creates one.
void Peer::notePathHello (const PathHelloMessage& hello, const Address& from)
{
    const auto usb = isUsbPathTo (from.host);
    const auto now = nowMs();

    {
        const std::lock_guard<std::mutex> sl (pathsLock);

        // One record per peer and host: the old one is removed and the new one appended, which
        // keeps the least recently stored at the front for the size limit below.
        helloRecords.erase (std::remove_if (helloRecords.begin(), helloRecords.end(),
                                            [&] (const HelloRecord& record)
                                            { return record.peer == hello.uuid && record.host == from.host; }),
                            helloRecords.end());
        helloRecords.push_back ({hello.uuid, from.host, from.port, usb, hello.viaUsb, now});

        if (helloRecords.size() > maxHelloRecords)
            helloRecords.erase (helloRecords.begin());

        const auto found = routes.find (hello.uuid);

        // A tcpPort of -1 accepts a greeting from any port. On a mismatch the record stays stored
        // but no path is touched.
        if (found == routes.end() || (found->second.tcpPort != -1 && found->second.tcpPort != from.port))
            return;

        bool added = false;
        auto& path = findOrAddPath (found->second, from.host, added);
        path.usb = usb;
        path.viaUsb = hello.viaUsb;
        refreshPath (path, now);
    }

    callOnTimer ([this, peer = hello.uuid] { updatePaths (peer, nowMs()); });
}

void Peer::notePathFromAnnounce (const juce::Uuid& from, const juce::String& host, int64_t nowMs)
{
    const auto usb = isUsbPathTo (host);
    bool added = false;

    {
        const std::lock_guard<std::mutex> sl (pathsLock);
        auto& peerRoutes = routes[from];
        auto& path = findOrAddPath (peerRoutes, host, added);
        // Must be read before refreshPath, which sets lastHeardMs. Stored greetings are applied
        // only on this first sighting of the path.
        const auto neverHeard = path.lastHeardMs == 0;
        path.usb = usb;
        refreshPath (path, nowMs);

        if (neverHeard)
        {
            for (const auto& record : helloRecords)
            {
                if (record.peer != from || (peerRoutes.tcpPort != -1 && record.port != peerRoutes.tcpPort))
                    continue;

                bool addedFromHello = false;
                // Adding here may move the vector's contents, so the reference path must not be
                // used from this point on.
                auto& helloPath = findOrAddPath (peerRoutes, record.host, addedFromHello);

                if (addedFromHello)
                    helloPath.usb = record.usb;

                // Uses the time the greeting was heard, not the present: one stored 10 s ago must
                // not make its path look alive.
                refreshPath (helloPath, record.heardMs);
                helloPath.viaUsb = record.viaUsb;
            }
        }

        chooseActivePath (from, peerRoutes, nowMs);
    }

    if (added && Diagnostics::isEnabled())
        Diagnostics::log ("Peer " + shortId (uuid) + ": path to " + shortId (from) + " via " + host +
                          (usb ? " (USB)" : ""));
}

// Takes in recorded traffic first, then checks the carrier, drops silent paths and chooses.
// Dropping before the refresh could remove a path that has just carried messages.
void Peer::updatePaths (const juce::Uuid& peer, int64_t nowMs)
{
    const std::lock_guard<std::mutex> sl (pathsLock);
    const auto found = routes.find (peer);

    if (found == routes.end())
        return;

    auto& peerRoutes = found->second;

    {
        const std::lock_guard<std::mutex> trafficSl (trafficLock);

        // One look-up of each path's traffic serves both its refresh and the carrier.
        for (auto& path : peerRoutes.paths)
        {
            for (const auto port : {peerRoutes.tcpPort, peerRoutes.udpPort})
            {
                const auto heard = trafficHeard.find ({path.host, port});

                if (heard == trafficHeard.end())
                    continue;

                refreshPath (path, heard->second);

                // The carrier is the host with the newest traffic on either port. Newer traffic
                // also clears the report flag, so a later silence is reported again.
                if (heard->second > peerRoutes.carrierHeardMs)
                {
                    peerRoutes.carrierHost = path.host;
                    peerRoutes.carrierHeardMs = heard->second;
                    peerRoutes.carrierSilenceReported = false;
                }
            }
        }

        checkCarrierSilence (peer, peerRoutes, nowMs);
    }

    // The last path is kept however long it has been silent, so there is still a host to try. With
    // paths heard at 1000, 7000 and 9000 and the time at 10000, the first goes (9000 ms) and the
    // second stays (3000 ms), which ends the loop.
    while (peerRoutes.paths.size() > 1)
    {
        auto oldest = peerRoutes.paths.begin();

        for (auto it = peerRoutes.paths.begin(); it != peerRoutes.paths.end(); ++it)
            if (it->lastHeardMs < oldest->lastHeardMs)
                oldest = it;

        if (nowMs - oldest->lastHeardMs <= 5000)
            break;

        if (Diagnostics::isEnabled())
            Diagnostics::log ("Peer " + shortId (uuid) + ": path to " + shortId (peer) + " via " + oldest->host +
                              " is gone");

        peerRoutes.paths.erase (oldest);
    }

    chooseActivePath (peer, peerRoutes, nowMs);
}

// Reports at most once per silence that the host which last carried messages has gone quiet. A
// carrier no longer among the paths counts as silent too, as the loop then finds no match.
void Peer::checkCarrierSilence (const juce::Uuid& peer, PeerRoutes& peerRoutes, int64_t nowMs)
{
    if (peerRoutes.carrierHost.isEmpty() || peerRoutes.carrierSilenceReported)
        return;

    for (const auto& path : peerRoutes.paths)
    {
        if (path.host != peerRoutes.carrierHost)
            continue;

        // The same limits as in isAliveUsb and isAliveNetwork; keep them in step. Announces
        // refresh lastHeardMs as well, so they also hold off the report.
        const auto quietMs = path.isUsbPath() ? 1500 : 3000;

        if (nowMs - path.lastHeardMs <= quietMs)
            return;

        break;
    }

    peerRoutes.carrierSilenceReported = true;

    if (Diagnostics::isEnabled())
        Diagnostics::log ("Peer " + shortId (uuid) + ": " + shortId (peer) + "'s messages came in via " +
                          peerRoutes.carrierHost + ", now silent: some may be lost");

    callOnTimer (
        [this, peer]
        {
            const auto known = peerDefinitions.find (peer);

            if (known == peerDefinitions.end() || known->second.isPlaceholder())
                return;

            pathChangedListeners.call ([&] (PeerPathChangedListener& l) { l.onPeerMessagesMayBeLost (peer); });
        });
}

// Call with pathsLock held. A live USB path in use is kept; a live network path gives way only to
// a steady USB path; a silent one is replaced by the best path left.
void Peer::chooseActivePath (const juce::Uuid& peer, PeerRoutes& peerRoutes, int64_t nowMs)
{
    juce::String currentHost;

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        currentHost = peerAddresses[peer].host;
    }

    const auto current = std::find_if (peerRoutes.paths.begin(), peerRoutes.paths.end(),
                                       [&] (const PeerPath& path) { return path.host == currentHost; });
    const auto hasCurrent = current != peerRoutes.paths.end();
    const PeerPath* chosen = hasCurrent ? &*current : nullptr;

    // Among live USB paths the one with the longest unbroken run wins. With a run started at
    // 10000, the steady test fails at 11400 and passes from 11500 on.
    const auto earliestUpUsb = [&] (bool needsSteadyRun)
    {
        const PeerPath* best = nullptr;

        for (const auto& path : peerRoutes.paths)
            if (isAliveUsb (path, nowMs) && (!needsSteadyRun || nowMs - path.upSinceMs >= 1500) &&
                (best == nullptr || path.upSinceMs < best->upSinceMs))
                best = &path;

        return best;
    };

    if (!peerRoutes.paths.empty())
    {
        if (hasCurrent && isAliveNetwork (*current, nowMs))
        {
            // USB wins over a live network path once it has carried traffic steadily for a while.
            if (const auto* usb = earliestUpUsb (true))
                chosen = usb;
        }
        else if (!(hasCurrent && isAliveUsb (*current, nowMs)))
        {
            // The current host is silent or not among the paths, so a USB path needn't prove
            // itself first. Failing that, the most recently heard path is taken, even if it is
            // silent too.
            chosen = earliestUpUsb (false);

            if (chosen == nullptr)
            {
                chosen = &peerRoutes.paths.front();

                for (const auto& path : peerRoutes.paths)
                    if (path.lastHeardMs > chosen->lastHeardMs)
                        chosen = &path;
            }
        }
    }

    // The host stays, but the ports are still written, as they may have changed since the last
    // choice.
    if (chosen == nullptr || (hasCurrent && chosen == &*current))
    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        auto& address = peerAddresses[peer];
        address.udpPort = peerRoutes.udpPort;
        address.tcpPort = peerRoutes.tcpPort;
        return;
    }

    // Copied because chosen points into the paths vector, which may change before the timer
    // callback uses the value.
    const auto newPath = *chosen;

    if (currentHost.isNotEmpty())
    {
        if (Diagnostics::isEnabled())
            Diagnostics::log ("Peer " + shortId (uuid) + ": now reaching " + shortId (peer) + " via " + newPath.host +
                              (newPath.isUsbPath() ? " (USB)" : "") + " instead of " + currentHost);

        if (peerRoutes.tcpPort > 0 && newPath.host != currentHost)
            tcpSocket->redirectQueuedMessages ({currentHost, peerRoutes.tcpPort}, {newPath.host, peerRoutes.tcpPort});
    }

    {
        const std::lock_guard<std::mutex> sl (peerAddressesLock);
        peerAddresses[peer] = {newPath.host, peerRoutes.udpPort, peerRoutes.tcpPort};
    }

    // An empty previous host means this is the first path chosen, which listeners don't get as a
    // change.
    if (currentHost.isNotEmpty())
    {
        callOnTimer (
            [this, peer, newPath]
            {
                if (peerDefinitions.count (peer) > 0)
                    pathChangedListeners.call ([&] (PeerPathChangedListener& l)
                                               { l.onPeerPathChanged (peer, newPath); });
            });
    }
}

// Stored greetings are kept, so if the peer announces itself again they can restore its other
// paths.
void Peer::forgetPaths (const juce::Uuid& peer)
{
    const std::lock_guard<std::mutex> sl (pathsLock);
    routes.erase (peer);
}

} // namespace vq_networking
