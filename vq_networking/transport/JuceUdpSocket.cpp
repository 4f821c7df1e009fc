/*
 * Sends and receives IPv4 datagrams over the framework's socket, calling the system on its raw
 * handle where one call can do more. Reads that do not block fetch several datagrams at once into
 * a batch and hand them out one per call, so data may wait in the batch while the socket itself
 * has none; read and waitUntilReady therefore check the batch as well. Sending remembers the last
 * resolved destination, and receiving remembers the texts of recent sender addresses, so steady
 * traffic repeats neither conversion.
 */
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

    // inet_pton accepts only the full dotted form of four numbers, so a host name gives an empty
    // result, as a malformed address does.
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
        // The port is passed as digits, so no service name has to be looked up.
        hints.ai_flags = AI_NUMERICSERV;

        addrinfo* found = nullptr;

        if (::getaddrinfo (host.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &found) != 0 || found == nullptr)
            return std::nullopt;

        std::optional<sockaddr_in> result;

        // Only the first result is used. It is copied out because freeaddrinfo releases the list
        // it points into.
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

// Port 0 passes the check: it asks the system to pick a free port, which getBoundPort can then
// report.
bool JuceUdpSocket::bindToPort (int port) { return isValidPort (port) && socket->bindToPort (port); }

bool JuceUdpSocket::bindToPort (int port, const juce::String& localAddress)
{
    return isValidPort (port) && socket->bindToPort (port, localAddress);
}

int JuceUdpSocket::read (void* buffer, int size, bool shouldBlock)
{
    juce::String senderAddress;
    int senderPort = 0;
    return read (buffer, size, shouldBlock, senderAddress, senderPort);
}

int JuceUdpSocket::read (void* buffer, int size, bool shouldBlock, juce::String& senderAddress, int& senderPort)
{
    const auto handle = socket->getRawSocketHandle();
    const auto batchWaits = batch != nullptr && batch->next < batch->count;

    // A blocking read goes to the framework only when the batch is used up; otherwise it could
    // wait on the socket while a datagram already fetched sits here.
    if ((shouldBlock && !batchWaits) || handle < 0)
        return socket->read (buffer, size, shouldBlock, senderAddress, senderPort);

    if (buffer == nullptr || size <= 0)
        return 0;

    // The -1 for a failure or for nothing waiting becomes 0 here, the same as for an empty
    // datagram. Callers that must tell them apart use readWaiting and errno.
    return juce::jmax (0, readWaiting (buffer, size, senderAddress, senderPort));
}

int JuceUdpSocket::readWaiting (void* buffer, int size, juce::String& senderAddress, int& senderPort)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0)
    {
        // Set by hand, so that every -1 from here comes with a reason in errno, as after a failed
        // system call.
        errno = EBADF;
        return -1;
    }

    if (buffer == nullptr || size <= 0)
    {
        errno = EINVAL;
        return -1;
    }

    sockaddr_in sender{};
    int received = 0;

    // A buffer larger than a slot is filled straight from the socket, since going through the
    // batch would cut long datagrams to the slot size.
    if (size > batchSlotSize)
    {
        socklen_t senderLength = sizeof (sender);

        // Without MSG_TRUNC the call returns at most size bytes and the rest of a
        // longer datagram is discarded by the system.
        received = (int)::recvfrom (handle, buffer, (size_t)size, MSG_DONTWAIT, reinterpret_cast<sockaddr*> (&sender),
                                    &senderLength);
    }
    else
    {
        // The system is asked again only once every datagram of the last batch has been handed
        // out.
        if ((batch == nullptr || batch->next >= batch->count) && readBatch (handle) < 0)
            return -1;

        const auto slot = batch->next++;
        // The slot counts as used even when the buffer is smaller than its datagram: reading 300
        // bytes into a buffer of 100 returns 100 and drops the other 200.
        received = juce::jmin (size, batch->lengths[(size_t)slot]);
        std::memcpy (buffer, batch->bytes.data() + (size_t)slot * batchSlotSize, (size_t)received);
        sender = batch->senders[(size_t)slot];
    }

    if (received < 0)
        return -1;

    // Without an IPv4 sender the caller's address and port are left as they were.
    if (sender.sin_family == AF_INET)
    {
        if (const auto* text = senderText (sender.sin_addr))
            senderAddress = *text;

        senderPort = ntohs (sender.sin_port);
    }

    return received;
}

