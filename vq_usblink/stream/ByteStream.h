#pragma once

namespace vq_usblink
{

/** A two-way byte pipe with a bounded read wait: what a link reads from and
    writes to, whatever carries the bytes. Used by one reader and one writer
    thread at once; close may come from any thread. */
class ByteStream
{
public:
    virtual ~ByteStream() = default;

    /** Bytes read (> 0); 0 when nothing came within the time-out or the wait
        was interrupted; -1 when the stream is closed, at its end or failed. */
    virtual int read (void* buffer, int maxBytes, int timeoutMs) = 0;

    /** True only when every byte was written. */
    virtual bool writeAll (const void* bytes, int count) = 0;

    /** Marks the stream closed and wakes a reader blocked in it; safe to call
        more than once and from any thread. */
    virtual void close() = 0;

    /** The read chunk a user should offer. */
    virtual int getPreferredReadSize() const { return 16384; }
};

} // namespace vq_usblink
