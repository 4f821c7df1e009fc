/*
 * Builds the "/getDefinition" request and recognises it on receipt, both through one shared
 * address.
 */
#include "vq_networking/GetDefinitionMessage.h"

#include "vq_networking/FixedAddress.h"

namespace vq_networking
{

namespace
{
    const FixedAddress& ownAddress()
    {
        // Created on first use, so it does not depend on the initialisation order of other
        // statics.
        static const FixedAddress address ("/getDefinition");
        return address;
    }
}

GetDefinitionMessage::GetDefinitionMessage()
    : OSCMessage (ownAddress().getPattern())
{
}

std::optional<GetDefinitionMessage> GetDefinitionMessage::fromMessage (const OSCMessage& message)
{
    if (! ownAddress().isMatchedBy (message))
        return std::nullopt;

    return GetDefinitionMessage();
}

} // namespace vq_networking
