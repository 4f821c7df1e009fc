#include "vq_networking/messages/MidiMessage.h"

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& midiAddress()
    {
        static const FixedAddress address ("/midi");
        return address;
    }

    /* True when the bytes are exactly one complete MIDI message: a status byte,
       then as many data bytes (below 0x80) as that status takes, or a whole
       system-exclusive message from F0 to F7. juce::MidiMessage takes anything
       but trusts it to be this; a message whose size disagrees with its status
       would mislead every reader after it. */
    bool isOneCompleteMidiMessage (const juce::uint8* bytes, size_t size)
    {
        if (size == 0 || bytes[0] < 0x80 || bytes[0] == 0xf7)
            return false;

        size_t expected = size;

        if (bytes[0] == 0xf0)
        {
            if (size < 2 || bytes[size - 1] != 0xf7)
                return false;

            --expected; // the closing F7 is not a data byte
        }
        else if ((size_t)juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]) != size)
        {
            return false;
        }

        for (size_t i = 1; i < expected; ++i)
            if (bytes[i] >= 0x80)
                return false;

        return true;
    }
} // namespace

MidiMessage::MidiMessage (juce::MidiMessage midiToSend, juce::Time timeToSend)
    : MidiMessage (midiAddress().getPattern(), std::move (midiToSend), timeToSend)
{
}

MidiMessage::MidiMessage (const juce::OSCAddressPattern& address, juce::MidiMessage midiToSend, juce::Time timeToSend)
    : OSCMessage (address)
    , midi (std::move (midiToSend))
    , time (timeToSend)
{
    addBlob (juce::MemoryBlock (midi.getRawData(), (size_t)midi.getRawDataSize()));
    addBlob (wire::uint64Blob ((juce::uint64)time.toMilliseconds()));
}

std::optional<MidiMessage::MidiArguments> MidiMessage::readMidiArguments (const OSCMessage& message)
{
    if (message.size() < 1 || !message[0].isBlob())
        return std::nullopt;

    const auto& midiBytes = message[0].getBlob();

    if (midiBytes.getSize() > (size_t)std::numeric_limits<int>::max() ||
        !isOneCompleteMidiMessage (static_cast<const juce::uint8*> (midiBytes.getData()), midiBytes.getSize()))
        return std::nullopt;

    juce::int64 milliseconds = 0;

    if (message.size() >= 2 && message[1].isBlob() && message[1].getBlob().getSize() >= 8)
        milliseconds =
            (juce::int64)wire::readUInt64LE (static_cast<const juce::uint8*> (message[1].getBlob().getData()));

    return MidiArguments{juce::MidiMessage (midiBytes.getData(), (int)midiBytes.getSize()), juce::Time (milliseconds)};
}

std::optional<MidiMessage> MidiMessage::fromMessage (const OSCMessage& message)
{
    if (!midiAddress().isMatchedBy (message))
        return std::nullopt;

    auto arguments = readMidiArguments (message);

    if (!arguments.has_value())
        return std::nullopt;

    return MidiMessage (std::move (arguments->midi), arguments->time);
}

} // namespace vq_networking
