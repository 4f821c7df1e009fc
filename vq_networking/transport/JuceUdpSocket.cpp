#include "vq_networking/transport/JuceUdpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vq_networking
{

namespace
{
    bool isValidPort (int port) { return port >= 0 && port <= 65535; }

    std::optional<in_addr> parseIPv4 (const juce::String& text)
    {
        in_addr address{};

        if (::inet_pton (AF_INET, text.toRawUTF8(), &address) != 1)
            return std::nullopt;

        return address;
    }

    std::optional<sockaddr_in> lookUpIPv4 (const juce::String& host, int port)
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICSERV;

        addrinfo* found = nullptr;

        if (::getaddrinfo (host.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &found) != 0 || found == nullptr)
            return std::nullopt;

        std::optional<sockaddr_in> result;

        if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof (sockaddr_in))
        {
            sockaddr_in address{};
            std::memcpy (&address, found->ai_addr, sizeof (address));
            result = address;
        }

        ::freeaddrinfo (found);
        return result;
    }

    // A dotted address needs no name look-up, which costs far more than the
    // send; the system's look-up would give the same address for it.
    std::optional<sockaddr_in> toIPv4Destination (const juce::String& host, int port)
    {
        const auto numeric = parseIPv4 (host);

        if (!numeric.has_value())
            return lookUpIPv4 (host, port);

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t)port);
        address.sin_addr = *numeric;
        return address;
    }
} // namespace

JuceUdpSocket::JuceUdpSocket (bool enableBroadcasting)
    : socket (std::make_unique<juce::DatagramSocket> (enableBroadcasting))
{
}

JuceUdpSocket::~JuceUdpSocket() = default;

bool JuceUdpSocket::bindToPort (int port) { return isValidPort (port) && socket->bindToPort (port); }

bool JuceUdpSocket::bindToPort (int port, const juce::String& localAddress)
{
    return isValidPort (port) && socket->bindToPort (port, localAddress);
}

int JuceUdpSocket::read (void* buffer, int size, bool shouldBlock) { return socket->read (buffer, size, shouldBlock); }

int JuceUdpSocket::read (void* buffer, int size, bool shouldBlock, juce::String& senderAddress, int& senderPort)
{
    const auto handle = socket->getRawSocketHandle();

    if (shouldBlock || handle < 0)
        return socket->read (buffer, size, shouldBlock, senderAddress, senderPort);

    if (buffer == nullptr || size <= 0)
        return 0;

    return juce::jmax (0, readWaiting (buffer, size, senderAddress, senderPort));
}

int JuceUdpSocket::readWaiting (void* buffer, int size, juce::String& senderAddress, int& senderPort)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0)
    {
        errno = EBADF;
        return -1;
    }

    if (buffer == nullptr || size <= 0)
    {
        errno = EINVAL;
        return -1;
    }

    sockaddr_in sender{};
    socklen_t senderLength = sizeof (sender);

    // Without MSG_TRUNC the call returns at most size bytes and the rest of a
    // longer datagram is discarded by the system.
    const auto received =
        ::recvfrom (handle, buffer, (size_t)size, MSG_DONTWAIT, reinterpret_cast<sockaddr*> (&sender), &senderLength);

    if (received < 0)
        return -1;

    if (sender.sin_family == AF_INET)
    {
        if (const auto* text = senderText (sender.sin_addr))
            senderAddress = *text;

        senderPort = ntohs (sender.sin_port);
    }

    return (int)received;
}

const juce::String* JuceUdpSocket::senderText (in_addr address)
{
    for (const auto& known : senderTexts)
        if (known.text.isNotEmpty() && known.address == address.s_addr)
            return &known.text;

    char text[INET_ADDRSTRLEN] = {};

    if (::inet_ntop (AF_INET, &address, text, sizeof (text)) == nullptr)
        return nullptr;

    auto& replaced = senderTexts[nextSenderText];
    nextSenderText = (nextSenderText + 1) % senderTexts.size();
    replaced.address = address.s_addr;
    replaced.text = juce::String (text);
    return &replaced.text;
}

int JuceUdpSocket::write (const juce::String& host, int port, const void* data, int size)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0 || !isValidPort (port) || size < 0 || (data == nullptr && size > 0))
        return -1;

    if (!lastDestination.has_value() || host != lastHost || port != lastPort)
    {
        lastDestination = toIPv4Destination (host, port);

        if (!lastDestination.has_value())
            return -1;

        lastHost = host;
        lastPort = port;
    }

    // MSG_NOSIGNAL keeps the process's SIGPIPE handling out of this.
    return (int)::sendto (handle, data, (size_t)size, MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*> (&*lastDestination), sizeof (sockaddr_in));
}

int JuceUdpSocket::waitUntilReady (bool readyForReading, int timeoutMs)
{
    return socket->waitUntilReady (readyForReading, timeoutMs);
}

void JuceUdpSocket::shutdown() { socket->shutdown(); }

bool JuceUdpSocket::setEnablePortReuse (bool enabled)
{
    // The framework's own call sets only SO_REUSEADDR on Linux, which does not
    // let a second process bind the same UDP port.
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0)
        return false;

    const int value = enabled ? 1 : 0;
    return ::setsockopt (handle, SOL_SOCKET, SO_REUSEPORT, &value, sizeof (value)) == 0;
}

bool JuceUdpSocket::joinMulticast (const juce::String& group) { return socket->joinMulticast (group); }

bool JuceUdpSocket::joinMulticast (const juce::String& group, const juce::String& interfaceAddress)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0)
        return false;

    const auto groupAddress = parseIPv4 (group);
    const auto localAddress = parseIPv4 (interfaceAddress);

    if (!groupAddress.has_value() || !localAddress.has_value())
        return false;

    ip_mreq request{};
    request.imr_multiaddr = *groupAddress;
    request.imr_interface = *localAddress;

    return ::setsockopt (handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof (request)) == 0;
}

bool JuceUdpSocket::setMulticastInterface (const juce::String& interfaceAddress)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0)
        return false;

    const auto localAddress = parseIPv4 (interfaceAddress);

    if (!localAddress.has_value())
        return false;

    return ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_IF, &*localAddress, sizeof (in_addr)) == 0;
}

bool JuceUdpSocket::setMulticastLoopbackEnabled (bool enabled) { return socket->setMulticastLoopbackEnabled (enabled); }

int JuceUdpSocket::getBoundPort() const { return socket->getBoundPort(); }

int JuceUdpSocket::getRawSocketHandle() const { return socket->getRawSocketHandle(); }

} // namespace vq_networking
