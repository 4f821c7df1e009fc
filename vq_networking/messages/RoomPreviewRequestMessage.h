#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <optional>

namespace vq_networking
{

/** "/room-preview-request": asks one occupant of another room for that room's
    preview, to be sent back to the asker's TCP port. The digest of the
    preview the asker already holds lets the occupant skip an unchanged one. */
class RoomPreviewRequestMessage : public OSCMessage
{
public:
    RoomPreviewRequestMessage (const juce::Uuid& uuid, int tcpPort, juce::uint64 knownDigest);
    RoomPreviewRequestMessage (const RoomPreviewRequestMessage&) = default;
    // Movable, so that fromMessage hands its result over without copying the encoded arguments.
    RoomPreviewRequestMessage (RoomPreviewRequestMessage&&) = default;
    RoomPreviewRequestMessage& operator= (const RoomPreviewRequestMessage&) = default;
    RoomPreviewRequestMessage& operator= (RoomPreviewRequestMessage&&) = default;
    ~RoomPreviewRequestMessage() override = default;

    /** Needs a 16-byte blob, an int32 and an 8-byte blob. */
    static std::optional<RoomPreviewRequestMessage> fromMessage (const OSCMessage& message);

    juce::Uuid uuid;
    int tcpPort = 0;
    juce::uint64 knownDigest = 0;
};

} // namespace vq_networking
