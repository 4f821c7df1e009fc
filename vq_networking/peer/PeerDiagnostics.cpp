/*
 * Turns the state of a running peer into text for a diagnostic report. Small helpers reduce a
 * context or a list of paths to one line, and the peer's own method joins those lines with its
 * tables, ports and interfaces, then adds the discovery log and the TCP statistics. A free
 * function wraps a peer as plain values plus callbacks, which is the form the saving code takes.
 * Addresses and routes are copied under their own locks before any formatting, while the peer
 * definitions are read without one.
 */
#include "vq_networking/peer/Peer.h"

#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/diagnostics/DiagnosticReportSaving.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/transport/TcpSocket.h"
#include "vq_networking/transport/UdpSocket.h"

namespace vq_networking
{

namespace
{

    // A host name of "Unknown" becomes an empty string, so callers need only one test for a
    // missing host.
    juce::String hostNameOf (const PeerContext& context)
    {
        return context.hostName == "Unknown" ? juce::String() : context.hostName;
    }

    juce::String describeContext (const PeerContext& context)
    {
        // Texts from other peers: no control characters in the report.
        const auto safe = [] (const juce::String& text) { return Diagnostics::sanitise (text); };
        const auto host = safe (hostNameOf (context));
        const auto computer = safe (context.computerName);
        juce::String text;

        // Track "Bass", host "Live" and computer "mac1" at 800 by 600 give "Bass (Live mac1)
        // [800x600]"; without a track "(Live mac1) [800x600]", and without track and host "(mac1)
        // [800x600]". The size is left out unless both sides are positive.
        if (context.trackName.isNotEmpty())
            text << safe (context.trackName) << " (" << host << " " << computer << ")";
        else if (host.isNotEmpty())
            text << "(" << host << " " << computer << ")";
        else
            text << "(" << computer << ")";

        if (context.width > 0 && context.height > 0)
            text << " [" << context.width << "x" << context.height << "]";

        return text;
    }

