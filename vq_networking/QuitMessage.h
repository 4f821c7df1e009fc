#pragma once

#include "vq_networking/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** "/quit": sent to known peers when this peer leaves the network or changes room, so they drop it at once instead of waiting for its announces to stop. */
class QuitMessage : public OSCMessage
{
public:
    QuitMessage();
    QuitMessage (const QuitMessage&) = default;
    ~QuitMessage() override = default;

    /** Any arguments are accepted and ignored. */
    static std::optional<QuitMessage> fromMessage (const OSCMessage& message);
};

} // namespace vq_networking
