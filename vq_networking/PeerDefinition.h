#pragma once

#include "vq_networking/VersionNumber.h"

namespace vq_networking
{

/** Who a peer is: its product name, its build and whether it holds its room's session. */
struct PeerDefinition
{
    juce::String name;
    VersionNumber version;
    bool isSessionHolder = false;

    bool operator== (const PeerDefinition& other) const noexcept
    {
        return name == other.name && version == other.version && isSessionHolder == other.isSessionHolder;
    }

    bool operator!= (const PeerDefinition& other) const noexcept { return ! operator== (other); }
};

} // namespace vq_networking
