#pragma once

#include "vq_networking/transport/UdpSocketInterface.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

#include <netinet/in.h>

namespace vq_networking
{

/** A datagram socket on top of the framework's, adding what the UDP socket needs
    and the framework lacks: a non-blocking read that reports the sender, joining
    a multicast group on one named interface, choosing the multicast interface,
    port reuse through SO_REUSEPORT and sends that never raise SIGPIPE.
    Holds no lock of its own: one thread drives it, another may only shut it down. */
class JuceUdpSocket : public UdpSocketInterface
{
public:
    ~JuceUdpSocket() override;

    bool bindToPort (int port) override;
    bool bindToPort (int port, const juce::String& localAddress) override;
    int read (void* buffer, int size, bool shouldBlock) override;
    int read (void* buffer, int size, bool shouldBlock, juce::String& senderAddress, int& senderPort) override;
    int readWaiting (void* buffer, int size, juce::String& senderAddress, int& senderPort) override;
    int write (const juce::String& host, int port, const void* data, int size) override;
    int waitUntilReady (bool readyForReading, int timeoutMs) override;
    void shutdown() override;
    bool setEnablePortReuse (bool enabled) override;
    bool joinMulticast (const juce::String& group) override;
    bool joinMulticast (const juce::String& group, const juce::String& interfaceAddress) override;
    bool setMulticastInterface (const juce::String& interfaceAddress) override;
    bool setMulticastLoopbackEnabled (bool enabled) override;
    int getBoundPort() const override;
    int getRawSocketHandle() const override;

protected:
    explicit JuceUdpSocket (bool enableBroadcasting);

private:
    std::unique_ptr<juce::DatagramSocket> socket;

    // Name look-ups can be slow, so the address of the last destination is kept
    // while the host and port stay the same.
    juce::String lastHost;
    int lastPort = -1;
    std::optional<sockaddr_in> lastDestination;

    // Most datagrams come from the few addresses of a room (every copy of an
    // announce from the address of the interface it left by), so the texts
    // of the last few senders are kept and handed out again, not made anew.
    struct SenderText
    {
        in_addr_t address = 0;
        juce::String text; // empty: not used yet
    };

    std::array<SenderText, 4> senderTexts;
    size_t nextSenderText = 0;
    const juce::String* senderText (in_addr address);

    // Datagrams come in bursts (every copy of every announce of a room), so
    // they are taken from the system a batch at a time and handed out one by
    // one: one system call for the batch instead of one for each.
    static constexpr int batchSize = 16;
    static constexpr int batchSlotSize = 1536;

    struct Batch
    {
        std::array<char, (size_t)batchSize * batchSlotSize> bytes{};
        std::array<sockaddr_in, batchSize> senders{};
        std::array<int, batchSize> lengths{};
        int count = 0, next = 0;
    };

    std::unique_ptr<Batch> batch; // made on the first read
    int readBatch (int handle);

    JUCE_DECLARE_NON_COPYABLE (JuceUdpSocket)
};

/** A JuceUdpSocket whose framework socket is made with broadcasting allowed
    or not; only the broadcasting form is used. */
template <bool enableBroadcasting>
class JuceUdpSocketT : public JuceUdpSocket
{
public:
    JuceUdpSocketT()
        : JuceUdpSocket (enableBroadcasting)
    {
    }
};

} // namespace vq_networking
