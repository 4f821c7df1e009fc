#include "vq_usblink/stream/FdStream.h"

#include "vq_usblink/stream/DescriptorIo.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq_usblink
{

namespace
{
    bool describesSocket (int fd)
    {
        struct stat status
        {
        };
        return fd >= 0 && ::fstat (fd, &status) == 0 && S_ISSOCK (status.st_mode);
    }
} // namespace

FdStream::FdStream (int descriptorToUse)
    : descriptor (descriptorToUse)
    , isSocket (describesSocket (descriptorToUse))
{
}

FdStream::~FdStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

int FdStream::read (void* buffer, int maxBytes, int timeoutMs)
{
    if (closed.load() || descriptor < 0)
        return -1;

    // Pipes wait with the time-out too: a reader blocked for good in a plain
    // read would keep its link's thread, and the link's owner joins it.
    const auto ready = descriptorIo::waitReadable (descriptor, timeoutMs);

    if (ready <= 0)
        return ready;

    const auto count = descriptorIo::receive (descriptor, buffer, maxBytes, isSocket);

    if (count > 0 && closed.load())
        return -1;

    return count;
}

bool FdStream::writeAll (const void* bytes, int count)
{
    if (count <= 0)
        return true;

    if (descriptor < 0)
        return false;

    return descriptorIo::writeAll (descriptor, bytes, count, isSocket, closed);
}

void FdStream::close()
{
    closed.store (true);

    if (isSocket && descriptor >= 0)
        ::shutdown (descriptor, SHUT_RDWR);
}

} // namespace vq_usblink
