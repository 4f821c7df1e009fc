#pragma once

#include "vq_networking/transport/TcpSocketInterface.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>

namespace vq_networking
{

/** The frames waiting to be written to one stream, each its 4-byte big-endian
    payload length and its payload, and how far the writing has got. It only
    lays out bytes and counts what was taken, so it works the same whatever
    carries them.

    The header lives in the frame and the payload stays the sender's block, so
    nothing is allocated or copied on the way out, and the rest of the front
    frame and whole frames after it can leave in one gathering write. Each
    frame carries a Tag of the caller's own (its callback and times, say). */
template <typename Tag>
class FrameWriter
{
public:
    struct Frame
    {
        char header[4] = {};
        juce::MemoryBlock payload;
        std::size_t size = 0; // header and payload
        std::size_t written = 0;
        Tag tag{};
    };

    /** Queues a frame; the payload block is taken over and the caller's left empty. */
    void add (juce::MemoryBlock&& payload, Tag tag)
    {
        Frame frame;
        const auto payloadSize = payload.getSize();
        frame.header[0] = (char)(payloadSize >> 24);
        frame.header[1] = (char)(payloadSize >> 16);
        frame.header[2] = (char)(payloadSize >> 8);
        frame.header[3] = (char)payloadSize;
        frame.size = payloadSize + 4;
        frame.payload.swapWith (payload);
        frame.tag = std::move (tag);
        frames.push_back (std::move (frame));
    }

    bool isEmpty() const noexcept { return frames.empty(); }
    std::size_t getNumFrames() const noexcept { return frames.size(); }
    Frame& front() noexcept { return frames.front(); }

    /** Describes what is left to write, from the front, as pieces: the rest of
        the front frame and whole frames after it, at most maxFrames of them,
        and never more bytes than an int can count. Calls onFrameIncluded
        (Frame&) for each frame that has a piece. Returns the number of pieces;
        pieces must have room for 2 * maxFrames. */
    template <typename Callback>
    int gather (TcpSocketInterface::Piece* pieces, std::size_t maxFrames, Callback&& onFrameIncluded)
    {
        int count = 0;
        std::size_t asked = 0, included = 0;

        for (auto& frame : frames)
        {
            if (included == maxFrames || asked >= (std::size_t)std::numeric_limits<int>::max())
                break;

            onFrameIncluded (frame);

            if (frame.written < 4)
                pieces[count++] = {frame.header + frame.written, (int)(4 - frame.written)};

            const auto payloadDone = frame.written > 4 ? frame.written - 4 : (std::size_t)0;
            const auto payloadLeft = frame.payload.getSize() - payloadDone;

            if (payloadLeft > 0)
                pieces[count++] = {static_cast<const char*> (frame.payload.getData()) + payloadDone,
                                   (int)juce::jmin (payloadLeft, (std::size_t)std::numeric_limits<int>::max())};

            asked += frame.size - frame.written;
            ++included;
        }

        return count;
    }

    /** Hands bytes taken by a write to the frames in order. Returns how many
        frames at the front are now complete; popFront takes them. */
    std::size_t noteWritten (std::size_t numBytes) noexcept
    {
        std::size_t completed = 0;

        for (auto& frame : frames)
        {
            if (numBytes == 0)
                break;

            const auto taken = juce::jmin (numBytes, frame.size - frame.written);
            frame.written += taken;
            numBytes -= taken;

            if (frame.written < frame.size)
                break;

            ++completed;
        }

        return completed;
    }

    /** How many frames at the front have been taken whole but not popped yet
        (a writer that left their bookkeeping to someone else). */
    std::size_t getNumWrittenFrames() const noexcept
    {
        std::size_t count = 0;

        for (auto& frame : frames)
        {
            if (frame.written < frame.size)
                break;

            ++count;
        }

        return count;
    }

    /** Takes the front frame out, to finish its bookkeeping. */
    Frame popFront()
    {
        auto frame = std::move (frames.front());
        frames.pop_front();
        return frame;
    }

    /** Every frame still waiting, front first, for failing them together. */
    std::deque<Frame>& getFrames() noexcept { return frames; }

    void clear() { frames.clear(); }

private:
    std::deque<Frame> frames;
};

} // namespace vq_networking
