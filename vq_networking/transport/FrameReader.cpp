/*
 * Keeps the state between the bytes of a frame, shared by feed and the direct-read path. While
 * headerBytes is below headerSize the header is still arriving; after that payloadBytes is the
 * position in the payload block. startPayload leads from the first state to the second, and
 * takeFrame leads back.
 */
#include "vq_networking/transport/FrameReader.h"

namespace vq_networking
{

bool FrameReader::startPayload()
{
    // Read as unsigned, as a char of 0x80 or more could sign-extend over the higher bytes. The
    // bytes 0, 0, 1, 2 announce 258.
    const auto* b = reinterpret_cast<const std::uint8_t*> (header);
    announcedSize =
        ((std::uint32_t)b[0] << 24) | ((std::uint32_t)b[1] << 16) | ((std::uint32_t)b[2] << 8) | (std::uint32_t)b[3];

    if (announcedSize > maxFrameSize)
        return false;

    // The block handed over, sized from the header, not cleared, as every
    // byte of it is about to be read.
    payload.reset();

    if (pool != nullptr)
        payload = pool->take (announcedSize);
    else
        payload.setSize (announcedSize, false);

    payloadBytes = 0;
    return true;
}

char* FrameReader::getPayloadSpace() noexcept
{
    if (headerBytes < headerSize)
        return nullptr;

    return static_cast<char*> (payload.getData()) + payloadBytes;
}

std::size_t FrameReader::getPayloadSpaceSize() const noexcept
{
    return headerBytes < headerSize ? 0 : payload.getSize() - payloadBytes;
}

bool FrameReader::payloadWritten (std::size_t numBytes) noexcept
{
    jassert (numBytes <= getPayloadSpaceSize());
    payloadBytes += numBytes;
    return numBytes > 0 && headerBytes == headerSize && payloadBytes == payload.getSize();
}

juce::MemoryBlock FrameReader::takeFrame() noexcept
{
    juce::MemoryBlock frame;
    // Swapping hands the block over without a copy and leaves payload empty.
    frame.swapWith (payload);
    headerBytes = 0;
    payloadBytes = 0;
    return frame;
}

std::size_t FrameReader::getUnfinishedBytes() const noexcept
{
    return headerBytes < headerSize ? headerBytes : headerSize + payloadBytes;
}

} // namespace vq_networking
