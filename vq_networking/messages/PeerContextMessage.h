#pragma once

#include "vq_networking/messages/OSCMessage.h"
#include "vq_networking/messages/PeerContext.h"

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
    // Movable, so that fromMessage hands its result over without copying the encoded arguments.
    PeerContextMessage (PeerContextMessage&&) = default;
    PeerContextMessage& operator= (const PeerContextMessage&) = default;
    PeerContextMessage& operator= (PeerContextMessage&&) = default;
    ~PeerContextMessage() override = default;

    /** Accepts exactly one non-empty blob; whatever it lacks at its end reads
        as absent or 0. */
    static std::optional<PeerContextMessage> fromMessage (const OSCMessage& message);

    PeerContext context;
};

} // namespace vq_networking
