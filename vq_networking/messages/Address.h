#pragma once

#include <juce_core/juce_core.h>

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
        if (host != other.host)
            return host < other.host;

        return port < other.port;
    }

    bool operator== (const Address& other) const noexcept { return port == other.port && host == other.host; }

    bool operator!= (const Address& other) const noexcept { return !operator== (other); }

    /** "host:port", for log lines and reports. */
    juce::String toString() const { return host + ":" + juce::String (port); }
};

} // namespace vq_networking
