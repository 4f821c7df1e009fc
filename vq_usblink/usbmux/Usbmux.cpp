/*
 * Opens byte streams to the daemon and turns messages into packets and back. The address picks a
 * Unix socket or TCP, and callers see just a ByteStream. A request is built as a dynamic object,
 * made into one packet by encodePacket and sent by the caller; receivePacket then reads the
 * answer. On success it leaves the stream at the start of the next packet. No state is kept
 * between calls.
 */
#include "vq_usblink/usbmux/Usbmux.h"

#include "vq_usblink/stream/FdStream.h"
#include "vq_usblink/stream/SocketStream.h"
#include "vq_usblink/usbmux/Plist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vq_usblink::usbmux
{

namespace
{
    constexpr int tcpConnectTimeoutMs = 1000;
    constexpr size_t maxPathBytes = 102;
    constexpr juce::uint32 plistMessage = 8;

    void preventSigpipe ([[maybe_unused]] int fd)
    {
        // Linux has no such option; there every send passes MSG_NOSIGNAL.
#ifdef SO_NOSIGPIPE
        const int on = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
    }

    std::unique_ptr<ByteStream> connectLocal (const juce::String& path)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return nullptr;

        preventSigpipe (fd);

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto utf8 = path.toRawUTF8();
        // The smallest of three bounds wins, so a long path is cut to 102 bytes at most and the
        // terminator below still fits in sun_path.
        const auto length = std::min ({std::strlen (utf8), maxPathBytes, sizeof (address.sun_path) - 1});
        std::memcpy (address.sun_path, utf8, length);
        address.sun_path[length] = 0;

        // No stream holds the descriptor yet, so a failed connect has to close it here.
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            return nullptr;
        }

        return std::make_unique<FdStream> (fd);
    }

    std::unique_ptr<ByteStream> connectTcp (const juce::String& address)
    {
        // Splitting at the last colon keeps earlier ones in the host: "::1:27015" gives "::1" and
        // 27015. A port text that isn't a number reads as 0, which the range check turns into no
        // stream.
        const auto colon = address.lastIndexOfChar (':');
        const auto host = colon < 0 ? address : address.substring (0, colon);
        const auto port = (colon < 0 ? address : address.substring (colon + 1)).getIntValue();

        if (port <= 0 || port > 65535)
            return nullptr;

        auto socket = std::make_unique<juce::StreamingSocket>();

        if (!socket->connect (host, port, tcpConnectTimeoutMs))
            return nullptr;

        auto stream = std::make_unique<SocketStream> (std::move (socket));

        if (const auto fd = stream->getDescriptor(); fd >= 0)
        {
            const auto flags = ::fcntl (fd, F_GETFL, 0);

            if (flags >= 0 && (flags & O_NONBLOCK) != 0)
                ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

            preventSigpipe (fd);
        }

        return stream;
    }

    void putLittleEndian (juce::uint8* out, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = (juce::uint8) (value >> (8 * i));
    }

    juce::uint32 getLittleEndian (const juce::uint8* in)
    {
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
        // more would run into the sign bit.
        return (juce::uint32)in[0] | ((juce::uint32)in[1] << 8) | ((juce::uint32)in[2] << 16) |
               ((juce::uint32)in[3] << 24);
    }

    /** Fills the buffer before the deadline; false on a stream error or when
        time runs out with bytes still missing. */
    bool readBefore (ByteStream& stream, juce::uint8* buffer, size_t size, double deadline, const Clock& clock)
    {
        size_t got = 0;

        while (got < size)
        {
            const auto left = deadline - clock.nowMs();

            if (left <= 0)
                return false;

            // Rounding up keeps the last 0.4 ms from becoming a zero wait that would spin, and the
            // 100 ms cap brings the loop back to the given clock regularly. A read of 0 bytes just
            // goes round again until the deadline.
            const auto waitMs = (int)std::min (100.0, std::ceil (left));
            const auto chunk = (int)std::min (size - got, (size_t)(1 << 30));
            const auto n = stream.read (buffer + got, chunk, waitMs);

            if (n < 0)
                return false;

            got += (size_t)n;
        }

        return true;
    }

    juce::String programName()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
    }
} // namespace

juce::String daemonAddress()
{
    if (const char* setting = std::getenv ("USBMUXD_SOCKET_ADDRESS"); setting != nullptr && *setting != 0)
        return juce::String::fromUTF8 (setting);

    return defaultAddress;
}

