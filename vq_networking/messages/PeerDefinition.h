#pragma once

#include "vq_networking/messages/VersionNumber.h"

namespace vq_networking
{

/** Who a peer is: its product name, its build and whether it holds its room's session. */
struct PeerDefinition
{
    juce::String name;
    VersionNumber version;
    bool isSessionHolder = false;

    /** The names a known peer carries before it is met: "Waiting..." while its
        definition is asked for, "Unknown" when only its older announce was heard.
        A peer counts as connected exactly when its name is neither. */
    static constexpr const char* waitingName = "Waiting...";
    static constexpr const char* unknownName = "Unknown";

    bool isPlaceholder() const { return name == waitingName || name == unknownName; }

    bool operator== (const PeerDefinition& other) const noexcept
    {
        return name == other.name && version == other.version && isSessionHolder == other.isSessionHolder;
    }

    bool operator!= (const PeerDefinition& other) const noexcept { return !operator== (other); }
};

} // namespace vq_networking
