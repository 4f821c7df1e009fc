#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vq_usblink
{

/** The one-byte type of a frame on a link. */
enum class FrameType : uint8_t
{
    hello = 1,
    heartbeat = 2,
    heartbeatReply = 3,
    data = 4,
    echo = 5,
    echoReply = 6,
    padding = 127
};

/** One received frame, as handed to the link's frame handler. */
struct Frame
{
    FrameType type = FrameType::padding;
    juce::MemoryBlock payload;
};

namespace frameLimits
{
    /** The two bytes that start every frame. */
    constexpr uint8_t magic0 = 0xB5;
    constexpr uint8_t magic1 = 0x1C;

    /** Magic, length and type. */
    constexpr size_t headerSize = 7;

    /** The largest payload a link sends. */
    constexpr size_t maxPayload = 16u * 1024u * 1024u;

    /** The largest length field a receiver accepts: the type byte and the largest payload. */
    constexpr uint32_t maxLength = (uint32_t)maxPayload + 1;
} // namespace frameLimits

/** The bytes of one frame, followed by a padding frame when the frame's size
    is a multiple of 64: the phone's USB pipes would otherwise see a transfer
    end exactly at a packet boundary and wait for more. */
juce::MemoryBlock encodeFrame (FrameType type, const void* payload, size_t size);

} // namespace vq_usblink
