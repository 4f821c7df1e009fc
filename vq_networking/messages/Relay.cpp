/*
 * Turns one relay record into bytes and back. The first byte tells the kind: Traffic puts its
 * channel there, 1 to 3, while Ports and PeerIdentity use the two kinds below, so decode can pick
 * the layout from that byte alone. The offsets are written out by hand on both sides, so an
 * encoder and its branch in decode must change together.
 */
#include "vq_networking/messages/Relay.h"

#include "vq_networking/transport/WireBytes.h"

namespace vq_networking::relay
{

namespace
{
    // The kinds share one byte with the Channel values; a new channel must not reuse 4 or 5, or
    // decode could not tell them apart.
    constexpr juce::uint8 portsKind = 4;
    constexpr juce::uint8 identityKind = 5;
    // One kind byte and two 16-bit ports: 1 + 2 + 2.
    constexpr size_t portsSize = 5;
    constexpr size_t identitySize = 17;
    constexpr size_t maxHostBytes = 255;

    // Port 8080 is 0x1f90 and is written as 0x1f, 0x90.
    void writeUInt16BE (juce::uint8* p, int value) noexcept
    {
        p[0] = (juce::uint8) ((value >> 8) & 0xff);
        p[1] = (juce::uint8) (value & 0xff);
    }

    int readUInt16BE (const juce::uint8* p) noexcept { return (p[0] << 8) | p[1]; }

    // The layout is channel, host length, host, port, payload. An 8-byte host with a 20-byte
    // payload takes 2 + 8 + 2 + 20 = 32 bytes. The payload carries no length because it runs to
    // the end.
    juce::MemoryBlock encodeTraffic (const Traffic& traffic)
    {
        // The length has to fit the single byte out[1].
        const auto hostBytes = juce::jmin (traffic.host.getNumBytesAsUTF8(), maxHostBytes);
        const auto port = (traffic.port >= 0 && traffic.port <= 0xffff) ? traffic.port : 0;

        // The block is not zeroed, so the writes below must cover every byte of it.
        juce::MemoryBlock block (2 + hostBytes + 2 + traffic.payload.getSize(), false);
        auto* out = static_cast<juce::uint8*> (block.getData());

        out[0] = (juce::uint8)traffic.channel;
        out[1] = (juce::uint8)hostBytes;
        std::memcpy (out + 2, traffic.host.toRawUTF8(), hostBytes);
        writeUInt16BE (out + 2 + hostBytes, port);

        // An empty block may have a null pointer, which memcpy must not get even for zero bytes.
        if (!traffic.payload.isEmpty())
            std::memcpy (out + 4 + hostBytes, traffic.payload.getData(), traffic.payload.getSize());

        return block;
    }

    juce::MemoryBlock encodePorts (const Ports& ports)
    {
        juce::MemoryBlock block (portsSize, false);
        auto* out = static_cast<juce::uint8*> (block.getData());
        out[0] = portsKind;
        writeUInt16BE (out + 1, ports.udpPort);
        writeUInt16BE (out + 3, ports.tcpPort);
        return block;
    }

    juce::MemoryBlock encodeIdentity (const PeerIdentity& identity)
    {
        juce::MemoryBlock block (identitySize, false);
        auto* out = static_cast<juce::uint8*> (block.getData());
        out[0] = identityKind;
        std::memcpy (out + 1, identity.uuid.getRawData(), 16);
        return block;
    }

    std::optional<Record> decodeTraffic (const juce::uint8* bytes, size_t size)
    {
        if (size < 2)
            return std::nullopt;

        const size_t hostBytes = bytes[1];

        // Two leading bytes, the host and two port bytes must be there before anything behind
        // bytes[1] is read: an 8-byte host needs at least 12.
        if (size < hostBytes + 4)
            return std::nullopt;

        Traffic traffic;
        traffic.channel = (Channel)bytes[0];
        traffic.host = wire::textFromBytes (bytes + 2, hostBytes);
        traffic.port = readUInt16BE (bytes + 2 + hostBytes);

        const auto payloadStart = hostBytes + 4;

        if (size > payloadStart)
            traffic.payload = juce::MemoryBlock (bytes + payloadStart, size - payloadStart);

        return Record (std::move (traffic));
    }
} // namespace

juce::MemoryBlock encode (const Record& record)
{
    // std::visit would throw on a variant that lost its value.
    if (record.valueless_by_exception())
        return {};

    return std::visit (
        [] (const auto& value) -> juce::MemoryBlock
        {
            using Type = std::decay_t<decltype (value)>;

            if constexpr (std::is_same_v<Type, Traffic>)
                return encodeTraffic (value);
            else if constexpr (std::is_same_v<Type, Ports>)
                return encodePorts (value);
            else
                return encodeIdentity (value);
        },
        record);
}

std::optional<Record> decode (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return std::nullopt;

    auto* bytes = static_cast<const juce::uint8*> (data);

    // Only bytes 1 to 3 reach decodeTraffic, so its cast to Channel yields a named value.
    switch (bytes[0])
    {
    case (juce::uint8)Channel::broadcastUdp:
    case (juce::uint8)Channel::unicastUdp:
    case (juce::uint8)Channel::tcp:
        return decodeTraffic (bytes, size);

    case portsKind:
        // A fixed-size record with extra bytes is refused, whereas Traffic takes the rest as
        // payload.
        if (size != portsSize)
            return std::nullopt;

        return Record (Ports{readUInt16BE (bytes + 1), readUInt16BE (bytes + 3)});

    case identityKind:
        if (size != identitySize)
            return std::nullopt;

        return Record (PeerIdentity{juce::Uuid (bytes + 1)});

    default:
        return std::nullopt;
    }
}

std::optional<Record> decode (const juce::MemoryBlock& bytes) { return decode (bytes.getData(), bytes.getSize()); }

} // namespace vq_networking::relay
