/*
 * Feeds FrameReader streams of frames, each a 4-byte length followed by that many payload bytes,
 * and compares what the handler receives with what was put in. The helpers build the streams
 * independently of the writer class. Bytes reach the reader in two ways: through feed, which calls
 * the handler for each finished frame, or written straight into the payload space, after which the
 * caller takes the frame itself. Further tests cover the size limit, a handler that stops, and
 * payload blocks reused from a pool.
 */
#include "vq_networking/transport/FrameReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace vq_networking;

namespace
{
// The length goes first, highest byte first: "hello" becomes 0, 0, 0, 5 and then its five letters.
// An empty payload becomes four zero bytes and nothing else.
std::vector<char> frameOf (const std::string& payload)
{
    const auto n = (std::uint32_t)payload.size();
    std::vector<char> bytes (4 + payload.size());
    bytes[0] = (char)(n >> 24);
    bytes[1] = (char)(n >> 16);
    bytes[2] = (char)(n >> 8);
    bytes[3] = (char)n;
    std::copy (payload.begin(), payload.end(), bytes.begin() + 4);
    return bytes;
}

std::vector<std::string> samplePayloads()
{
    // At 70000 bytes (0x11170) the length needs three of its four bytes, and the payload does not
    // fit in even a 65536-byte chunk.
    std::string large (70000, 'x');

    // Neighbouring bytes differ, so bytes that end up in the wrong place show in the comparison; a
    // run of one letter would hide them.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = (char)(i * 7);

    // The empty payloads, at the start and right after the large one, check that a frame can be
    // complete as soon as its header is.
    return {"", "a", "hello", large, "", "end"};
}

std::vector<char> streamOf (const std::vector<std::string>& payloads)
{
    std::vector<char> stream;

    for (auto& payload : payloads)
    {
        const auto frame = frameOf (payload);
        stream.insert (stream.end(), frame.begin(), frame.end());
    }

    return stream;
}

// The size is passed explicitly because the large payload contains zero bytes, where a plain C
// string would end.
std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

struct ChunkCase
{
    size_t chunk;
    bool direct; // the rest of a payload written straight into its block, as the socket does
};

std::ostream& operator<< (std::ostream& os, const ChunkCase& c) { return os << c.chunk << (c.direct ? " direct" : ""); }

class FrameReaderChunks : public testing::TestWithParam<ChunkCase>
{
};

// However the stream is cut, the same frames come out whole and in order.
TEST_P (FrameReaderChunks, DeliversEveryFrameWholeAndInOrder)
{
    const auto payloads = samplePayloads();
    const auto stream = streamOf (payloads);
    FrameReader reader (1 << 20);
    std::vector<std::string> delivered;
    auto onFrame = [&] (juce::MemoryBlock&& frame)
    {
        delivered.push_back (textOf (frame));
        return true;
    };

    // The offset has no step here because one pass can advance it twice, once for the direct part
    // and once for the fed part.
    for (size_t offset = 0; offset < stream.size();)
    {
        auto chunk = std::min (GetParam().chunk, stream.size() - offset);

        // There is payload space only between a complete header and the end of its payload. With
        // chunks of 7, the second chunk ends after the "h" of "hello"; the third writes "ello"
        // directly, and its other 3 bytes, the start of the next header, go through feed.
        if (GetParam().direct && reader.getPayloadSpaceSize() > 0)
        {
            const auto direct = std::min (chunk, reader.getPayloadSpaceSize());
            std::memcpy (reader.getPayloadSpace(), stream.data() + offset, direct);
            offset += direct;
            chunk -= direct;

            // True means the payload is now complete. The frame has to be taken here, before more
            // bytes are fed, since a direct write does not call the handler.
            if (reader.payloadWritten (direct))
                onFrame (reader.takeFrame());
        }

        // The chunk can be down to zero bytes here when the direct write used it up, and feeding
        // nothing must still give ok.
        ASSERT_EQ (reader.feed (stream.data() + offset, chunk, onFrame), FrameReader::Result::ok);
        offset += chunk;
    }

    EXPECT_EQ (delivered, payloads);
    EXPECT_EQ (reader.getUnfinishedBytes(), 0u);
}

// Sizes 1 and 3 cut inside the header, 4 ends exactly after it and 5 goes one byte further. The
// largest size passes the whole stream in one call.
INSTANTIATE_TEST_SUITE_P (Cuts, FrameReaderChunks,
                          testing::Values (ChunkCase{1, false}, ChunkCase{3, false}, ChunkCase{4, false},
                                           ChunkCase{5, false}, ChunkCase{65536, false}, ChunkCase{1 << 20, false},
                                           ChunkCase{1, true}, ChunkCase{7, true}, ChunkCase{65536, true},
                                           ChunkCase{1 << 20, true}));

TEST (FrameReader, CountsTheUnfinishedFrameWithItsHeader)
{
    FrameReader reader (100);
    const auto frame = frameOf ("abcdef");
    auto never = [] (juce::MemoryBlock&&)
    {
        ADD_FAILURE();
        return true;
    };

    // Half a header does not tell the length yet, so there is no payload space to write into.
    reader.feed (frame.data(), 2, never);
    EXPECT_EQ (reader.getUnfinishedBytes(), 2u);
    EXPECT_EQ (reader.getPayloadSpace(), nullptr);

    // Two of these five bytes finish the header and three start the payload. That makes 4 + 3 = 7
    // unfinished bytes, with 3 of the 6 payload bytes still to come.
    reader.feed (frame.data() + 2, 5, never);
    EXPECT_EQ (reader.getUnfinishedBytes(), 7u);
    EXPECT_EQ (reader.getPayloadSpaceSize(), 3u);
}

struct LimitCase
{
    std::uint32_t announced;
    FrameReader::Result result;
};

class FrameReaderLimit : public testing::TestWithParam<LimitCase>
{
};

// The limit itself is allowed: with 10 as the largest size, 10 passes and 11 is refused from the
// header alone, before any payload arrives. The value 0xffffffff would be -1 if the length were
// read as signed, and would then slip under the limit.
TEST_P (FrameReaderLimit, RefusesAHeaderAnnouncingMoreThanTheLargestFrame)
{
    FrameReader reader (10);
    const auto n = GetParam().announced;
    const char header[] = {(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
    EXPECT_EQ (reader.feed (header, 4, [] (juce::MemoryBlock&&) { return true; }), GetParam().result);
    EXPECT_EQ (reader.getAnnouncedSize(), n);
}

INSTANTIATE_TEST_SUITE_P (Sizes, FrameReaderLimit,
                          testing::Values (LimitCase{10, FrameReader::Result::ok},
                                           LimitCase{11, FrameReader::Result::frameTooLarge},
                                           LimitCase{0xffffffffu, FrameReader::Result::frameTooLarge}));

// Both frames arrive in a single call, so the second one is withheld because the handler returned
// false, not because its bytes are missing.
TEST (FrameReader, AHandlerThatStopsLeavesTheRestUnread)
{
    FrameReader reader (100);
    const auto stream = streamOf ({"one", "two"});
    std::vector<std::string> delivered;

    const auto result = reader.feed (stream.data(), stream.size(),
                                     [&] (juce::MemoryBlock&& frame)
                                     {
                                         delivered.push_back (textOf (frame));
                                         return false;
                                     });

    EXPECT_EQ (result, FrameReader::Result::stopped);
    EXPECT_EQ (delivered, std::vector<std::string>{"one"});
}

// A frame of a kept block's size is read into that block; others are not.
TEST (FrameReader, ReadsAFrameIntoAKeptBlockOfItsSize)
{
    PayloadBlockPool pool;
    FrameReader reader (1 << 20, &pool);
    juce::MemoryBlock spare (5000, false);
    // The address is noted before the block moves into the pool. It is how the same storage is
    // recognised later.
    const auto* storage = spare.getData();
    pool.give (std::move (spare));

    std::string large (5000, 'x');

    for (size_t i = 0; i < large.size(); ++i)
        large[i] = (char)(i * 13);

    // The first frame is one byte shorter than the kept block and must leave it in the pool. The
    // second has exactly 5000 bytes and takes it.
    const auto stream = streamOf ({std::string (4999, 'y'), large});
    std::vector<juce::MemoryBlock> delivered;
    reader.feed (stream.data(), stream.size(),
                 [&] (juce::MemoryBlock&& frame)
                 {
                     // Moving keeps the storage the reader filled; a copy would have another
                     // address and break the pointer checks below.
                     delivered.push_back (std::move (frame));
                     return true;
                 });

    ASSERT_EQ (delivered.size(), 2u);
    EXPECT_NE (delivered[0].getData(), storage);
    EXPECT_EQ (delivered[1].getData(), storage);
    EXPECT_EQ (textOf (delivered[1]), large);
    EXPECT_EQ (pool.getBytesHeld(), 0u);
}
} // namespace
