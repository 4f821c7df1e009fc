/*
 * Checks the wire format from both sides: the bytes encodeFrame() writes, and the frames
 * FrameParser finds in clean, split and damaged input. A frame is the two bytes B5 1C, a four-byte
 * length with the high byte first, a type byte and the payload. The helpers build such bytes, and
 * Collected gathers what the parser delivers. The hello's JSON is checked as well, because the
 * parser looks at it when it recovers from a header whose frame never completes.
 */
#include "vq_usblink/link/FrameParser.h"
#include "vq_usblink/link/Link.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vq_usblink;

namespace
{
std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return {data, data + block.getSize()};
}

// The result may be longer than one frame, since encodeFrame() appends the padding where it is
// needed.
std::vector<uint8_t> frameBytes (FrameType type, const std::vector<uint8_t>& payload)
{
    return bytesOf (encodeFrame (type, payload.data(), payload.size()));
}

std::vector<uint8_t> frameBytes (FrameType type, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return bytesOf (encodeFrame (type, utf8.data(), utf8.size()));
}

void append (std::vector<uint8_t>& to, const std::vector<uint8_t>& more)
{
    to.insert (to.end(), more.begin(), more.end());
}

// Feeds bytes to a parser of its own and keeps the delivered frames in order. The callback holds
// this, so it must not be copied or moved.
struct Collected
{
    std::vector<Frame> frames;
    FrameParser parser{[this] (const Frame& f) { frames.push_back (f); }};

    void feed (const std::vector<uint8_t>& bytes) { parser.feed (bytes.data(), bytes.size()); }

    juce::String text (size_t index) const
    {
        // at() throws on a missing frame, so a wrong index fails the test instead of reading past
        // the end.
        const auto& p = frames.at (index).payload;
        return juce::String::fromUTF8 (static_cast<const char*> (p.getData()), (int)p.getSize());
    }
};

// The smallest frame there is: length 1 covers just the type byte, here 7F for padding.
const std::vector<uint8_t> paddingFrame{0xB5, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x7F};
} // namespace

TEST (LinkFrames, EncodesTheLayoutAndPadsFramesThatEndOnA64ByteBoundary)
{
    struct Row
    {
        size_t payload;
        size_t wireSize;
        bool padded;
    };

    // A frame takes 7 bytes plus its payload. With 57 bytes that makes 64, so a 7-byte padding
    // frame follows and 71 go out; 121 makes 128 and goes out as 135. The neighbours 56 and 58
    // give 63 and 65 and stay as they are.
    const Row rows[] = {{0, 7, false},  {8, 15, false},  {56, 63, false},
                        {57, 71, true}, {58, 65, false}, {121, 135, true}};

    for (const auto& row : rows)
    {
        std::vector<uint8_t> payload (row.payload);

        // Changing values let the comparison below notice bytes that are moved or lost.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = (uint8_t)(i * 7);

        const auto wire = frameBytes (FrameType::data, payload);
        ASSERT_EQ (wire.size(), row.wireSize) << row.payload;

        // The length counts the type byte too: a payload of 57 is written as 58.
        const auto length = (uint32_t)row.payload + 1;
        const std::vector<uint8_t> header{
            0xB5, 0x1C, (uint8_t)(length >> 24), (uint8_t)(length >> 16), (uint8_t)(length >> 8), (uint8_t)length, 4};
        EXPECT_TRUE (std::equal (header.begin(), header.end(), wire.begin())) << row.payload;
        EXPECT_TRUE (std::equal (payload.begin(), payload.end(), wire.begin() + 7)) << row.payload;

        if (row.padded)
        {
            EXPECT_TRUE (std::equal (paddingFrame.begin(), paddingFrame.end(), wire.end() - 7)) << row.payload;
        }
    }
}

