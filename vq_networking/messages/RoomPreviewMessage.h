#pragma once

#include "vq_networking/messages/OSCMessage.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace vq_networking
{

/** "/room-preview": one room's preview (a ValueTree in JUCE's binary form)
    with its digest, sent in answer to "/room-preview-request". An empty
    content means the asker's copy is still current. */
class RoomPreviewMessage : public OSCMessage
{
public:
    RoomPreviewMessage (const juce::Uuid& uuid, int room, juce::uint64 digest, juce::MemoryBlock content);
    RoomPreviewMessage (const RoomPreviewMessage&) = default;
    // Movable, so that fromMessage hands its result over without copying the encoded arguments.
    RoomPreviewMessage (RoomPreviewMessage&&) = default;
    RoomPreviewMessage& operator= (const RoomPreviewMessage&) = default;
    RoomPreviewMessage& operator= (RoomPreviewMessage&&) = default;
    ~RoomPreviewMessage() override = default;

    /** Needs a 16-byte blob, an int32, an 8-byte blob and a blob of any size. */
    static std::optional<RoomPreviewMessage> fromMessage (const OSCMessage& message);

    /** The content as a tree; invalid when it is empty or refused. The content
        comes from another peer, so it is read with limits, never trusted. */
    juce::ValueTree getContentTree() const;

    juce::Uuid uuid;
    int room = 0;
    juce::uint64 digest = 0;
    juce::MemoryBlock content;
};

} // namespace vq_networking
