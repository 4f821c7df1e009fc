/*
 * Builds and reads the message that carries a room's preview. The constructor encodes the fields
 * as OSC arguments, fromMessage checks and decodes them in the same order, and getContentTree
 * parses the content only when asked.
 */
#include "vq_networking/messages/RoomPreviewMessage.h"

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/sync/BoundedValueTreeReader.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& previewAddress()
    {
        static const FixedAddress address ("/room-preview");
        return address;
    }

    bool isBlobOfSize (const juce::OSCArgument& argument, size_t size) noexcept
    {
        return argument.isBlob() && argument.getBlob().getSize() == size;
    }
} // namespace

RoomPreviewMessage::RoomPreviewMessage (const juce::Uuid& uuidToSend, int roomToSend, juce::uint64 digestToSend,
                                        juce::MemoryBlock contentToSend)
    : OSCMessage (previewAddress().getPattern())
    , uuid (uuidToSend)
    , room (roomToSend)
    , digest (digestToSend)
    , content (std::move (contentToSend))
{
    // The order is the wire format, as fromMessage reads by index. The members are used here
    // because contentToSend has been moved from.
    addBlob (wire::uuidBlob (uuid));
    addInt32 (room);
    addBlob (wire::uint64Blob (digest));
    addBlob (content);
}

std::optional<RoomPreviewMessage> RoomPreviewMessage::fromMessage (const OSCMessage& message)
{
    // Arguments after the fourth are ignored, and the result, encoded anew by the constructor,
    // does not contain them.
    if (!previewAddress().isMatchedBy (message) || message.size() < 4)
        return std::nullopt;

    // The sizes are checked here because readUInt64LE below gets a bare pointer and cannot know
    // how many bytes follow it.
    if (!isBlobOfSize (message[0], 16) || !message[1].isInt32() || !isBlobOfSize (message[2], 8) ||
        !message[3].isBlob())
        return std::nullopt;

    return RoomPreviewMessage (wire::uuidFromBlob (message[0].getBlob()), message[1].getInt32(),
                               wire::readUInt64LE (static_cast<const juce::uint8*> (message[2].getBlob().getData())),
                               message[3].getBlob());
}

juce::ValueTree RoomPreviewMessage::getContentTree() const
{
    // The tree comes from any host on the network: only the bounded reader may
    // read it, never juce::ValueTree::readFromStream.
    return readBoundedValueTree (content.getData(), content.getSize());
}

} // namespace vq_networking
