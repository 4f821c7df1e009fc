#pragma once

#include "vq_usblink/link/Frame.h"

#include <functional>

namespace vq_usblink
{

/** Cuts a received byte stream into frames. Bytes that start no frame are
    skipped, so a reader finds its way back after noise; while a frame whose
    header claimed more bytes than come is still incomplete, a complete hello
    further on is taken, so a peer that restarted mid-frame is heard again.
    Used by one thread at a time (the link's reader). */
class FrameParser
{
public:
    using Handler = std::function<void (const Frame&)>;

    explicit FrameParser (Handler handlerToUse);

    /** Takes newly read bytes and calls the handler once per complete frame, in order. */
    void feed (const void* bytes, size_t count);

    /** Bytes kept for a frame still incomplete. */
    size_t getNumBufferedBytes() const noexcept { return fill; }

private:
    bool findHello (size_t head, size_t& helloAt);

    Handler handler;
    juce::MemoryBlock buffer;
    size_t fill = 0;
    size_t scanPosition = 0;
};

} // namespace vq_usblink
