/*
 * Tells the plug-ins in the room which surfaces are connected, over two paths that build the same
 * message. devicesChanged sends the list at once to every known peer that isPluginPeer accepts,
 * while onPeerConnected waits out the join delay and then lets sendTo reach just the one that
 * joined. Both ask the connected callback for the list at the moment of sending, so no copy is
 * kept here that could go stale. The only state is the summary, which decides whether a change is
 * worth a log line.
 */
#include "bridge/erae/EraeAnnouncer.h"

#include "vq_networking/diagnostics/Diagnostics.h"

namespace EraeConnect
{

std::vector<std::pair<juce::Uuid, juce::String>> EraeAnnouncer::PeerRoom::getKnownPeers()
{
    std::vector<std::pair<juce::Uuid, juce::String>> known;

    for (const auto& [id, definition] : peer.getPeerDefinitions())
        known.emplace_back (id, definition.name);

    return known;
}

void EraeAnnouncer::PeerRoom::send (vq_networking::OSCMessage&& message, const juce::Uuid& to)
{
    peer.sendTcp (std::move (message), to);
}

EraeAnnouncer::EraeAnnouncer (Room& roomToUse, std::function<std::vector<EraeTouchFields::Info>()> connectedToUse)
    : room (roomToUse)
    , connected (std::move (connectedToUse))
{
}

vq_touchfield::ExternalDevicesMessage
EraeAnnouncer::externalDevicesMessage (const std::vector<EraeTouchFields::Info>& surfaces)
{
    std::vector<vq_touchfield::ExternalDevicesMessage::Device> devices;

    // A surface that has not told its zone yet is still announced, with a size of 0 by 0. Its real
    // size follows with a later devicesChanged.
    for (const auto& info : surfaces)
        devices.push_back ({info.id, info.name, info.model, info.zone ? (int)info.zone->width : 0,
                            info.zone ? (int)info.zone->height : 0});

    return vq_touchfield::ExternalDevicesMessage (std::move (devices));
}

bool EraeAnnouncer::isPluginPeer (const juce::String& peerName)
{
    return peerName.substring (0, 4).equalsIgnoreCase ("KLOM");
}

void EraeAnnouncer::devicesChanged()
{
    const auto surfaces = connected();

    juce::StringArray names;

    for (const auto& info : surfaces)
        names.add (info.name);

    const auto newSummary = names.isEmpty() ? juce::String ("none") : names.joinIntoString (", ");

    // The summary starts out empty, so the first call logs even when it finds nothing and writes
    // "none".
    if (newSummary != summary)
        vq_networking::Diagnostics::log ("Erae connected: " + newSummary);

    summary = newSummary;

    // Sent on every change, also when the names stayed: a zone may have become known.
    for (const auto& [id, name] : room.getKnownPeers())
        if (isPluginPeer (name))
            room.send (externalDevicesMessage (surfaces), id);
}

void EraeAnnouncer::onPeerConnected (const juce::Uuid& peer, const vq_networking::PeerDefinition& definition)
{
    if (!isPluginPeer (definition.name))
        return;

    // The peer's id is copied and the announcer held weakly, because the callback may run after
    // both the caller's reference and the announcer are gone.
    callNoEarlierThan (juce::Time::getMillisecondCounterHiRes() + joinDelayMs,
                       [self = juce::WeakReference<EraeAnnouncer> (this), peer]
                       {
                           if (auto* announcer = self.get())
                               announcer->sendTo (peer);
                       });
}

void EraeAnnouncer::callNoEarlierThan (double dueMs, std::function<void()> callback)
{
    // The framework's one-shot timers can fire early while the message thread is
    // busy; a plug-in must have had its full time to set up its listeners.
    const auto remaining = (int)std::ceil (dueMs - juce::Time::getMillisecondCounterHiRes());

    // Rounding up keeps a fraction of a millisecond from counting as due: with 0.7 ms left,
    // remaining is 1 and the wait goes on, and at 0.2 ms past due it is 0 and the callback runs.
    if (remaining <= 0)
    {
        callback();
        return;
    }

    // The timer comes back to this method instead of running the callback, so an early shot only
    // waits again. dueMs is a point in time, not a span, so repeated waits do not add up.
    juce::Timer::callAfterDelay (remaining, [dueMs, callback = std::move (callback)]() mutable
                                 { callNoEarlierThan (dueMs, std::move (callback)); });
}

void EraeAnnouncer::sendTo (const juce::Uuid& peer)
{
    // The peer may have left during the delay; then no id matches and nothing is sent.
    for (const auto& [id, name] : room.getKnownPeers())
    {
        if (id == peer)
        {
            room.send (externalDevicesMessage (connected()), peer);
            return;
        }
    }
}

} // namespace EraeConnect
