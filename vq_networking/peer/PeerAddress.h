#pragma once

#include <juce_core/juce_core.h>

namespace vq_networking
{

/** Where a known peer listens; -1 for a port that is not known. */
struct PeerAddress
{
    juce::String host;
    int udpPort = -1;
    int tcpPort = -1;

    bool operator== (const PeerAddress& other) const noexcept
    {
        return udpPort == other.udpPort && tcpPort == other.tcpPort && host == other.host;
    }

    bool operator!= (const PeerAddress& other) const noexcept { return !operator== (other); }
};

} // namespace vq_networking
