#pragma once

#include "vq_networking/messages/OSCMessage.h"
#include "vq_touchfield/map/NodeAddress.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <set>

namespace vq_touchfield
{
class SystemicProcessor;

/** Anything in a room that takes small typed messages by address and may emit
    them: pipeline nodes, group nodes, widgets and sampler engines.

    Three tables, filled while the endpoint is built on the message thread and
    only read afterwards (without a lock, from the audio and network threads):
    the addresses it emits, one handler per incoming address, and the senders
    that SEND elements attached to each emitted address. Lookups are exact:
    no pattern matching, case counts. */
class Actionable
{
public:
    using Handler = std::function<void (const vq_networking::OSCMessage&)>;

    explicit Actionable (SystemicProcessor& session);
    virtual ~Actionable();

    /** Registers a handler under Msg's address; the first registration of an
        address stays. The handler is called only with messages that Msg's
        decoding accepts. */
    template <typename Msg>
    void registerActionIn (std::function<void (const Msg&)> handler)
    {
        const auto address = Msg::fixedAddress().getPattern().toString();

        if (handlers.count (address) > 0)
            return;

        handlers.emplace (address,
                          [typed = std::move (handler)] (const vq_networking::OSCMessage& message)
                          {
                              if (auto decoded = Msg::fromMessage (message))
                                  typed (*decoded);
                          });
    }

    /** Hands a message to the handler of its exact address; no handler, no call. */
    void actionIn (const vq_networking::OSCMessage& message);

    /** Runs every sender attached to the message's address, in creation order.
        A message that carries a sample position of the block sets off its
        sends at that position: what they deliver is placed there. Audio thread. */
    template <typename Msg>
    void actionOut (const Msg& message)
    {
        if constexpr (requires { int (message.samplePosition); })
            runSendersAt (message, message.samplePosition);
        else
            runSenders (message);
    }

    /** Delivers a message to the endpoint at the address: directly when it lives
        in this plug-in instance, wrapped and over TCP to the owner otherwise.
        Widget actions always go through this peer's own receive path. Whatever
        cannot be delivered is dropped. Any thread, the audio thread included. */
    void sendAction (vq_networking::OSCMessage&& message, const NodeAddress& address) const;

    /** For an endpoint that takes notes on the audio thread without their
        message: does what its "/note-on" (noteOn) or "/note-off" handler does
        with that event and position. False, doing nothing, when it has no
        such path; the caller then sends the message. */
    virtual bool takeNote (bool noteOn, const juce::MidiMessage& midi, int samplePosition);

    /** Builds a sender from a SEND element and attaches it under its trigger
        address; a SEND that cannot work makes none. Message thread, while the
        endpoint is built. */
    void createSend (const juce::ValueTree& send);

    bool emits (const juce::String& address) const { return outgoingAddresses.count (address) > 0; }
    bool handles (const juce::String& address) const { return handlers.count (address) > 0; }
    int getNumSendersFor (const juce::String& address) const;

    /** Whether any SEND is attached at all: a node with none need not build
        the messages it would emit (which allocates) on the audio thread. */
    bool hasSends() const noexcept { return !sends.empty(); }

    /** Texts and expressions of SEND arguments longer or deeper than this are
        left as text: they come from any peer, and the expression class parses
        and evaluates recursively, on the audio thread. */
    static constexpr int maxExpressionLength = 256;
    static constexpr int maxExpressionDepth = 32;

protected:
    /** What a forwarding SEND of a "/note-on" or "/note-off" to a sound source
        does, without building the message when the sound source lives in this
        instance and takes notes directly: nothing is allocated on the audio
        thread. Returns false, doing nothing, for a sound source elsewhere;
        the caller then fires its sends as usual. */
    bool deliverNoteToSoundSource (const SoundSourceAddress& target, bool noteOn, const juce::MidiMessage& midi,
                                   int samplePosition) const;

    void declareOutgoingAddress (const juce::String& address) { outgoingAddresses.insert (address); }

    SystemicProcessor& processor;

private:
    using Sender = std::function<void (const vq_networking::OSCMessage&)>;

    void runSenders (const vq_networking::OSCMessage& message);
    void runSendersAt (const vq_networking::OSCMessage& message, int samplePosition);

    std::set<juce::String> outgoingAddresses;
    std::map<juce::String, Handler> handlers;
    std::map<juce::String, juce::OwnedArray<Sender>> sends;

    JUCE_DECLARE_NON_COPYABLE (Actionable)
};
} // namespace vq_touchfield
