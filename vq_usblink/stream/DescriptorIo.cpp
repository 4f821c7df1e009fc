/*
 * Wraps poll, read and write on a raw descriptor so that callers get plain results: interrupted
 * calls are hidden, and both end of stream and failure come back as -1 or false. A reader calls
 * waitReadable first and receive only when that gives 1. writeAll loops over partial writes, using
 * ScopedSigpipeBlock for descriptors that are not sockets.
 */
#include "vq_usblink/stream/DescriptorIo.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vq_usblink::descriptorIo
{

int waitReadable (int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    // A negative time-out would make poll wait without end, so it becomes 0. A hang-up or error
    // also counts as ready, and the receive that follows then reports it.
    const auto result = ::poll (&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);

    if (result < 0)
        return errno == EINTR ? 0 : -1;

    return result == 0 ? 0 : 1;
}

int receive (int fd, void* buffer, int maxBytes, bool isSocket)
{
    for (;;)
    {
        const auto result = isSocket ? ::recv (fd, buffer, (size_t)maxBytes, 0) : ::read (fd, buffer, (size_t)maxBytes);

        if (result > 0)
            return (int)result;

        if (result < 0 && errno == EINTR)
            continue;

        // A result of 0 is the end of the stream and is reported like a failure, so 0 is never
        // returned as a count.
        return -1;
    }
}

namespace
{
    /** Blocks SIGPIPE in this thread for its life; on leaving, takes back a
        SIGPIPE that a write raised here while none was pending before. */
    class ScopedSigpipeBlock
    {
    public:
        ScopedSigpipeBlock()
        {
            sigemptyset (&pipeOnly);
            sigaddset (&pipeOnly, SIGPIPE);

            sigset_t pending;
            sigpending (&pending);
            // Remembered before blocking: a signal that was already waiting is not ours to take
            // back.
            wasPending = sigismember (&pending, SIGPIPE) == 1;

            pthread_sigmask (SIG_BLOCK, &pipeOnly, &previous);
        }

        ~ScopedSigpipeBlock()
        {
            if (!wasPending)
            {
                sigset_t pending;
                sigpending (&pending);

                if (sigismember (&pending, SIGPIPE) == 1)
                {
                    const timespec noWait{0, 0};

                    // The signal must be consumed before the old mask returns, or it would be
                    // delivered at that moment. The zero time-out keeps this from waiting.
                    while (sigtimedwait (&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR)
                    {
                    }
                }
            }

            pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        }

    private:
        sigset_t pipeOnly{};
        sigset_t previous{};
        bool wasPending = false;
    };
} // namespace

bool writeAll (int fd, const void* bytes, int count, bool isSocket, const std::atomic<bool>& closed)
{
    if (count <= 0)
        return true;

    const auto* next = static_cast<const char*> (bytes);
    auto remaining = (size_t)count;

    while (remaining > 0)
    {
        // Tested before each piece, so a close stops a long write between pieces; part of the
        // bytes may then have gone out.
        if (closed.load())
            return false;

        ssize_t result = 0;
        int failure = 0;

        if (isSocket)
        {
            result = ::send (fd, next, remaining, MSG_NOSIGNAL);
            failure = errno;
        }
        else
        {
            const ScopedSigpipeBlock block;
            result = ::write (fd, next, remaining);
            // Saved inside the block, because the guard's destructor makes system calls that can
            // change errno.
            failure = errno;
        }

        if (result > 0)
        {
            // If 4096 of 10000 bytes were taken, the next round offers the remaining 5904.
            next += result;
            remaining -= (size_t)result;
        }
        else if (result == 0 || failure != EINTR)
        {
            return false;
        }
    }

    return true;
}

} // namespace vq_usblink::descriptorIo
