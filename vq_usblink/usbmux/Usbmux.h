#pragma once

#include "vq_usblink/clock/Clock.h"
#include "vq_usblink/stream/ByteStream.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The client side of the USB multiplexing daemon's protocol: property-list
    requests and answers in packets with a 16-byte little-endian header. Every
    failure is a result (no stream, -1, a void value), never an exception. */
namespace vq_usblink::usbmux
{

/** Where the daemon listens unless USBMUXD_SOCKET_ADDRESS says otherwise. */
inline constexpr const char* defaultAddress = "UNIX:/var/run/usbmuxd";

/** Received packets are accepted from the bare header up to this length. */
inline constexpr juce::uint32 headerSize = 16;
inline constexpr juce::uint32 maxPacketLength = 1048576;

/** How long the rest of a packet may take once its first byte came. */
inline constexpr int packetDeadlineMs = 2000;

/** The request tags the bridge uses. */
inline constexpr unsigned int listenTag = 1;
inline constexpr unsigned int connectTag = 2;

/** A new connection to the daemon ("UNIX:<path>" or "host:port", from
    USBMUXD_SOCKET_ADDRESS when set and not empty), or nothing when it cannot
    be reached. */
std::unique_ptr<ByteStream> connectToDaemon();

/** The address connectToDaemon uses now. */
juce::String daemonAddress();

/** MessageType, ClientVersionString, ProgName and kLibUSBMuxVersion, in that order. */
juce::var makeRequest (const juce::String& type);

/** A "Connect" to a TCP port of a device: the request plus DeviceID and
    PortNumber (the port's two bytes swapped, as the daemon wants it). */
juce::var makeConnectRequest (int deviceId, int port);

/** The header (length, version 1, message 8, tag) and the document. */
juce::MemoryBlock encodePacket (const juce::var& value, unsigned int tag);

/** Reads one packet: 1 with `out` set; 0 when no byte came within the
    time-out (nothing consumed, `out` untouched); negative on a stream error,
    a packet that stalled past its deadline or a length out of range. */
int receivePacket (ByteStream& stream, juce::var& out, int timeoutMs);

/** The same, with the packet deadlines timed by the given clock. */
int receivePacket (ByteStream& stream, juce::var& out, int timeoutMs, const Clock& clock);

/** The text of a daemon result code. */
juce::String describeResult (int code);

} // namespace vq_usblink::usbmux
