#pragma once

#include "vq_networking/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** "/getDefinition": asks a peer met for the first time who it is and where it runs; it answers with "/definition" and "/peerContext". */
class GetDefinitionMessage : public OSCMessage
{
public:
    GetDefinitionMessage();
    GetDefinitionMessage (const GetDefinitionMessage&) = default;
    ~GetDefinitionMessage() override = default;

    /** Any arguments are accepted and ignored. */
    static std::optional<GetDefinitionMessage> fromMessage (const OSCMessage& message);
};

} // namespace vq_networking
