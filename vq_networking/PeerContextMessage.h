#pragma once

#include "vq_networking/OSCMessage.h"
#include "vq_networking/PeerContext.h"

#include <optional>

namespace vq_networking
{

/** "/peerContext": where a peer runs (computer, host, track); sent after
    "/definition" and again whenever the track's name or colour changes. */
class PeerContextMessage : public OSCMessage
{
public:
    explicit PeerContextMessage (const PeerContext& context);
    PeerContextMessage (const PeerContextMessage&) = default;
    ~PeerContextMessage() override = default;

    /** Accepts exactly one non-empty blob; whatever it lacks at its end reads
        as absent or 0. */
    static std::optional<PeerContextMessage> fromMessage (const OSCMessage& message);

    PeerContext context;
};

} // namespace vq_networking
