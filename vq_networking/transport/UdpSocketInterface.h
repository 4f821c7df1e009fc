#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vq_networking
{

/** A datagram socket as the UDP socket drives it; see TcpSocketInterface. */
class UdpSocketInterface
{
public:
    virtual ~UdpSocketInterface() = default;

    virtual bool bindToPort (int port) = 0;
    virtual bool bindToPort (int port, const juce::String& localAddress) = 0;
    virtual int read (void* buffer, int size, bool shouldBlock) = 0;

    /** The non-blocking form returns 0 when nothing is waiting and leaves the
        sender untouched; a datagram longer than size is cut to size. */
    virtual int read (void* buffer, int size, bool shouldBlock, juce::String& senderAddress, int& senderPort) = 0;

    virtual int write (const juce::String& host, int port, const void* data, int size) = 0;
    virtual int waitUntilReady (bool readyForReading, int timeoutMs) = 0;
    virtual void shutdown() = 0;
    virtual bool setEnablePortReuse (bool enabled) = 0;
    virtual bool joinMulticast (const juce::String& group) = 0;
    virtual bool joinMulticast (const juce::String& group, const juce::String& interfaceAddress) = 0;
    virtual bool setMulticastInterface (const juce::String& interfaceAddress) = 0;
    virtual bool setMulticastLoopbackEnabled (bool enabled) = 0;
    virtual int getBoundPort() const = 0;
    virtual int getRawSocketHandle() const = 0;

    /** Takes the next waiting datagram without blocking and without asking
        first whether one waits: its length (0 for an empty datagram, one longer
        than size cut to size), or -1 with errno EAGAIN or EWOULDBLOCK when
        nothing is waiting and another errno when the socket failed. Sets the
        sender only for a datagram taken. */
    virtual int readWaiting (void* buffer, int size, juce::String& senderAddress, int& senderPort) = 0;
};

class UdpSocketFactoryInterface
{
public:
    virtual ~UdpSocketFactoryInterface() = default;
    virtual std::unique_ptr<UdpSocketInterface> createSocket() = 0;
};

/** Makes sockets of one concrete class. */
template <typename SocketType>
class UdpSocketFactory : public UdpSocketFactoryInterface
{
public:
    std::unique_ptr<UdpSocketInterface> createSocket() override { return std::make_unique<SocketType>(); }
};

} // namespace vq_networking
