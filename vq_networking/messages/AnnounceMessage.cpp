/*
 * Encodes an announce as OSC arguments and decodes it again. The constructor fills both the fields
 * and the argument list, in the order UUID blob, UDP port, TCP port, room. Decoding ends in that
 * same constructor, so a received announce is encoded afresh rather than keeping the sender's
 * arguments.
 */
#include "vq_networking/messages/AnnounceMessage.h"

#include "vq_networking/messages/FixedAddress.h"
#include "vq_networking/transport/WireBytes.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& announceAddress()
    {
        static const FixedAddress address ("/announce");
        return address;
    }

    int int32Or0 (const juce::OSCArgument& argument) noexcept { return argument.isInt32() ? argument.getInt32() : 0; }
} // namespace

AnnounceMessage::AnnounceMessage (const juce::Uuid& uuidToSend, int udpPortToSend, int tcpPortToSend, int roomToSend)
    : OSCMessage (announceAddress().getPattern())
    , uuid (uuidToSend)
    , udpPort (udpPortToSend)
    , tcpPort (tcpPortToSend)
    , room (roomToSend)
{
    addBlob (wire::uuidBlob (uuid));
    addInt32 (udpPort);
    addInt32 (tcpPort);

    if (room != 1)
        addInt32 (room);
}

std::optional<AnnounceMessage> AnnounceMessage::fromMessage (const OSCMessage& message)
{
    if (!announceAddress().isMatchedBy (message))
        return std::nullopt;

    if (message.size() != 3 && message.size() != 4)
        return std::nullopt;

    // A first argument that is not a blob gives the null UUID but does not reject the message.
    const auto uuid = message[0].isBlob() ? wire::uuidFromBlob (message[0].getBlob()) : juce::Uuid::null();
    const auto room = message.size() == 4 ? int32Or0 (message[3]) : 1;

    // Four arguments with room 1 come back as three.
    return AnnounceMessage (uuid, int32Or0 (message[1]), int32Or0 (message[2]), room);
}

} // namespace vq_networking