TEST (LinkFrames, WritesTheHelloTextExactly)
{
    const Link::Identity identity{"Studio \"A\"", "macOS", "VANTORQUELL", "0.8.3"};
    // Compared as text, so the order of the fields, the spaces and the escaped quotes all matter.
    EXPECT_EQ (identity.toJson (false), "{\"name\": \"Studio \\\"A\\\"\", \"platform\": \"macOS\", \"app\": "
                                        "\"VANTORQUELL\", \"appVersion\": \"0.8.3\", \"protocol\": 1}");
    EXPECT_EQ (identity.toJson (true), "{\"name\": \"Studio \\\"A\\\"\", \"platform\": \"macOS\", \"app\": "
                                       "\"VANTORQUELL\", \"appVersion\": \"0.8.3\", \"protocol\": 1, \"reply\": true}");

    // The literal is split because a hex escape takes in every hex digit that follows, and the c
    // of "che" is one.
    const Link::Identity accented{juce::String::fromUTF8 ("K\xc3\xbc"
                                                          "che"),
                                  "macOS", "VANTORQUELL", "0.8.3"};
    // Parsed back rather than compared as text, so it does not matter how the accented letter is
    // written in the JSON.
    const auto parsed = juce::JSON::parse (accented.toJson (false));
    EXPECT_EQ (parsed["name"].toString(), accented.name);
}

TEST (LinkFrames, ParsesFramesThroughNoiseSplitsAndFalseStarts)
{
    struct Row
    {
        const char* name;
        std::vector<std::vector<uint8_t>> reads;
        std::vector<std::pair<FrameType, size_t>> expected;
    };

    const auto data3 = frameBytes (FrameType::data, std::vector<uint8_t>{1, 2, 3});
    const auto empty = frameBytes (FrameType::data, std::vector<uint8_t>{});
    const auto padded = frameBytes (FrameType::data, std::vector<uint8_t> (57, 9));
    const auto heartbeat = frameBytes (FrameType::heartbeat, std::vector<uint8_t> (8, 1));
    // Holds a B5 without its 1C and ends in another B5. Before a real frame the bytes then read B5
    // B5 1C, so the parser must take the second B5 as a possible start.
    const std::vector<uint8_t> noise{0x00, 0xB5, 0x42, 0x1C, 0xFF, 0xB5};
    // A length of 0 cannot be right, as the type byte alone makes it 1.
    const std::vector<uint8_t> zeroLength{0xB5, 0x1C, 0, 0, 0, 0, 4};
    // The length is 01000002 in hex, one more than the largest payload and its type byte make.
    const std::vector<uint8_t> tooLong{0xB5, 0x1C, 0x01, 0x00, 0x00, 0x02, 4};
    // Padding is known by its type, so it must be dropped even when it carries a payload, here two
    // bytes.
    std::vector<uint8_t> paddingWithPayload{0xB5, 0x1C, 0, 0, 0, 3, 0x7F, 1, 2};

    auto noisy = noise;
    append (noisy, data3);
    append (noisy, noise);
    append (noisy, heartbeat);

    auto falseStarts = zeroLength;
    append (falseStarts, tooLong);
    append (falseStarts, data3);

    auto paddings = paddingFrame;
    append (paddings, paddingWithPayload);
    // This frame brings its own padding after it, so the row has padding on both sides of the one
    // frame to be delivered.
    append (paddings, padded);

    // Cuts the frame between B5 and 1C. The parser has to keep the lone B5 until the next read
    // shows what follows.
    const std::vector<uint8_t> splitFirst (data3.begin(), data3.begin() + 1);
    const std::vector<uint8_t> splitRest (data3.begin() + 1, data3.end());

    std::vector<std::vector<uint8_t>> byteByByte;
    for (auto b : heartbeat)
        byteByByte.push_back ({b});

    const Row rows[] = {
        {"empty data frame", {empty}, {{FrameType::data, 0}}},
        {"noise before and between", {noisy}, {{FrameType::data, 3}, {FrameType::heartbeat, 8}}},
        {"magic split across reads", {noise, splitFirst, splitRest}, {{FrameType::data, 3}}},
        {"length 0 and too long are false starts", {falseStarts}, {{FrameType::data, 3}}},
        {"padding never delivered", {paddings}, {{FrameType::data, 57}}},
        {"one byte a read", byteByByte, {{FrameType::heartbeat, 8}}},
        {"unknown type still parsed",
         {frameBytes ((FrameType)42, std::vector<uint8_t>{5}), data3},
         {{(FrameType)42, 1}, {FrameType::data, 3}}},
    };

    for (const auto& row : rows)
    {
        // A fresh parser for each row, so no bytes left over from one row reach the next.
        Collected collected;

        for (const auto& read : row.reads)
            collected.feed (read);

        ASSERT_EQ (collected.frames.size(), row.expected.size()) << row.name;

        for (size_t i = 0; i < row.expected.size(); ++i)
        {
            EXPECT_EQ (collected.frames[i].type, row.expected[i].first) << row.name;
            EXPECT_EQ (collected.frames[i].payload.getSize(), row.expected[i].second) << row.name;
        }
    }
}

