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
