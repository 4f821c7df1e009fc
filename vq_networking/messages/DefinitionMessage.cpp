/*
 * Packs a peer's version, session-holder flag and name into one blob and reads them back. The
 * layout is fixed up to the name, which takes all remaining bytes, so no name length is sent. The
 * room follows as a separate argument when it is not 1. fromMessage checks the shape before it
 * touches the bytes, then builds its result through the public constructor.
 */
#include "vq_networking/messages/DefinitionMessage.h"

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& definitionAddress()
    {
        static const FixedAddress address ("/definition");
        return address;
    }

    // Three int32 version numbers and the session-holder byte precede the name.
    constexpr size_t fixedPartSize = 13;

    juce::MemoryBlock definitionBytes (const PeerDefinition& definition)
    {
        const auto nameBytes = definition.name.getNumBytesAsUTF8();
        // The block starts uninitialised, so the writes below must cover every byte: 4 + 4 + 4 + 1
        // for the fixed part, then the name without a terminating null. A 3-byte name gives 16
        // bytes.
        juce::MemoryBlock block (fixedPartSize + nameBytes, false);
        auto* out = static_cast<juce::uint8*> (block.getData());

        wire::writeInt32LE (out, definition.version.major);
        wire::writeInt32LE (out + 4, definition.version.minor);
        wire::writeInt32LE (out + 8, definition.version.patch);
        out[12] = definition.isSessionHolder ? 1 : 0;
        std::memcpy (out + fixedPartSize, definition.name.toRawUTF8(), nameBytes);
        return block;
    }
} // namespace

DefinitionMessage::DefinitionMessage (const PeerDefinition& definitionToSend, int roomToSend)
    : OSCMessage (definitionAddress().getPattern())
    , definition (definitionToSend)
    , room (roomToSend)
{
    addBlob (definitionBytes (definition));

    if (room != 1)
        addInt32 (room);
}

std::optional<DefinitionMessage> DefinitionMessage::fromMessage (const OSCMessage& message)
{
    if (!definitionAddress().isMatchedBy (message))
        return std::nullopt;

    if (message.size() != 1 && message.size() != 2)
        return std::nullopt;

    // This check makes the reads at offsets 0 to 12 valid and keeps the name's size from wrapping
    // below zero. A blob of exactly 13 bytes passes and leaves 0 bytes for the name.
    if (!message[0].isBlob() || message[0].getBlob().getSize() < fixedPartSize)
        return std::nullopt;

    const auto& blob = message[0].getBlob();
    auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    PeerDefinition definition;
    definition.version.major = wire::readInt32LE (bytes);
    definition.version.minor = wire::readInt32LE (bytes + 4);
    definition.version.patch = wire::readInt32LE (bytes + 8);
    // Only the lowest bit counts: 3 reads as true, 2 as false.
    definition.isSessionHolder = (bytes[12] & 1) != 0;
    definition.name = wire::textFromBytes (bytes + fixedPartSize, blob.getSize() - fixedPartSize);

    int room = 1;

    // Room 0 marks an argument of the wrong type, distinct from 1 for an absent one.
    if (message.size() == 2)
        room = message[1].isInt32() ? message[1].getInt32() : 0;

    return DefinitionMessage (definition, room);
}

} // namespace vq_networking
