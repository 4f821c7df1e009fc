#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

namespace vq_networking::relay
{

/** How relayed traffic arrived at, or is to leave, the bridge. */
enum class Channel : juce::uint8
{
    broadcastUdp = 1,
    unicastUdp = 2,
    tcp = 3
};

/** A datagram or one TCP frame's payload, with the address it came from
    (bridge to phone) or goes to (phone to bridge). */
struct Traffic
{
    Channel channel = Channel::broadcastUdp;
    juce::String host;
    int port = 0;
    juce::MemoryBlock payload;
};

/** The UDP and TCP ports under which the bridge makes the phone reachable. */
struct Ports
{
    int udpPort = 0;
    int tcpPort = 0;
};

/** The UUID of the peer behind the USB link; the phone sends it first. */
struct PeerIdentity
{
    juce::Uuid uuid = juce::Uuid::null();
};

/** One relay record as it travels inside a USB link frame. */
using Record = std::variant<Traffic, Ports, PeerIdentity>;

/** The record's bytes (numbers big-endian). A host longer than 255 bytes is
    cut to its first 255; a Traffic port outside 0 to 65535 is written as 0. */
juce::MemoryBlock encode (const Record& record);

/** The record in the given bytes, or nothing when they are not a well-formed
    record; the bytes come from the other end of a USB cable and are checked
    throughout. */
std::optional<Record> decode (const void* data, size_t size);
std::optional<Record> decode (const juce::MemoryBlock& bytes);

} // namespace vq_networking::relay
