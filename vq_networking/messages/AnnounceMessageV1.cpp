/*
 * Encodes and decodes the two-argument announce, a UUID blob followed by the UDP port. It shares
 * its address with AnnounceMessage, so the argument count alone tells the two apart: 2 here, 3 or
 * 4 there.
 */
#include "vq_networking/messages/AnnounceMessageV1.h"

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
} // namespace

AnnounceMessageV1::AnnounceMessageV1 (const juce::Uuid& uuidToSend, int udpPortToSend)
    : OSCMessage (announceAddress().getPattern())
    , uuid (uuidToSend)
    , udpPort (udpPortToSend)
{
    addBlob (wire::uuidBlob (uuid));
    addInt32 (udpPort);
}

std::optional<AnnounceMessageV1> AnnounceMessageV1::fromMessage (const OSCMessage& message)
{
    if (!announceAddress().isMatchedBy (message) || message.size() != 2)
        return std::nullopt;

    // A wrong argument type yields a null UUID or port 0, not a refusal.
    const auto uuid = message[0].isBlob() ? wire::uuidFromBlob (message[0].getBlob()) : juce::Uuid::null();
    return AnnounceMessageV1 (uuid, message[1].isInt32() ? message[1].getInt32() : 0);
}

} // namespace vq_networking