    // Names the path whose host equals the peer's current address first, then lists the others
    // with their state. If no path matches, the bare address is shown, or "?" when that is empty
    // too.
    juce::String describePaths (const std::vector<PeerPath>& paths, const juce::String& addressHost, int64_t now)
    {
        const PeerPath* active = nullptr;

        for (const auto& path : paths)
            if (path.host == addressHost)
                active = &path;

        juce::String text ("via ");

        if (active != nullptr)
            text << (active->isUsbPath() ? "USB " : "") << active->host;
        else
            text << (addressHost.isNotEmpty() ? addressHost : juce::String ("?"));

        for (const auto& path : paths)
        {
            if (path.host == addressHost)
                continue;

            const auto age = now - path.lastHeardMs;
            // A USB path counts as live for 1500 ms and must have been heard at least once;
            // another path has 3000 ms. With now at 10000, a non-USB path last heard at 6000 has
            // age 4000 and reads "silent 4 s". The division drops the rest, so a USB path of age
            // 2900 reads "silent 2 s".
            const auto live = path.isUsbPath() ? (path.lastHeardMs > 0 && age <= 1500) : age <= 3000;
            text << ", " << (path.isUsbPath() ? "USB " : "other ") << path.host;

            if (live)
                text << " standby";
            else
                text << " silent " << juce::String (age / 1000) << " s";
        }

        return text;
    }
} // namespace

void Peer::addDiagnostics (DiagnosticReport& report)
{
    // Taken once, so that the path ages and the discovery log below are measured against the same
    // moment.
    const auto reportTime = nowMs();
    const auto own = getPeerDefinition();
    juce::String text;

    text << "This peer: " << Diagnostics::sanitise (own.name) << " v" << own.version.toString() << ", "
         << uuid.toString() << "\n";
    text << "Room: " << room.load() << "\n";
    text << "Connected: " << (connected ? "yes" : "no") << "\n";
    text << "Our ports: UDP " << unicastSocket->port << ", TCP " << tcpSocket->getListeningPort() << "\n\n";

    text << "Interfaces:\n";
    const auto interfaces = getLocalInterfaces();

    for (const auto& candidate : interfaces)
    {
        text << "  " << candidate.name;

        if (candidate.description.isNotEmpty())
            text << " (" << candidate.description << ")";

        text << ": " << candidate.address << "/" << candidate.prefixLength << (candidate.isUsb ? ", USB" : "") << "\n";
    }

    if (interfaces.empty())
        text << "  (none)\n";

    text << "\nKnown peers (" << (int)peerDefinitions.size() << "):\n";

    for (const auto& [peer, definition] : peerDefinitions)
    {
        const auto context = getPeerContextForUuid (peer);
        // Without a stored address both ports stay at -1, which is printed as it is and also skips
        // the TCP connection test below.
        PeerAddress address;

        {
            const std::lock_guard<std::mutex> sl (peerAddressesLock);

            if (const auto found = peerAddresses.find (peer); found != peerAddresses.end())
                address = found->second;
        }

        // The paths are copied so that the formatting runs without the lock. The address lock
        // above is already released here, so the two are not held together.
        std::vector<PeerPath> paths;

        {
            const std::lock_guard<std::mutex> sl (pathsLock);

            if (const auto found = routes.find (peer); found != routes.end())
                paths = found->second.paths;
        }

        auto label =
            definition.name.isEmpty() ? juce::String ("Unnamed peer") : Diagnostics::sanitise (definition.name);

        if (context.trackName.isNotEmpty())
            label << " (" << Diagnostics::sanitise (context.trackName) << ")";

        if (hostNameOf (context).isNotEmpty())
            label << " in " << Diagnostics::sanitise (context.hostName);

        if (context.computerName.isNotEmpty())
            label << " on " << Diagnostics::sanitise (context.computerName);
        else if (address.host.isNotEmpty())
            label << " on " << address.host;

        const auto hasTcpConnection =
            address.tcpPort >= 0 && tcpSocket->isConnectedTo ({address.host, address.tcpPort});
        const auto lastSeen = getLastSeen (peer);
        // A last-seen value of -1 means no time is known and is passed on as -1; subtracting it
        // would print the clock's value plus one.
        const auto age = lastSeen == -1 ? int64_t (-1) : nowMs() - lastSeen;

        text << "  " << label << " v" << definition.version.toString() << (peer == uuid ? "  [this peer]" : "") << "\n";
        text << "    uuid " << peer.toString() << ", session holder: " << (definition.isSessionHolder ? "yes" : "no")
             << ", compatible: " << (definition.isPlaceholder() ? "no" : "yes") << "\n";
        text << "    address " << address.host << ", UDP " << address.udpPort << ", TCP " << address.tcpPort
             << ", TCP connection: " << (hasTcpConnection ? "yes" : "no") << ", last heard " << juce::String (age)
             << " ms ago\n";
        text << "    paths: " << describePaths (paths, address.host, reportTime) << "\n";
        text << "    context: " << describeContext (context) << "\n";
    }

    DiscoveryLog::PeerFacts facts;
    facts.ourUuid = uuid;
    facts.ourRoom = room.load();
    // Gives no name for a peer that is not in the table or whose definition has not arrived yet,
    // as the waiting name says nothing about who it is.
    facts.nameOf = [this] (const juce::Uuid& peer) -> std::optional<juce::String>
    {
        const auto found = peerDefinitions.find (peer);

        if (found == peerDefinitions.end() || found->second.name == PeerDefinition::waitingName)
            return std::nullopt;

        return found->second.name;
    };

    text << "\n" << discoveryLog.describe (facts, reportTime);

    report.add ("network/peers.txt", text);

    const auto& stats = tcpSocket->getStats();
    report.add ("network/tcp-stats.txt", stats.formatSummary (stats.snapshot()));
}

// The name, version, UUID and room are fixed at this moment, but the sections are collected
// through a reference, so that callback must run while the peer still exists.
DiagnosticReportSubject makeDiagnosticReportSubject (Peer& peer)
{
    const auto definition = peer.getPeerDefinition();

    DiagnosticReportSubject subject;
    subject.name = definition.name;
    subject.version = definition.version.toString();
    subject.uuid = peer.getUuid();
    subject.room = peer.getRoom();
    // Virtual: the session and the bridge add their sections and call ours.
    subject.addDiagnostics = [&peer] (DiagnosticReport& report) { peer.addDiagnostics (report); };
    subject.isCollectionEnabled = [] { return Diagnostics::isEnabled(); };
    subject.getLogFiles = [] { return Diagnostics::getLogFiles(); };
    subject.log = [] (const juce::String& line) { Diagnostics::log (line); };
    return subject;
}

void saveDiagnosticReport (Peer& peer, DiagnosticReportDone done)
{
    // The peer's sections are taken at once, before the chooser opens, so the
    // chooser may outlive the peer.
    saveDiagnosticReport (makeDiagnosticReportSubject (peer), std::move (done));
}

} // namespace vq_networking
