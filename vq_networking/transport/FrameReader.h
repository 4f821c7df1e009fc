#pragma once

#include "vq_networking/transport/PayloadBlockPool.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vq_networking
{

/** Cuts a received byte stream into frames: a 4-byte big-endian payload length,
    then the payload. It only ever sees bytes, so it works the same whatever
    carries them.

    Each frame's payload is one block, sized from its header and handed over
    whole: the only allocation of a frame, and none when a pool has a block of
    that size kept. A reader that knows the header is in may read the rest of
    the payload straight into that block (payloadSpace, then payloadWritten),
    which spares copying it; whatever else arrives goes through feed. */
class FrameReader
{
public:
    /** Payload blocks come from the pool when one is given (it must outlive the reader). */
    explicit FrameReader (std::uint32_t maxFrameSizeToAllow, PayloadBlockPool* blockPool = nullptr)
        : maxFrameSize (maxFrameSizeToAllow)
        , pool (blockPool)
    {
    }

    enum class Result
    {
        ok,

        /** A header announced more than the largest frame allowed; what
            follows cannot be framed, so nothing more may be fed. */
        frameTooLarge,

        /** The frame handler asked to stop; the bytes after that frame were not read. */
        stopped
    };

    /** Takes bytes from the stream and calls onFrame (juce::MemoryBlock&&) for
        each frame they complete, in order. onFrame returns false to stop. */
    template <typename FrameHandler>
    Result feed (const void* data, std::size_t size, FrameHandler&& onFrame)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            if (headerBytes < headerSize)
            {
                const auto taken = juce::jmin (size, headerSize - headerBytes);
                std::memcpy (header + headerBytes, bytes, taken);
                headerBytes += taken;
                bytes += taken;
                size -= taken;

                if (headerBytes < headerSize)
                    return Result::ok;

                if (!startPayload())
                    return Result::frameTooLarge;
            }

            const auto taken = juce::jmin (size, payload.getSize() - payloadBytes);

            if (taken > 0)
                std::memcpy (static_cast<char*> (payload.getData()) + payloadBytes, bytes, taken);

            payloadBytes += taken;
            bytes += taken;
            size -= taken;

            if (payloadBytes == payload.getSize() && !onFrame (takeFrame()))
                return Result::stopped;
        }

        return Result::ok;
    }

    /** Where the rest of the unfinished frame's payload may be written
        directly; null (and a size of 0) until its header is in. */
    char* getPayloadSpace() noexcept;
    std::size_t getPayloadSpaceSize() const noexcept;

    /** Counts bytes written into the payload space; true when they complete
        the frame, which takeFrame then hands over. */
    bool payloadWritten (std::size_t numBytes) noexcept;

    /** The completed frame's payload; the reader then waits for the next header. */
    juce::MemoryBlock takeFrame() noexcept;

    /** Bytes of the unfinished frame read so far, its header included. */
    std::size_t getUnfinishedBytes() const noexcept;

    /** The size the latest header announced (for reporting a refused one). */
    std::uint32_t getAnnouncedSize() const noexcept { return announcedSize; }

    static constexpr std::size_t headerSize = 4;

private:
    bool startPayload();

    const std::uint32_t maxFrameSize;
    PayloadBlockPool* const pool;
    char header[headerSize] = {};
    std::size_t headerBytes = 0;
    std::uint32_t announcedSize = 0;
    juce::MemoryBlock payload;
    std::size_t payloadBytes = 0;
};

} // namespace vq_networking
