#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace vq_networking
{

/** "/midi": one MIDI message played on a surface, with the sender's wall-clock
    time. The note and controller messages of the pad graph derive from it,
    carry the same two arguments under their own address and append more. */
class MidiMessage : public OSCMessage
{
public:
    MidiMessage (juce::MidiMessage midi, juce::Time time);
    MidiMessage (const MidiMessage&) = default;
    // Movable, so that fromMessage hands its result over without copying the encoded arguments.
    MidiMessage (MidiMessage&&) = default;
    MidiMessage& operator= (const MidiMessage&) = default;
    MidiMessage& operator= (MidiMessage&&) = default;
    ~MidiMessage() override = default;

    /** Needs a blob holding exactly one complete MIDI message first (status
        byte first, as many data bytes as it takes, or a whole F0...F7
        system-exclusive message); the time comes from a second blob of at
        least 8 bytes and is 0 otherwise. */
    static std::optional<MidiMessage> fromMessage (const OSCMessage& message);

    juce::MidiMessage midi;
    juce::Time time;

protected:
    MidiMessage (const juce::OSCAddressPattern& address, juce::MidiMessage midi, juce::Time time);

    struct MidiArguments
    {
        juce::MidiMessage midi;
        juce::Time time;
    };

    /** Reads the two leading arguments for any address; derived classes check
        their own address and read what they append. */
    static std::optional<MidiArguments> readMidiArguments (const OSCMessage& message);
};

} // namespace vq_networking