int JuceUdpSocket::readBatch (int handle)
{
    if (batch == nullptr)
        batch = std::make_unique<Batch>();

    std::array<mmsghdr, batchSize> headers{};
    std::array<iovec, batchSize> pieces{};

    for (size_t i = 0; i < (size_t)batchSize; ++i)
    {
        pieces[i] = {batch->bytes.data() + i * batchSlotSize, (size_t)batchSlotSize};
        // Cleared so that a slot the system gives no address for does not show the sender of an
        // earlier batch.
        batch->senders[i] = {};
        headers[i].msg_hdr.msg_iov = &pieces[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_name = &batch->senders[i];
        headers[i].msg_hdr.msg_namelen = sizeof (sockaddr_in);
    }

    // Longer datagrams are cut to a slot, as a single read cuts them to its
    // buffer. An error after some datagrams stays on the socket for the next call.
    const auto taken = ::recvmmsg (handle, headers.data(), (unsigned int)batchSize, MSG_DONTWAIT, nullptr);
    // After a failure both are 0, so the batch counts as empty and the next read asks the system
    // again.
    batch->next = 0;
    batch->count = juce::jmax (0, taken);

    for (int i = 0; i < batch->count; ++i)
        batch->lengths[(size_t)i] = (int)headers[(size_t)i].msg_len;

    // A result of 0 is no error to the system and leaves errno alone, so it is reported as nothing
    // waiting.
    if (taken == 0)
        errno = EAGAIN;

    return taken > 0 ? taken : -1;
}

// The pointer leads into the table and holds only until its entry is replaced, so readWaiting
// copies the text at once.
const juce::String* JuceUdpSocket::senderText (in_addr address)
{
    // An entry not filled yet has an empty text, and that test keeps its address from counting as
    // a match.
    for (const auto& known : senderTexts)
        if (known.text.isNotEmpty() && known.address == address.s_addr)
            return &known.text;

    char text[INET_ADDRSTRLEN] = {};

    if (::inet_ntop (AF_INET, &address, text, sizeof (text)) == nullptr)
        return nullptr;

    // The entries are replaced in turn, oldest first, and the index wraps from the last one to 0.
    auto& replaced = senderTexts[nextSenderText];
    nextSenderText = (nextSenderText + 1) % senderTexts.size();
    replaced.address = address.s_addr;
    replaced.text = juce::String (text);
    return &replaced.text;
}

int JuceUdpSocket::write (const juce::String& host, int port, const void* data, int size)
{
    const auto handle = socket->getRawSocketHandle();

    // Null data is accepted with a size of 0, which sends an empty datagram.
    if (handle < 0 || !isValidPort (port) || size < 0 || (data == nullptr && size > 0))
        return -1;

    // A host name is looked up once and its address kept until the host or port changes.
    if (!lastDestination.has_value() || host != lastHost || port != lastPort)
    {
        lastDestination = toIPv4Destination (host, port);

        // The failed look-up has emptied lastDestination, so the next call tries again even for
        // the same host and port.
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
    // Datagrams already taken from the system wait here, not in the socket.
    if (readyForReading && batch != nullptr && batch->next < batch->count)
        return 1;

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

    // The option has to be set before binding, and on every socket that is to share the port.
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

    // Both must be dotted addresses; names are refused rather than looked up.
    if (!groupAddress.has_value() || !localAddress.has_value())
        return false;

    ip_mreq request{};
    request.imr_multiaddr = *groupAddress;
    // The interface is chosen by its own local address. Joining the same group on it a second time
    // fails in the system and returns false.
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

    // This selects where outgoing multicast leaves; which interface receives a group is settled by
    // joinMulticast.
    return ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_IF, &*localAddress, sizeof (in_addr)) == 0;
}

bool JuceUdpSocket::setMulticastLoopbackEnabled (bool enabled) { return socket->setMulticastLoopbackEnabled (enabled); }

int JuceUdpSocket::getBoundPort() const { return socket->getBoundPort(); }

int JuceUdpSocket::getRawSocketHandle() const { return socket->getRawSocketHandle(); }

} // namespace vq_networking
