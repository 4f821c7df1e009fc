/*
 * Builds the "/quit" message without arguments and recognises a received one by its address alone.
 */
#include "vq_networking/QuitMessage.h"

#include "vq_networking/FixedAddress.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& ownAddress()
    {
        // One instance serves sending and matching, so the two cannot drift apart.
        static const FixedAddress address ("/quit");
        return address;
    }
}

QuitMessage::QuitMessage()
    : OSCMessage (ownAddress().getPattern())
{
}

std::optional<QuitMessage> QuitMessage::fromMessage (const OSCMessage& message)
{
    if (! ownAddress().isMatchedBy (message))
        return std::nullopt;

    return QuitMessage();
}

} // namespace vq_networking
