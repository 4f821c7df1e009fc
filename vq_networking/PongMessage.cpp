/*
 * Builds the "/pong" reply without arguments and recognises a received one by its address alone.
 */
#include "vq_networking/PongMessage.h"

#include "vq_networking/FixedAddress.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& ownAddress()
    {
        static const FixedAddress address ("/pong");
        return address;
    }
}

PongMessage::PongMessage()
    : OSCMessage (ownAddress().getPattern())
{
}

std::optional<PongMessage> PongMessage::fromMessage (const OSCMessage& message)
{
    if (! ownAddress().isMatchedBy (message))
        return std::nullopt;

    // A fresh message is returned; nothing is copied from the received one.
    return PongMessage();
}

} // namespace vq_networking
