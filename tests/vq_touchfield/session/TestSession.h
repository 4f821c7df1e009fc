#pragma once

#include "TestSupport.h"

#include "vq_networking/messages/DefinitionMessage.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <juce_events/juce_events.h>

// A session processor whose peers, timers and tables a test sets up itself.

namespace vq_test
{
struct SessionDefinition
{
    vq_networking::PeerDefinition definition;
};

inline vq_networking::PeerDefinition pluginDefinition() { return {"KLOM", {1, 0, 1}, true}; }

inline vq_networking::PeerDefinition bridgeDefinition()
{
    return {vq_touchfield::SystemicProcessor::daemonPeerName, {1, 0, 0}, false};
}

/** A UUID whose 16 bytes are all `byte`: 0xff is above every random UUID, 0x00
    below (a random UUID is never all one byte). */
inline juce::Uuid uuidOfBytes (juce::uint8 byte)
{
    juce::uint8 bytes[16];
    std::fill (std::begin (bytes), std::end (bytes), byte);
    return juce::Uuid (bytes);
}

/** A random UUID that ranks strictly between uuidOfBytes (0x01) and
    uuidOfBytes (0xfe), so that the peers a test makes up with those are
    always above or below the session, whatever its own UUID. */
inline juce::Uuid middleRankedUuid()
{
    juce::Uuid random;
    juce::uint8 bytes[16];
    std::copy (random.getRawData(), random.getRawData() + 16, bytes);
    bytes[0] = (juce::uint8) (0x40 + bytes[0] % 0x80);
    return juce::Uuid (bytes);
}

class TestSession final : private SessionDefinition, public vq_touchfield::SystemicProcessor
{
public:
    using Peer::dropPeer;
    using Peer::handleAnnounce;
    using Peer::stopMaintenanceTimers;
    using SystemicProcessor::getAloneTimer;
    using SystemicProcessor::getDepartedPluginsTimer;

    explicit TestSession (vq_networking::PeerDefinition definitionToUse = pluginDefinition())
        : SessionDefinition{std::move (definitionToUse)}
        , SystemicProcessor (middleRankedUuid())
    {
        // The test drives what matters; nothing of the network may interfere.
        stopMaintenanceTimers();
        initialAloneInterval = getAloneTimer().getTimerInterval();
        getAloneTimer().stopTimer();

        // Moves off a contested id at once, unless a test asks for the wait.
        setPluginIdMoveQuietMs (0);
    }

    ~TestSession() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return definition; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    /** A connected peer of the room with that definition, as if its
        "/definition" had just arrived. */
    bool meet (const juce::Uuid& other, const vq_networking::PeerDefinition& otherDefinition)
    {
        handleDefinitionReply (vq_networking::DefinitionMessage (otherDefinition, getRoom()), other);
        return pumpUntil ([&] { return getPeerDefinitions().count (other) > 0; });
    }

    /** This peer in its own address table, as when it hears its own announce:
        what it sends to all then reaches its own listeners too. */
    void hearOwnAnnounce()
    {
        handleAnnounce (getUuid(), "127.0.0.1", getUdpPort(), getTcpPort(), getRoom(), false,
                        juce::Time::currentTimeMillis());
    }

    // The tables the map loading fills, set by hand.
    void setOurPluginId (int id) { ourPluginId = id; }
    void setPluginPeer (int plugin, const juce::Uuid& peer) { pluginPeers[plugin] = peer; }
    void putPipeline (int id, vq_touchfield::Pipeline&& pipeline) { addPipeline (id, std::move (pipeline)); }
    void putGroupNode (int id) { groupNodes[id] = std::make_unique<vq_touchfield::GroupNode> (*this); }
    vq_touchfield::GroupNode* groupNode (int id) { return groupNodes.count (id) > 0 ? groupNodes[id].get() : nullptr; }
    std::recursive_mutex& lockOfEndpoints() { return endpointsLock; }
    std::map<int, vq_touchfield::Actionable*>& ownersOfSteps() { return stepOwners; }
    std::map<int, vq_touchfield::Actionable*>& ownersOfShakes() { return shakeOwners; }
    const std::optional<juce::ValueTree>& getPendingState() const { return pendingState; }

    // The MIDI routine's inputs and tables.
    using SystemicProcessor::deliverGroupAction;
    using SystemicProcessor::deliverPipelineAction;
    using SystemicProcessor::deliverSoundSourceAction;
    using SystemicProcessor::deliverWidgetAction;
    using SystemicProcessor::enqueuePeerToRelease;
    using SystemicProcessor::handleInstrumentLevels;
    using SystemicProcessor::handlePeerMidi;
    std::shared_mutex& lockOfDeliveries() { return deliveryLock; }
    void putWidget (int plugin, int widget, juce::ValueTree element)
    {
        widgets[{plugin, widget}] = std::make_unique<vq_touchfield::Widget> (*this, element, plugin, widget);
    }
    void setSampleRate (double rate) { sampleRate = rate; }
    juce::CriticalSection& lockOfGraph() { return graphLock; }
    vq_touchfield::ProcessingGraph& graph() { return processingGraph; }
    std::map<int, int>& notesToPipelines() { return noteToPipeline; }
    std::map<int, int>& controllersToPipelines() { return controllerToPipeline; }
    std::map<int, vq_touchfield::ProcessingGraph::Node*>& inputsOfPipelines() { return pipelineInputs; }
    const vq_networking::HeldNotes& getHeldNotes() const { return heldNotes; }
    const std::map<juce::Uuid, JitterState, vq_networking::UuidLess>& getJitterStates() const { return jitterStates; }
    juce::int64 getSampleCounter() const { return sampleCounter; }
    int queuedIncomingMidi() const { return incomingMidiCount.load(); }
    int queuedPeersToRelease() const { return peersToReleaseCount.load(); }

    /** One audio block without MIDI: the routine has then run. */
    void runEmptyBlock (int numSamples = 512)
    {
        juce::MidiBuffer none;
        processBlock (none, numSamples, nullptr);
    }

    /** Drains what the audio thread would release. */
    std::vector<PeerToRelease> takePeersToRelease()
    {
        std::vector<PeerToRelease> all;
        PeerToRelease item;

        while (takePeerToRelease (item))
            all.push_back (item);

        return all;
    }

    /** Runs everything queued on the callback runner so far (and what that queues). */
    bool settle()
    {
        auto done = std::make_shared<bool> (false);
        callOnTimer ([done] { *done = true; });
        return pumpUntil ([done] { return *done; });
    }

    int bootstraps = 0;
    int initialAloneInterval = 0;

    /** Run inside each bootstrap, to see the session as it was then. */
    std::function<void()> duringBootstrap;

    void onSessionBootstrap() override
    {
        ++bootstraps;

        if (duringBootstrap)
            duringBootstrap();
    }

private:
    using SessionDefinition::definition;
};
} // namespace vq_test
