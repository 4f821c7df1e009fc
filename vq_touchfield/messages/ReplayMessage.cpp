/*
 * Carries one MIDI message as a single blob and unpacks it again. On receipt, fromMessage lets
 * completeMessageLength judge the raw bytes first, and only a blob that is exactly one whole
 * message reaches juce::MidiMessage.
 */
#include "vq_touchfield/messages/ReplayMessage.h"

namespace vq_touchfield
{
const vq_networking::FixedAddress& ReplayMessage::fixedAddress()
{
    static const vq_networking::FixedAddress address ("/replay");
    return address;
}

ReplayMessage::ReplayMessage (juce::MidiMessage&& midiToSend)
    : OSCMessage (fixedAddress().getPattern())
    , midi (std::move (midiToSend))
{
    // The blob holds only the raw bytes, so a time stamp would not reach the receiver; clearing it
    // keeps the sender's copy equal to the decoded one.
    midi.setTimeStamp (0.0);
    addBlob (juce::MemoryBlock (midi.getRawData(), (size_t)midi.getRawDataSize()));
}

// Returns the full size or 0, never the length of a part: 90 3c 64 gives 3, and one more byte
// gives 0.
int ReplayMessage::completeMessageLength (const juce::uint8* bytes, size_t size) noexcept
{
    if (bytes == nullptr || size == 0 || bytes[0] < 0x80)
        return 0;

    if (bytes[0] == 0xf0)
    {
        // One whole system-exclusive message: data bytes only, then its end.
        for (size_t i = 1; i < size; ++i)
        {
            if (bytes[i] == 0xf7)
                return i + 1 == size ? (int)size : 0;

            if (bytes[i] >= 0x80)
                return 0;
        }

        // The bytes ran out before an 0xf7 was found.
        return 0;
    }

    // Ruled out before the JUCE length lookup, which expects a byte that starts a message.
    if (bytes[0] == 0xf7)
        return 0;

    const auto expected = (size_t)juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);

    if (size != expected)
        return 0;

    for (size_t i = 1; i < size; ++i)
        if (bytes[i] >= 0x80)
            return 0;

    return (int)size;
}

std::optional<ReplayMessage> ReplayMessage::fromMessage (const vq_networking::OSCMessage& message)
{
    // Arguments after the blob are ignored.
    if (!fixedAddress().isMatchedBy (message) || message.size() < 1 || !message[0].isBlob())
        return std::nullopt;

    const auto& blob = message[0].getBlob();
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    const auto length = completeMessageLength (bytes, blob.getSize());

    if (length == 0)
        return std::nullopt;

    return ReplayMessage (juce::MidiMessage (bytes, length));
}
} // namespace vq_touchfield
