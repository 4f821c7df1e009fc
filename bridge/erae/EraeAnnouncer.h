#pragma once

#include "bridge/erae/EraeTouchFields.h"
#include "vq_networking/peer/Peer.h"
#include "vq_touchfield/messages/ExternalDevicesMessage.h"

namespace EraeConnect
{

/** Tells the room's plug-ins which surfaces are connected: all of them when
    the list changes, and each plug-in that joins half a second after it came,
    once it had time to set up. Message thread. */
class EraeAnnouncer : public vq_networking::Peer::PeerConnectedListener
{
public:
    static constexpr int joinDelayMs = 500;

    /** Where the announcements go: the peers this bridge knows, and a way to
        send each of them a message. */
    class Room
    {
    public:
        virtual ~Room() = default;
        virtual std::vector<std::pair<juce::Uuid, juce::String>> getKnownPeers() = 0;
        virtual void send (vq_networking::OSCMessage&& message, const juce::Uuid& peer) = 0;
    };

    /** The room of a peer: its known peers, and its TCP path to them. */
    class PeerRoom : public Room
    {
    public:
        explicit PeerRoom (vq_networking::Peer& p)
            : peer (p)
        {
        }
        std::vector<std::pair<juce::Uuid, juce::String>> getKnownPeers() override;
        void send (vq_networking::OSCMessage&& message, const juce::Uuid& to) override;

    private:
        vq_networking::Peer& peer;
    };

    EraeAnnouncer (Room& room, std::function<std::vector<EraeTouchFields::Info>()> connected);

    static vq_touchfield::ExternalDevicesMessage externalDevicesMessage (const std::vector<EraeTouchFields::Info>&);

    /** Plug-in instances' names begin with the plug-in's product name. */
    static bool isPluginPeer (const juce::String& peerName);

    /** The surfaces changed: log the list when it differs from the last one,
        and send it to every plug-in that is known now. */
    void devicesChanged();

    void onPeerConnected (const juce::Uuid& peer, const vq_networking::PeerDefinition& definition) override;

    /** The list as last logged: the names joined with ", ", or "none". */
    const juce::String& getSummary() const { return summary; }

private:
    void sendTo (const juce::Uuid& peer);
    static void callNoEarlierThan (double dueMs, std::function<void()> callback);

    Room& room;
    std::function<std::vector<EraeTouchFields::Info>()> connected;
    juce::String summary;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EraeAnnouncer)
};

} // namespace EraeConnect
