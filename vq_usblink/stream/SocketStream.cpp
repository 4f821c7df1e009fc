/*
 * Reads and writes through the raw descriptor of a socket it owns, using the descriptorIo helpers.
 * Closing only sets a flag and shuts the connection down; the descriptor itself stays open until
 * the stream object goes, so a reader or writer still inside a call keeps a valid one.
 */
#include "vq_usblink/stream/SocketStream.h"

#include "vq_usblink/stream/DescriptorIo.h"

#include <sys/socket.h>

namespace vq_usblink
{

SocketStream::SocketStream (std::unique_ptr<juce::StreamingSocket> socketToUse)
    : socket (std::move (socketToUse))
    , descriptor (socket != nullptr ? socket->getRawSocketHandle() : -1)
{
}

int SocketStream::read (void* buffer, int maxBytes, int timeoutMs)
{
    if (closed.load() || descriptor < 0)
        return -1;

    const auto ready = descriptorIo::waitReadable (descriptor, timeoutMs);

    if (ready <= 0)
        return ready;

    const auto count = descriptorIo::receive (descriptor, buffer, maxBytes, true);

    // Bytes that arrive while the stream is being closed are dropped.
    if (count > 0 && closed.load())
        return -1;

    return count;
}

bool SocketStream::writeAll (const void* bytes, int count)
{
    if (count <= 0)
        return true;

    if (descriptor < 0)
        return false;

    return descriptorIo::writeAll (descriptor, bytes, count, true, closed);
}

void SocketStream::close()
{
    if (!closed.exchange (true) && descriptor >= 0)
        ::shutdown (descriptor, SHUT_RDWR);
}

} // namespace vq_usblink
