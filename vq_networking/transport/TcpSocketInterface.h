#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vq_networking
{

/** A stream socket as the TCP socket manager drives it. The manager never touches
    an operating-system socket itself: it only talks to this interface, so tests
    can hand it sockets of their own. No operation throws; failures are results. */
class TcpSocketInterface
{
public:
    virtual ~TcpSocketInterface() = default;

    virtual bool createListener (int port, const juce::String& localHostName) = 0;

    /** Blocks until a connection arrives; null when the socket is not listening,
        accept fails or the listener is closed meanwhile. */
    virtual std::unique_ptr<TcpSocketInterface> waitForNextConnection() const = 0;

    virtual bool connect (const juce::String& host, int port, int timeoutMs) = 0;

    /** Never blocks: the bytes taken, 0 when the system would have to wait, -1 on error. */
    virtual int write (const void* data, int size) = 0;

    virtual int read (void* buffer, int size, bool blockUntilSpecifiedAmountHasArrived) = 0;
    virtual int waitUntilReady (bool readyForReading, int timeoutMs) = 0;

    /** One stretch of bytes to write. */
    struct Piece
    {
        const void* data = nullptr;
        int size = 0;
    };

    /** Like write, for several stretches that go out back to back: the bytes
        taken from the front of the pieces, 0 when the system would have to wait,
        -1 on error. Taking many in one call spares a system call per frame; this
        version writes only the first non-empty piece, so a socket that cannot
        gather still works. */
    virtual int writePieces (const Piece* pieces, int count)
    {
        for (int i = 0; i < count; ++i)
            if (pieces[i].size > 0)
                return write (pieces[i].data, pieces[i].size);

        return 0;
    }

    /** Takes what has arrived, without waiting, filling `first` and then `second`
        (either may be empty): the bytes taken, 0 when nothing has arrived, -1 when
        the stream has ended or failed. Reading the rest of a frame straight into
        its own block and what follows it into a scratch buffer in one call spares
        both a copy and a call. This version asks for readiness first and then
        reads into one of the two. */
    virtual int readAvailable (void* first, int firstSize, void* second, int secondSize)
    {
        if (waitUntilReady (true, 0) != 1)
            return 0;

        const auto n = firstSize > 0 ? read (first, firstSize, false) : read (second, secondSize, false);
        return n > 0 ? n : -1;
    }
    virtual bool isConnected() const = 0;
    virtual const juce::String& getHostName() const = 0;
    virtual void close() = 0;
    virtual int getRawSocketHandle() const = 0;
};

class TcpSocketFactoryInterface
{
public:
    virtual ~TcpSocketFactoryInterface() = default;
    virtual std::unique_ptr<TcpSocketInterface> createSocket() = 0;
};

/** Makes sockets of one concrete class. */
template <typename SocketType>
class TcpSocketFactory : public TcpSocketFactoryInterface
{
public:
    std::unique_ptr<TcpSocketInterface> createSocket() override { return std::make_unique<SocketType>(); }
};

} // namespace vq_networking
