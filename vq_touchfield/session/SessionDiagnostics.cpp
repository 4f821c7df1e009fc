/*
 * Writes the state of the session into a diagnostic report, as a text summary and as the map's
 * XML. The base class adds its own part first. The pipeline and widget counts come from the
 * session as last built, while the validity problems are worked out anew from the current map. The
 * two can therefore differ: loadSessionState() keeps the old session when the map has problems.
 */
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
namespace
{
    juce::String connectionModeName (int mode)
    {
        switch (mode)
        {
        case SystemicProcessor::daemon:
            return "DAEMON";
        case SystemicProcessor::direct:
            return "DIRECT";
        // Covers p2p and any value without a name here.
        default:
            return "P2P";
        }
    }

    // Cuts each UUID to its first 8 characters, so an entry reads like 1a2b3c4d:17; a clock
    // without entries gives {}.
    juce::String clockText (const vq_networking::VectorClock& clock)
    {
        juce::StringArray entries;

        for (const auto& [peer, counter] : clock.getEntries())
            entries.add (peer.toString().substring (0, 8) + ":" + juce::String (counter));

        return "{" + entries.joinIntoString (", ") + "}";
    }
} // namespace

void SystemicProcessor::addDiagnostics (vq_networking::DiagnosticReport& report)
{
    Peer::addDiagnostics (report);

    juce::String text;
    text << "Session holder: " << (getPeerDefinition().isSessionHolder ? "yes" : "no") << "\n";
    text << "Our pluginId: " << ourPluginId << (roomIsFull ? " (the room is full)" : "") << "\n";
    text << "Connection mode: " << connectionModeName (connectionMode) << "\n";
    text << "Daemons in the room:";

    const auto daemonList = getDaemons();

    if (daemonList.empty())
        text << " none";

    for (const auto& daemon : daemonList)
        text << " " << daemon.toString();

    text << "\n\n";
    text << "Sync clock: " << clockText (sessionSync.getClock()) << "\n";
    text << "Content hash: " << juce::String::toHexString ((juce::int64)sessionSync.currentDigest()) << "\n";
    text << "Pipelines: " << (int)pipelines.size() << ", widgets: " << (int)widgets.size() << "\n";
    text << "\n";

    const auto problems = findMapValidityProblems (sessionMap);
    text << "Map validity problems: " << (problems.isEmpty() ? "none" : "") << "\n";

    for (const auto& problem : problems)
        text << "  " << problem << "\n";

    report.add ("session/session.txt", text);
    report.add ("session/map.xml", sessionMap.toXmlString());
}
} // namespace vq_touchfield