TEST (LinkFrames, AcceptsTheLargestPayloadOnceComplete)
{
    std::vector<uint8_t> payload (frameLimits::maxPayload, 0x5A);
    payload.back() = 0x11;
    const auto wire = frameBytes (FrameType::data, payload);
    // The largest payload plus the type byte gives the length 01000001 in hex; its first and last
    // bytes are checked here.
    ASSERT_EQ (wire[2], 0x01);
    ASSERT_EQ (wire[5], 0x01);

    Collected collected;
    const size_t half = wire.size() / 2;
    collected.parser.feed (wire.data(), half);
    // Half a frame must deliver nothing, not even the part of the payload that has arrived.
    EXPECT_TRUE (collected.frames.empty());
    collected.parser.feed (wire.data() + half, wire.size() - half);
    ASSERT_EQ (collected.frames.size(), 1u);
    EXPECT_EQ (collected.frames[0].payload.getSize(), frameLimits::maxPayload);
    // The last byte differs from the filling, so a payload with a wrong end is noticed.
    EXPECT_EQ (static_cast<const uint8_t*> (collected.frames[0].payload.getData())[frameLimits::maxPayload - 1], 0x11);
}

TEST (LinkFrames, TakesACompleteHelloAfterAStuckHeaderButNotOneWithoutProtocol)
{
    // A header that claims a megabyte which never comes, as when the phone
    // app restarted in the middle of a frame.
    const std::vector<uint8_t> stuck{0xB5, 0x1C, 0x00, 0x10, 0x00, 0x00, 4, 1, 2, 3};
    const auto noProtocol = frameBytes (FrameType::hello, juce::String ("{\"name\": \"old\"}"));
    const auto hello = frameBytes (FrameType::hello, Link::Identity{"phone", "iOS", "Padwright", "2.1"}.toJson (false));
    const auto after = frameBytes (FrameType::data, std::vector<uint8_t>{7, 7});

    {
        Collected collected;
        collected.feed (stuck);
        // This hello is complete but has no protocol field, so it still counts as payload of the
        // stuck frame.
        collected.feed (noProtocol);
        EXPECT_TRUE (collected.frames.empty());
        // This one has the field, so the parser gives up the stuck frame and everything buffered
        // before the hello, the older hello included. Only this hello and the frame after it come
        // out.
        collected.feed (hello);
        collected.feed (after);

        ASSERT_EQ (collected.frames.size(), 2u);
        EXPECT_EQ (collected.frames[0].type, FrameType::hello);
        EXPECT_TRUE (collected.text (0).contains ("\"phone\""));
        EXPECT_EQ (collected.frames[1].type, FrameType::data);
        // Nothing of the given-up frame may stay behind in the buffer.
        EXPECT_EQ (collected.parser.getNumBufferedBytes(), 0u);
    }

    {
        Collected collected;
        collected.feed (stuck);
        collected.feed (noProtocol);
        // A whole data frame does not end the wait either: with no valid hello, the parser goes on
        // counting towards the claimed megabyte.
        collected.feed (after);
        EXPECT_TRUE (collected.frames.empty());
    }
}
