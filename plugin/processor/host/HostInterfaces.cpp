/*
 * Passes the host's track name and colour on to the peers and writes this instance's part of the
 * diagnostic report. A host call goes through updateTrackProperties into the updater's pending
 * fields, and handleAsyncUpdate later moves them into peerContext and sends it if it changed. The
 * report is built separately, from current state and the stored settings.
 */
#include "plugin/processor/BuildRevision.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/PluginVersion.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/messages/PeerContextMessage.h"

// What the host and the room's peers learn of this instance.

void PluginProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // The framework gives an unknown name as empty and an unknown colour as
    // transparent black.
    std::optional<juce::String> name;
    std::optional<juce::uint32> colour;

    if (properties.name.isNotEmpty())
        name = properties.name;

    // The whole ARGB value is compared, so opaque black (0xff000000) still counts as a colour.
    if (properties.colour != juce::Colours::transparentBlack)
        colour = properties.colour.getARGB();

    trackPropertiesUpdater.set (std::move (name), colour);
}

void PluginProcessor::TrackPropertiesUpdater::set (std::optional<juce::String> name, std::optional<juce::uint32> colour)
{
    {
        // Name and colour change under one lock, so the handler cannot pair the name of one call
        // with the colour of another.
        const juce::ScopedLock sl (lock);
        pendingName = std::move (name);
        pendingColour = colour;
    }

    // Calls that arrive before the callback runs collapse into one update, which sees the last
    // values set.
    triggerAsyncUpdate();
}

void PluginProcessor::TrackPropertiesUpdater::handleAsyncUpdate()
{
    std::optional<juce::String> name;
    std::optional<juce::uint32> colour;

    {
        const juce::ScopedLock sl (lock);
        name = pendingName;
        colour = pendingColour;
    }

    // Kept to compare afterwards: a host that repeats the same name and colour causes no message
    // to the peers.
    const auto before = owner.peerContext;
    owner.peerContext.trackName = name.value_or (juce::String());
    owner.peerContext.trackColour = colour;

    if (owner.peerContext != before)
        owner.sendTcpToAll (vq_networking::PeerContextMessage (owner.peerContext));
}

void PluginProcessor::addDiagnostics (vq_networking::DiagnosticReport& report)
{
    vq_touchfield::SystemicProcessor::addDiagnostics (report);

    const juce::String hostName (hostType.getHostDescription());
    juce::String text;
    text << "KLOM v" << klom::currentVersionString() << " (" << klom::buildRevision() << ")\n"
         << "Format: " << juce::AudioProcessor::getWrapperTypeDescription (wrapperType) << "\n"
         << "Host: " << (hostName.isEmpty() ? juce::String ("Unknown") : hostName) << "\n"
         << "Sample rate: " << juce::String (getSampleRate()) << " Hz, block size: " << getBlockSize()
         << ", outputs: " << getTotalNumOutputChannels() << " channels\n"
         << "Session rooms: " << (sessionRoomsWatcher.getLastValueSeen() ? "enabled" : "disabled") << "\n"
         << "Last room picked on this machine: " << klom::readLastRoom() << "\n\n"
         << "Instruments (" << (int)engines.size() << "):\n";

    for (const auto& entry : engines)
        text << "  " << entry.first << "\n";

    report.add ("klom/plugin.txt", text);

    // The settings entry is added even without a valid tree, and is then empty.
    const auto settings = Settings::load();
    report.add ("klom/settings.xml", settings->tree.isValid() ? settings->tree.toXmlString() : juce::String());
}
