#pragma once

// --send-midi of vq_peer_probe: "/midi" messages to another peer, one per line
// of standard input.

#include "ProbeAudio.h"

#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/peer/Peer.h"

#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vq_probe
{
/** Reads lines "midi UUID HEXBYTES" on a thread of its own and sends each as a
    "/midi" message by TCP to that peer, answering "VQ_SENT t=<ns>" with the
    monotonic time taken right before the send (see monotonicNs), or
    "VQ_ERR <reason>" when the line is malformed or the peer has no address yet. */
class MidiSender
{
public:
    MidiSender (vq_networking::Peer& peerToUse, std::function<void (const juce::String&)> printToUse)
        : state (std::make_shared<Shared>())
    {
        state->peer = &peerToUse;
        state->print = std::move (printToUse);

        // Detached: it may sit in a read when the probe ends. The shared state
        // tells it the peer is gone.
        std::thread (
            [state = state]
            {
                std::string line;

                while (std::getline (std::cin, line))
                    state->handle (juce::String::fromUTF8 (line.c_str()));
            })
            .detach();
    }

    ~MidiSender()
    {
        const std::lock_guard<std::mutex> sl (state->lock);
        state->peer = nullptr;
    }

private:
    struct Shared
    {
        std::mutex lock;
        vq_networking::Peer* peer = nullptr;
        std::function<void (const juce::String&)> print;

        void handle (const juce::String& line)
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (peer == nullptr)
                return;

            const auto tokens = juce::StringArray::fromTokens (line, " ", {});
            juce::MemoryBlock bytes;

            if (tokens.size() != 3 || tokens[0] != "midi" || !tokens[2].containsOnly ("0123456789abcdefABCDEF") ||
                tokens[2].length() % 2 != 0 || tokens[2].isEmpty())
            {
                print ("VQ_ERR malformed");
                return;
            }

            bytes.loadFromHexString (tokens[2]);
            const juce::Uuid to (tokens[1]);

            if (to.isNull() || peer->getPeerAddresses().count (to) == 0)
            {
                print ("VQ_ERR unknown peer");
                return;
            }

            const auto sentAt = monotonicNs();
            peer->sendTcp (vq_networking::MidiMessage (juce::MidiMessage (bytes.getData(), (int)bytes.getSize()),
                                                       juce::Time::getCurrentTime()),
                           to);
            print ("VQ_SENT t=" + juce::String (sentAt));
        }
    };

    std::shared_ptr<Shared> state;
};
} // namespace vq_probe
