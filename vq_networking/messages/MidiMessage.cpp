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

    juce::MidiMessage midiFromBytes (const juce::MemoryBlock& bytes)
    {
        // juce::MidiMessage copies exactly the bytes given; with none it would
        // still peek at the first byte in debug builds, so never hand it null.
        static const juce::uint8 none = 0;
        const auto* data = bytes.isEmpty() ? &none : static_cast<const juce::uint8*> (bytes.getData());
        return juce::MidiMessage (data, (int) bytes.getSize());
    }
}

MidiMessage::MidiMessage (juce::MidiMessage midiToSend, juce::Time timeToSend)
    : MidiMessage (midiAddress().getPattern(), std::move (midiToSend), timeToSend)
{
}

MidiMessage::MidiMessage (const juce::OSCAddressPattern& address, juce::MidiMessage midiToSend, juce::Time timeToSend)
    : OSCMessage (address),
      midi (std::move (midiToSend)),
      time (timeToSend)
{
    addBlob (juce::MemoryBlock (midi.getRawData(), (size_t) midi.getRawDataSize()));
    addBlob (wire::uint64Blob ((juce::uint64) time.toMilliseconds()));
}

std::optional<MidiMessage::MidiArguments> MidiMessage::readMidiArguments (const OSCMessage& message)
{
    if (message.size() < 1 || ! message[0].isBlob())
        return std::nullopt;

    const auto& midiBytes = message[0].getBlob();

    if (midiBytes.getSize() > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    juce::int64 milliseconds = 0;

    if (message.size() >= 2 && message[1].isBlob() && message[1].getBlob().getSize() >= 8)
        milliseconds = (juce::int64) wire::readUInt64LE (static_cast<const juce::uint8*> (message[1].getBlob().getData()));

    return MidiArguments { midiFromBytes (midiBytes), juce::Time (milliseconds) };
}

std::optional<MidiMessage> MidiMessage::fromMessage (const OSCMessage& message)
{
    if (! midiAddress().isMatchedBy (message))
        return std::nullopt;

    auto arguments = readMidiArguments (message);

    if (! arguments.has_value())
        return std::nullopt;

    return MidiMessage (std::move (arguments->midi), arguments->time);
}

} // namespace vq_networking
