#pragma once

#include <juce_core/juce_core.h>

namespace vq_networking
{

/** Where a peer can be reached: host text and port. Ordered by host, then port. */
struct Address
{
    juce::String host;
    int port = 0;

    bool operator< (const Address& other) const
    {
        if (host != other.host)
            return host < other.host;

        return port < other.port;
    }

    bool operator== (const Address& other) const { return port == other.port && host == other.host; }
    bool operator!= (const Address& other) const { return ! operator== (other); }

    /** "host:port" */
    juce::String toString() const { return host + ":" + juce::String (port); }
};

} // namespace vq_networking
