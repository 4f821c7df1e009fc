/*
 * Builds the "/ping" request without arguments and recognises a received one by its address alone.
 */
#include "vq_networking/PingMessage.h"

#include "vq_networking/FixedAddress.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& ownAddress()
    {
        static const FixedAddress address ("/ping");
        return address;
    }
}

PingMessage::PingMessage()
    : OSCMessage (ownAddress().getPattern())
{
}

std::optional<PingMessage> PingMessage::fromMessage (const OSCMessage& message)
{
    // An empty result lets the caller try another message type.
    if (! ownAddress().isMatchedBy (message))
        return std::nullopt;

    return PingMessage();
}

} // namespace vq_networking
