/*
 * Builds the bytes of one frame: magic, a big-endian length that counts the type byte and the
 * payload, the type, then the payload. The block is allocated with room for a second header, as a
 * padding frame is nothing more, and cut to the written size at the end.
 */
#include "vq_usblink/link/Frame.h"

namespace vq_usblink
{

juce::MemoryBlock encodeFrame (FrameType type, const void* payload, size_t size)
{
    juce::MemoryBlock block (size + 2 * frameLimits::headerSize, false);
    auto* out = static_cast<uint8_t*> (block.getData());
    const auto length = (uint32_t)(size + 1);

    out[0] = frameLimits::magic0;
    out[1] = frameLimits::magic1;
    out[2] = (uint8_t)(length >> 24);
    out[3] = (uint8_t)(length >> 16);
    out[4] = (uint8_t)(length >> 8);
    out[5] = (uint8_t)length;
    out[6] = (uint8_t)type;

    if (size > 0)
        std::memcpy (out + frameLimits::headerSize, payload, size);

    auto written = size + frameLimits::headerSize;

    // A payload of 57 bytes makes 64 in all, so the 7 bytes of padding bring the transfer to 71.
    // Its length field is 1: a type byte and no payload.
    if (written % 64 == 0)
    {
        const uint8_t paddingFrame[] = {frameLimits::magic0,        frameLimits::magic1, 0, 0, 0, 1,
                                        (uint8_t)FrameType::padding};
        std::memcpy (out + written, paddingFrame, sizeof (paddingFrame));
        written += sizeof (paddingFrame);
    }

    block.setSize (written);
    return block;
}

} // namespace vq_usblink
