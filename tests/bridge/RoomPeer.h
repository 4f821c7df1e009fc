#pragma once

#include "TestSupport.h"

#include "vq_networking/peer/Peer.h"

#include <mutex>
#include <vector>

// Another peer of the bridge's room, in the test's process and on its private
// network: a plug-in instance or any other program, by its name. It keeps
// every message it receives with the time it came.

namespace vq_test
{
class RoomPeer final : public vq_networking::Peer
{
public:
    struct Received
    {
        vq_networking::OSCMessage message;
        juce::uint32 atMs = 0;
    };

    explicit RoomPeer (juce::String nameToUse)
        : name (std::move (nameToUse))
    {
        listener.setMessageCallback (
            [this] (const vq_networking::OSCMessage& message, const vq_networking::Address&, Protocol)
            {
                const std::lock_guard<std::mutex> guard (lock);
                received.push_back ({message, juce::Time::getMillisecondCounter()});
            });
        addOSCMessageListener (&listener);
        connect();
    }

    ~RoomPeer() override
    {
        disconnect();
        removeOSCMessageListener (&listener);
    }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {name, {1, 0, 0}, false}; }

    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.computerName = "studio";
        return context;
    }

    /** Received messages that decode as Msg, with their arrival times. */
    template <typename Msg>
    std::vector<std::pair<Msg, juce::uint32>> receivedOf()
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<std::pair<Msg, juce::uint32>> found;

        for (const auto& r : received)
            if (auto decoded = Msg::fromMessage (r.message))
                found.emplace_back (std::move (*decoded), r.atMs);

        return found;
    }

    /** True once both know each other by name and address, so that messages go
        both ways and each places the other as their sender. Pumps the loop. */
    bool meet (vq_networking::Peer& other, const juce::String& otherName)
    {
        return pumpUntil (
            [&]
            {
                const auto& mine = getPeerDefinitions();
                const auto& theirs = other.getPeerDefinitions();
                const auto iKnow = mine.find (other.getUuid());
                const auto theyKnow = theirs.find (getUuid());

                return iKnow != mine.end() && iKnow->second.name == otherName && theyKnow != theirs.end() &&
                       theyKnow->second.name == name && getPeerAddresses().count (other.getUuid()) > 0 &&
                       other.getPeerAddresses().count (getUuid()) > 0;
            });
    }

    const juce::String name;

private:
    OSCMessageListener listener;
    std::mutex lock;
    std::vector<Received> received;
};
} // namespace vq_test
