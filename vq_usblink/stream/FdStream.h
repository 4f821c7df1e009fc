#pragma once

#include "vq_usblink/stream/ByteStream.h"

#include <atomic>

namespace vq_usblink
{

/** A byte stream over a plain descriptor, socket or not, which it owns and
    closes when destroyed. */
class FdStream : public ByteStream
{
public:
    /** Takes the descriptor over; tells by itself whether it is a socket. */
    explicit FdStream (int descriptor);
    ~FdStream() override;

    int read (void* buffer, int maxBytes, int timeoutMs) override;
    bool writeAll (const void* bytes, int count) override;

    /** Marks the stream closed; a socket is also shut down both ways, which
        wakes a blocked reader. */
    void close() override;

    bool isSocketDescriptor() const noexcept { return isSocket; }

private:
    const int descriptor;
    const bool isSocket;
    std::atomic<bool> closed{false};
};

} // namespace vq_usblink
