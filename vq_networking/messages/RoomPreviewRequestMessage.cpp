/*
 * Builds and reads the request for another room's preview. The constructor writes UUID, port and
 * digest as arguments, and fromMessage accepts a message only if their types and blob sizes fit.
 */
#include "vq_networking/messages/RoomPreviewRequestMessage.h"

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& requestAddress()
    {
        static const FixedAddress address ("/room-preview-request");
        return address;
    }

    bool isBlobOfSize (const juce::OSCArgument& argument, size_t size) noexcept
    {
        return argument.isBlob() && argument.getBlob().getSize() == size;
    }
} // namespace

RoomPreviewRequestMessage::RoomPreviewRequestMessage (const juce::Uuid& uuidToSend, int tcpPortToSend,
                                                      juce::uint64 knownDigestToSend)
    : OSCMessage (requestAddress().getPattern())
    , uuid (uuidToSend)
    , tcpPort (tcpPortToSend)
    , knownDigest (knownDigestToSend)
{
    // fromMessage reads these by position, so order and types must stay the same on both sides.
    addBlob (wire::uuidBlob (uuid));
    addInt32 (tcpPort);
    addBlob (wire::uint64Blob (knownDigest));
}

std::optional<RoomPreviewRequestMessage> RoomPreviewRequestMessage::fromMessage (const OSCMessage& message)
{
    // More than three arguments are accepted, and the surplus is ignored.
    if (!requestAddress().isMatchedBy (message) || message.size() < 3)
        return std::nullopt;

    // Must precede the decoding: readUInt64LE takes eight bytes from a pointer without a length.
    if (!isBlobOfSize (message[0], 16) || !message[1].isInt32() || !isBlobOfSize (message[2], 8))
        return std::nullopt;

    return RoomPreviewRequestMessage (
        wire::uuidFromBlob (message[0].getBlob()), message[1].getInt32(),
        wire::readUInt64LE (static_cast<const juce::uint8*> (message[2].getBlob().getData())));
}

} // namespace vq_networking