std::unique_ptr<ByteStream> connectToDaemon()
{
    const auto address = daemonAddress();

    if (address.startsWith ("UNIX:"))
        return connectLocal (address.substring (5));

    return connectTcp (address);
}

juce::var makeRequest (const juce::String& type)
{
    auto* object = new juce::DynamicObject();
    // The var takes its reference before any property is set, so the counted object has an owner
    // from here on.
    juce::var request (object);
    object->setProperty ("MessageType", type);
    object->setProperty ("ClientVersionString", "vq_usblink");
    object->setProperty ("ProgName", programName());
    object->setProperty ("kLibUSBMuxVersion", 3);
    return request;
}

juce::var makeConnectRequest (int deviceId, int port)
{
    auto request = makeRequest ("Connect");
    // Port 2345 is 0x0929 and becomes 0x2909, sent as 10505.
    const auto swapped = ((port & 0xff) << 8) | ((port >> 8) & 0xff);
    request.getDynamicObject()->setProperty ("DeviceID", deviceId);
    request.getDynamicObject()->setProperty ("PortNumber", swapped);
    return request;
}

juce::MemoryBlock encodePacket (const juce::var& value, unsigned int tag)
{
    // The document goes straight into the block behind room for the header,
    // which is filled in once the length is known.
    juce::MemoryBlock block;
    {
        // The stream's destructor trims the block to the bytes written, so this scope must end
        // before the block's size goes into the header.
        juce::MemoryOutputStream out (block, false);
        out.preallocate (256);
        const juce::uint8 room[headerSize] = {};
        out.write (room, headerSize);
        plist::writeDocument (value, out);
    }

    auto* header = static_cast<juce::uint8*> (block.getData());
    // The length counts the header too: a 400-byte document gives 416, stored as a0 01 00 00.
    putLittleEndian (header, (juce::uint32)block.getSize());
    putLittleEndian (header + 4, 1);
    putLittleEndian (header + 8, plistMessage);
    putLittleEndian (header + 12, (juce::uint32)tag);
    return block;
}

int receivePacket (ByteStream& stream, juce::var& out, int timeoutMs)
{
    return receivePacket (stream, out, timeoutMs, *Clock::system());
}

int receivePacket (ByteStream& stream, juce::var& out, int timeoutMs, const Clock& clock)
{
    juce::uint8 header[headerSize];

    // The caller's time-out covers the first byte alone, so a quiet stream can be polled without
    // losing data. Once a packet has begun it is finished or fails, and after a failure the
    // position in the stream is unknown, so the connection should be dropped.
    if (const auto first = stream.read (header, 1, timeoutMs); first <= 0)
        return first;

    if (!readBefore (stream, header + 1, headerSize - 1, clock.nowMs() + packetDeadlineMs, clock))
        return -1;

    const auto length = getLittleEndian (header);

    // Checked before the subtraction, which would wrap to a huge size for a length under 16, and
    // before memory is taken. Exactly 16 is accepted and leaves an empty payload.
    if (length < headerSize || length > maxPacketLength)
        return -1;

    juce::MemoryBlock payload (length - headerSize);

    // The payload gets a fresh deadline of its own, so a packet may take nearly 4 seconds after
    // its first byte.
    if (!payload.isEmpty() && !readBefore (stream, static_cast<juce::uint8*> (payload.getData()), payload.getSize(),
                                           clock.nowMs() + packetDeadlineMs, clock))
        return -1;

    juce::var value;

    // Another message kind or an unreadable document still counts as a received packet, with a
    // void value; its bytes are already consumed, so the next read starts at a header.
    if (getLittleEndian (header + 8) == plistMessage && !payload.isEmpty())
        value = plist::readDocument (payload.getData(), payload.getSize());

    out = std::move (value);
    return 1;
}

juce::String describeResult (int code)
{
    // Codes without a text of their own keep their number, as in "error 5".
    switch (code)
    {
    case 0:
        return "OK";
    case 1:
        return "bad command";
    case 2:
        return "no such device";
    case 3:
        return "connection refused (app not running?)";
    case 6:
        return "bad protocol version";
    default:
        return "error " + juce::String (code);
    }
}

} // namespace vq_usblink::usbmux
