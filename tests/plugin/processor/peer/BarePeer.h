#pragma once

#include "TestSupport.h"

#include "vq_networking/peer/Peer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "plugin/processor/InstanceRoots.h"

namespace klom_test
{
/** A plain peer of the test process in room 1, no session holder, that sends
    to an instance and records what one message type brings it. */
class BarePeer final : public vq_networking::Peer
{
public:
    BarePeer() { connect(); }
    ~BarePeer() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"bare", {1, 0, 0}, false}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    /** Both sides know each other's address, so that each places the other as sender. */
    bool meet (const PluginProcessor& instance)
    {
        return vq_test::pumpUntil (
            [&]
            {
                return getPeerAddresses().count (instance.getUuid()) > 0 &&
                       instance.getPeerAddresses().count (getUuid()) > 0 &&
                       getPeerDefinitions().count (instance.getUuid()) > 0 &&
                       getPeerDefinitions().at (instance.getUuid()).name == "KLOM";
            },
            60000);
    }

    /** Keeps every decoded message of that type that reaches this peer. */
    template <typename Msg>
    struct Recorder
    {
        explicit Recorder (BarePeer& peerToUse)
            : peer (peerToUse)
            , listener (peerToUse,
                        [this] (const Msg& message, const juce::Uuid&)
                        {
                            const std::lock_guard<std::mutex> sl (lock);
                            received.push_back (message);
                        })
        {
            peer.addOSCMessageListener (&listener);
        }

        ~Recorder() { peer.removeOSCMessageListener (&listener); }

        std::vector<Msg> taken()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return received;
        }

        size_t count()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return received.size();
        }

        BarePeer& peer;
        vq_networking::Peer::OSCMessageListenerT<Msg> listener;
        std::mutex lock;
        std::vector<Msg> received;
    };
};

/** Runs a marker through the instance's queue of message-thread work and waits
    for it: whatever was queued before it has run too. */
inline bool drainQueuedWork (PluginProcessor& instance)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    instance.callOnTimer ([done] { done->store (true); });
    return vq_test::pumpUntil ([&] { return done->load(); });
}

/** A raw message with the given arguments, as a peer that means no good may send it. */
inline vq_networking::OSCMessage rawMessage (const char* address, std::initializer_list<juce::OSCArgument> arguments)
{
    vq_networking::OSCMessage message{juce::OSCAddressPattern (address)};

    for (const auto& argument : arguments)
        message.addArgument (argument);

    return message;
}
} // namespace klom_test
