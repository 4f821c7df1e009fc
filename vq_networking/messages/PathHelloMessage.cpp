/*
 * Encodes the greeting in the constructor and decodes it in fromMessage, which ends in that same
 * constructor, so a decoded message carries arguments encoded afresh from its own fields.
 */
#include "vq_networking/messages/PathHelloMessage.h"

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& pathHelloAddress()
    {
        static const FixedAddress address ("/path-hello");
        return address;
    }
} // namespace

PathHelloMessage::PathHelloMessage (const juce::Uuid& uuidToSend, bool viaUsbToSend)
    : OSCMessage (pathHelloAddress().getPattern())
    , uuid (uuidToSend)
    , viaUsb (viaUsbToSend)
{
    addBlob (wire::uuidBlob (uuid));
    addInt32 (viaUsb ? 1 : 0);
}

std::optional<PathHelloMessage> PathHelloMessage::fromMessage (const OSCMessage& message)
{
    if (!pathHelloAddress().isMatchedBy (message) || message.size() < 2)
        return std::nullopt;

    // Checked before the blob is converted, so uuidFromBlob gets exactly 16 bytes here.
    if (!message[0].isBlob() || message[0].getBlob().getSize() != 16 || !message[1].isInt32())
        return std::nullopt;

    // 1 and 3 read as true, 2 as false.
    return PathHelloMessage (wire::uuidFromBlob (message[0].getBlob()), (message[1].getInt32() & 1) != 0);
}

} // namespace vq_networking
