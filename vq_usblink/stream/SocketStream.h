#pragma once

#include "vq_usblink/stream/ByteStream.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace vq_usblink
{

/** A byte stream over a connected framework TCP socket, which it owns. */
class SocketStream : public ByteStream
{
public:
    explicit SocketStream (std::unique_ptr<juce::StreamingSocket> socket);

    int read (void* buffer, int maxBytes, int timeoutMs) override;
    bool writeAll (const void* bytes, int count) override;

    /** The first call shuts the socket down both ways, which wakes a blocked reader. */
    void close() override;

    /** The socket's descriptor, -1 when it has none. */
    int getDescriptor() const noexcept { return descriptor; }

private:
    std::unique_ptr<juce::StreamingSocket> socket;
    const int descriptor;
    std::atomic<bool> closed{false};
};

} // namespace vq_usblink
