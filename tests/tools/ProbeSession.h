#pragma once

// The session side of vq_peer_probe: --session, --map FILE and --report-dir DIR.

#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace vq_probe
{
/** Holds the definition before the session base is built, so that it is
    there from the first moment the peer could be asked for it. */
struct DefinitionHolder
{
    vq_networking::PeerDefinition definition;
};

/** A session processor with the probe's name, version, holder flag and context:
    a plug-in instance with --holder, a bridge when named "VANTORQUELL". */
class ProbeSession final : private DefinitionHolder, public vq_touchfield::SystemicProcessor
{
public:
    explicit ProbeSession (vq_networking::PeerDefinition definitionToUse)
        : DefinitionHolder{std::move (definitionToUse)}
    {
    }

    ~ProbeSession() override { disconnect(); }

    /** --own-plugin: plays the plug-in's part when a session is established,
        adding an empty PLUGIN of its own when the map holds none. */
    bool addsOwnPlugin = false;

    void onSessionBootstrap() override
    {
        if (addsOwnPlugin && getPeerDefinition().isSessionHolder && !findOwnPlugin().isValid())
            addPluginToSession (juce::ValueTree (vq_touchfield::IDs::PLUGIN));
    }

    vq_networking::PeerDefinition getPeerDefinition() const override { return definition; }

    /** --hop-trace: the "/midi" handler notes, right after it has queued a
        message for the audio thread, when it did. */
    void noteMidiArrivalsIn (std::atomic<std::int64_t>& lastArrivalNs, std::function<std::int64_t()> now)
    {
        midiListener->setCallback (
            [this, &lastArrivalNs, now = std::move (now)] (const vq_networking::MidiMessage& message,
                                                           const juce::Uuid& sender)
            {
                handlePeerMidi (message, sender);
                lastArrivalNs = now();
            });
    }

    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.computerName = juce::SystemStats::getComputerName();
        context.hostName = "Standalone";
        return context;
    }

    /** --map: FILE's MAP properties and the PLUGIN elements of its first
        TOUCHFIELD, added in one edit scope as ordinary edits of this peer. */
    void addMapContent (const juce::ValueTree& map)
    {
        const ScopedSessionEdit edit (*this);
        auto& sessionMapToEdit = getSessionMap();

        for (int i = 0; i < map.getNumProperties(); ++i)
        {
            const auto name = map.getPropertyName (i);
            sessionMapToEdit.setProperty (name, map.getProperty (name), nullptr);
        }

        auto touchField = sessionMapToEdit.getChildWithName (vq_touchfield::IDs::TOUCHFIELD);

        if (!touchField.isValid())
        {
            touchField = juce::ValueTree (vq_touchfield::IDs::TOUCHFIELD);
            sessionMapToEdit.addChild (touchField,
                                       vq_touchfield::canonicalInsertionIndex (sessionMapToEdit, touchField), nullptr);
        }

        for (const auto& plugin : map.getChildWithName (vq_touchfield::IDs::TOUCHFIELD))
        {
            if (!plugin.hasType (vq_touchfield::IDs::PLUGIN))
                continue;

            auto copy = plugin.createCopy();
            touchField.addChild (copy, vq_touchfield::canonicalInsertionIndex (touchField, copy), nullptr);
        }
        // The map's clock replaces the session's.
        if (const auto clock = map.getChildWithName (vq_touchfield::IDs::CLOCK); clock.isValid())
        {
            sessionMapToEdit.removeChild (sessionMapToEdit.getChildWithName (vq_touchfield::IDs::CLOCK), nullptr);
            auto copy = clock.createCopy();
            sessionMapToEdit.addChild (copy, vq_touchfield::canonicalInsertionIndex (sessionMapToEdit, copy), nullptr);
        }
    }
};

/** Writes each entry of the session's diagnostic report into the folder, under
    its entry name, each through a temporary file renamed into place. Entry
    names are the report's own; one that would leave the folder is skipped. */
inline bool writeReport (vq_touchfield::SystemicProcessor& session, const juce::File& folder)
{
    vq_networking::DiagnosticReport report;
    session.addDiagnostics (report);
    bool written = true;

    for (const auto& [name, entry] : report.getEntries())
    {
        const auto target = folder.getChildFile (name);

        if (!target.isAChildOf (folder) || name.contains (".."))
            continue;

        target.getParentDirectory().createDirectory();
        const auto temporary = target.getSiblingFile (target.getFileName() + ".partial");
        const auto ok = entry.file != juce::File() ? entry.file.copyFileTo (temporary)
                                                   : temporary.replaceWithText (entry.text, false, false, nullptr);
        written = ok && temporary.moveFileTo (target) && written;
    }

    return written;
}
} // namespace vq_probe
