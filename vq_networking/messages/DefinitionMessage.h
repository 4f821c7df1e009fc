#pragma once

#include "vq_networking/messages/OSCMessage.h"
#include "vq_networking/messages/PeerDefinition.h"

#include <optional>

namespace vq_networking
{

/** "/definition": the answer to "/getDefinition", saying who the peer is and
    which room it is in (the room travels only when it is not 1). */
class DefinitionMessage : public OSCMessage
{
public:
    DefinitionMessage (const PeerDefinition& definition, int room);
    DefinitionMessage (const DefinitionMessage&) = default;
    // Movable, so that fromMessage hands its result over without copying the encoded arguments.
    DefinitionMessage (DefinitionMessage&&) = default;
    DefinitionMessage& operator= (const DefinitionMessage&) = default;
    DefinitionMessage& operator= (DefinitionMessage&&) = default;
    ~DefinitionMessage() override = default;

    /** Accepts 1 or 2 arguments, the first a blob of at least 13 bytes; a room
        that is not an int32 reads as 0. */
    static std::optional<DefinitionMessage> fromMessage (const OSCMessage& message);

    PeerDefinition definition;
    int room = 1;
};

} // namespace vq_networking
