/*
 * Plays the phone against a link under test. A socketpair joins the two: the test builds its link
 * on linkSide, while send() and next() work on phoneSide. Incoming bytes go through a FrameParser
 * into a queue, from which next() takes the frames.
 */
#pragma once

#include "vq_usblink/link/FrameParser.h"
#include "vq_usblink/link/Link.h"
#include "vq_usblink/stream/FdStream.h"

#include <sys/socket.h>

namespace vq_test
{

/** The phone's end of a link over a socketpair: writes frames and reads the
    link's frames back in order, waiting with generous bounds. */
class FakePhone
{
public:
    FakePhone()
    {
        int fds[2];
        ::socketpair (AF_UNIX, SOCK_STREAM, 0, fds);
        linkSide = std::make_shared<vq_usblink::FdStream> (fds[0]);
        phoneSide = std::make_shared<vq_usblink::FdStream> (fds[1]);
    }

    std::shared_ptr<vq_usblink::ByteStream> linkSide;
    std::shared_ptr<vq_usblink::FdStream> phoneSide;

    void send (vq_usblink::FrameType type, const void* payload, size_t size)
    {
        const auto frame = vq_usblink::encodeFrame (type, payload, size);
        phoneSide->writeAll (frame.getData(), (int)frame.getSize());
    }

    void send (vq_usblink::FrameType type, const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        // The size is in UTF-8 bytes, not characters: "é" counts as two.
        send (type, utf8.data(), utf8.size());
    }

    // Adds no header, so a test can send noise, broken frames or parts of frames.
    void sendRaw (const std::vector<uint8_t>& bytes) { phoneSide->writeAll (bytes.data(), (int)bytes.size()); }

    /** The next frame of the link, skipping heartbeats unless asked for them. */
    std::optional<vq_usblink::Frame> next (bool skipHeartbeats = true, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            while (!frames.empty())
            {
                auto frame = frames.front();
                frames.pop_front();

                if (!(skipHeartbeats && frame.type == vq_usblink::FrameType::heartbeat))
                    return frame;
            }

            const auto left = (int)(end - juce::Time::getMillisecondCounterHiRes());

            if (left <= 0)
                return std::nullopt;

            char buffer[65536];
            // Each read waits 100 ms at most, and less when the deadline is nearer.
            const auto count = phoneSide->read (buffer, sizeof (buffer), juce::jmin (left, 100));

            if (count < 0)
                return std::nullopt;

            if (count > 0)
            {
                // Counts raw bytes, so headers, padding and skipped heartbeats are included.
                received += (size_t)count;
                parser.feed (buffer, (size_t)count);
            }
        }
    }

    /** True when the link's end of the stream closes within the time. */
    bool waitForEnd (int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            char buffer[4096];

            if (phoneSide->read (buffer, sizeof (buffer), 50) < 0)
                return true;
        }

        return false;
    }

    size_t received = 0;

private:
    std::deque<vq_usblink::Frame> frames;
    // The callback holds this, so a FakePhone must not be copied or moved.
    vq_usblink::FrameParser parser{[this] (const vq_usblink::Frame& f) { frames.push_back (f); }};
};

inline juce::String textOf (const juce::MemoryBlock& block)
{
    // The block has no closing zero, so its size sets where the text ends.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int)block.getSize());
}

} // namespace vq_test
