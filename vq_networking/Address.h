#pragma once

#include <juce_core/juce_core.h>

#include <tuple>

namespace vq_networking
{

/** Where a datagram or a connection comes from or goes to: host text and port. */
struct Address
{
    juce::String host;
    int port = 0;

    bool operator< (const Address& other) const
    {
        return std::tie (host, port) < std::tie (other.host, other.port);
    }

    bool operator== (const Address& other) const
    {
        return host == other.host && port == other.port;
    }

    /** "host:port" */
    juce::String toString() const { return host + ":" + juce::String (port); }
};

} // namespace vq_networking
