#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** The older "/announce" form (UUID and UDP port only) that some peers still
    send; its sender counts as being in room 1 without a TCP port. */
class AnnounceMessageV1 : public OSCMessage
{
public:
    AnnounceMessageV1 (const juce::Uuid& uuid, int udpPort);
    AnnounceMessageV1 (const AnnounceMessageV1&) = default;
    ~AnnounceMessageV1() override = default;

    /** Accepts exactly 2 arguments; a port that is not an int32 reads as 0. */
    static std::optional<AnnounceMessageV1> fromMessage (const OSCMessage& message);

    juce::Uuid uuid;
    int udpPort = 0;
};

} // namespace vq_networking
