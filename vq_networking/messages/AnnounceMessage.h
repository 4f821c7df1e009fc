#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** "/announce": a peer telling the network where it can be reached. The room
    travels only when it is not 1, which keeps room-1 announces readable by
    peers that know nothing of rooms. */
class AnnounceMessage : public OSCMessage
{
public:
    AnnounceMessage (const juce::Uuid& uuid, int udpPort, int tcpPort, int room);
    AnnounceMessage (const AnnounceMessage&) = default;
    // Movable, so that fromMessage hands its result over without copying the encoded arguments.
    AnnounceMessage (AnnounceMessage&&) = default;
    AnnounceMessage& operator= (const AnnounceMessage&) = default;
    AnnounceMessage& operator= (AnnounceMessage&&) = default;
    ~AnnounceMessage() override = default;

    /** Accepts 3 or 4 arguments; a port or room that is not an int32 reads as 0. */
    static std::optional<AnnounceMessage> fromMessage (const OSCMessage& message);

    juce::Uuid uuid;
    int udpPort = 0;
    int tcpPort = 0;
    int room = 1;
};

} // namespace vq_networking
