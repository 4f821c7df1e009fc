#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace vq_networking
{

/** A network address: host text (an IPv4 address or a host name, empty when
    unknown) and port. Ordered by host, then port, so it can key ordered maps. */
struct Address
{
    juce::String host;
    int port = 0;

    bool operator<(const Address& other) const noexcept
    {
        // The bytes of UTF-8 text sort in the order of its code points, which
        // is juce::String's order, in one pass over them: the peer's maps of
        // addresses are searched for nearly every datagram and frame.
        if (const auto byBytes = std::strcmp (host.toRawUTF8(), other.host.toRawUTF8()); byBytes != 0)
            return byBytes < 0;

        return port < other.port;
    }

    bool operator== (const Address& other) const noexcept { return port == other.port && host == other.host; }

    bool operator!= (const Address& other) const noexcept { return !operator== (other); }

    /** "host:port", for log lines and reports. */
    juce::String toString() const { return host + ":" + juce::String (port); }
};

} // namespace vq_networking
