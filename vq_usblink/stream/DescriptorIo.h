#pragma once

#include <atomic>

namespace vq_usblink::descriptorIo
{

/** Waits up to the time-out for the descriptor to become readable: 1 ready,
    0 nothing came or the wait was interrupted, -1 failed. */
int waitReadable (int fd, int timeoutMs);

/** Receives into the buffer, retrying while interrupted: the count, or -1 at
    the stream's end or on failure. */
int receive (int fd, void* buffer, int maxBytes, bool isSocket);

/** Writes every byte unless the closed flag turns true or a write fails.
    Sockets send without raising SIGPIPE; other descriptors write with SIGPIPE
    blocked in this thread, and a signal the write raised is taken back, so a
    closed pipe is a failed write and the process's signal handling stays as
    it is. */
bool writeAll (int fd, const void* bytes, int count, bool isSocket, const std::atomic<bool>& closed);

} // namespace vq_usblink::descriptorIo
