#pragma once

#include "vq_networking/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** "/ping": asks a peer for a "/pong", so that others (phone apps) can tell whether it is alive. */
class PingMessage : public OSCMessage
{
public:
    PingMessage();
    PingMessage (const PingMessage&) = default;
    ~PingMessage() override = default;

    /** Any arguments are accepted and ignored. */
    static std::optional<PingMessage> fromMessage (const OSCMessage& message);
};

} // namespace vq_networking
