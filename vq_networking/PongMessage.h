#pragma once

#include "vq_networking/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** "/pong": the answer to "/ping". */
class PongMessage : public OSCMessage
{
public:
    PongMessage();
    PongMessage (const PongMessage&) = default;
    ~PongMessage() override = default;

    /** Any arguments are accepted and ignored. */
    static std::optional<PongMessage> fromMessage (const OSCMessage& message);
};

} // namespace vq_networking
