/*
 * Queues payloads in FrameWriter and plays the part of a stream that accepts only a limited number
 * of bytes per write. Each round gathers pieces from the front of the queue, copies what the
 * stream would take, reports that amount back and pops the frames it completed. The collected
 * bytes are then compared with a stream laid out by hand, and the popped tags with the order of
 * adding.
 */
#include "vq_networking/transport/FrameWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vq_networking;

namespace
{
std::vector<std::string> samplePayloads()
{
    std::string large (70000, 'x');

    for (size_t i = 0; i < large.size(); ++i)
        large[i] = (char)(i * 13);

    return {"", "abc", large, "z"};
}

std::string expectedStream (const std::vector<std::string>& payloads)
{
    std::string stream;

    for (auto& payload : payloads)
    {
        const auto n = (std::uint32_t)payload.size();
        // The length goes highest byte first. Appending a list of characters keeps its zero bytes,
        // where a C string would stop at the first.
        stream += {(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
        stream += payload;
    }

    return stream;
}

struct WriteCase
{
    size_t takenPerWrite; // what the stream accepts each time
    size_t maxFrames;
};

std::ostream& operator<< (std::ostream& os, const WriteCase& c)
{
    return os << c.takenPerWrite << " per write, " << c.maxFrames << " frames";
}

class FrameWriterWrites : public testing::TestWithParam<WriteCase>
{
};

// However little each write takes, the bytes are the frames in order and
// each frame completes once, with its own tag.
TEST_P (FrameWriterWrites, LaysOutEveryFrameOnceInOrder)
{
    const auto payloads = samplePayloads();
    FrameWriter<int> writer;

    for (size_t i = 0; i < payloads.size(); ++i)
    {
        juce::MemoryBlock block (payloads[i].data(), payloads[i].size());
        writer.add (std::move (block), (int)i);
        // An emptied block shows that the writer took over the memory.
        EXPECT_TRUE (block.isEmpty());
    }

    std::string written;
    std::vector<int> completedTags;
    // A frame needs up to two pieces, one for its header and one for its payload.
    std::vector<TcpSocketInterface::Piece> pieces (2 * GetParam().maxFrames);

    while (!writer.isEmpty())
    {
        size_t included = 0;
        const auto count = writer.gather (pieces.data(), GetParam().maxFrames, [&] (auto&) { ++included; });
        ASSERT_LE (included, GetParam().maxFrames);
        ASSERT_GT (count, 0);

        // The stream takes at most so many bytes, from the front of the pieces.
        auto room = GetParam().takenPerWrite;
        size_t taken = 0;

        // With 5 bytes per write and one frame at a time, the first write takes the 4 header bytes
        // of the empty frame, the second the next header and "a", and the third "bc", which
        // completes that frame.
        for (int i = 0; i < count && room > 0; ++i)
        {
            const auto part = std::min (room, (size_t)pieces[(size_t)i].size);
            written.append (static_cast<const char*> (pieces[(size_t)i].data), part);
            room -= part;
            taken += part;
        }

        // A single write can complete several frames or none, so the count decides how many to
        // pop. Popping from the front gives the tags in the order the frames were added.
        for (auto completed = writer.noteWritten (taken); completed > 0; --completed)
            completedTags.push_back (writer.popFront().tag);
    }

    EXPECT_EQ (written, expectedStream (payloads));
    EXPECT_EQ (completedTags, (std::vector<int>{0, 1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P (Writes, FrameWriterWrites,
                          testing::Values (WriteCase{1, 32}, WriteCase{3, 32}, WriteCase{5, 1}, WriteCase{4096, 2},
                                           WriteCase{1 << 20, 1}, WriteCase{1 << 20, 32}));
} // namespace
