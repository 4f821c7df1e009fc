#pragma once

#include "vq_networking/transport/TcpSocket.h"

#include <sys/socket.h>

/** What the files of the TCP socket share beside its class: the thread's
    scope of queued sends and the byte that wakes the manager thread. */
namespace vq_networking::tcp_internals
{
// The innermost ScopedQueuedSends living on the thread, if any.
inline thread_local TcpSocket::ScopedQueuedSends* queuedSendsScope = nullptr;

inline void writeWakeByte (int fd)
{
    if (fd >= 0)
    {
        const char one = 1;
        [[maybe_unused]] const auto written = ::send (fd, &one, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}
} // namespace vq_networking::tcp_internals
