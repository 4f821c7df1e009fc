#pragma once

#include "vq_networking/transport/TcpSocketInterface.h"

#include <atomic>

namespace vq_networking
{

/** TcpSocketInterface over the framework's stream socket. Connected sockets are
    non-blocking with no-delay, and writing never blocks nor raises SIGPIPE, so the
    manager thread can drive many of them without ever waiting on one peer. */
class JuceTcpSocket : public TcpSocketInterface
{
public:
    JuceTcpSocket();
    explicit JuceTcpSocket (std::unique_ptr<juce::StreamingSocket> acceptedSocket);
    ~JuceTcpSocket() override;

    bool createListener (int port, const juce::String& localHostName) override;
    std::unique_ptr<TcpSocketInterface> waitForNextConnection() const override;
    bool connect (const juce::String& host, int port, int timeoutMs) override;
    int write (const void* data, int size) override;
    int read (void* buffer, int size, bool blockUntilSpecifiedAmountHasArrived) override;
    int waitUntilReady (bool readyForReading, int timeoutMs) override;
    int writePieces (const Piece* pieces, int count) override;
    int readAvailable (void* first, int firstSize, void* second, int secondSize) override;
    bool isConnected() const override;
    const juce::String& getHostName() const override;
    void close() override;
    int getRawSocketHandle() const override;

private:
    static void prepareConnectedHandle (int handle);

    std::unique_ptr<juce::StreamingSocket> socket;

    // The framework socket keeps its listener flag to itself; close() may come
    // from another thread to end a blocking accept.
    std::atomic<bool> listening{false};

    JUCE_DECLARE_NON_COPYABLE (JuceTcpSocket)
};

} // namespace vq_networking
