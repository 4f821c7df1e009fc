#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vq_networking
{

/** Where a peer runs: computer, host application and the DAW track holding it. */
struct PeerContext
{
    juce::String computerName;
    juce::String hostName;
    juce::String trackName;

    /** The track's colour as ARGB (alpha in the top byte); none when unknown. */
    std::optional<juce::uint32> trackColour;

    /** A size a peer may report about itself; 0 by 0 when it has none. */
    juce::int32 width = 0;
    juce::int32 height = 0;

    bool operator== (const PeerContext& other) const noexcept
    {
        return computerName == other.computerName && hostName == other.hostName && trackName == other.trackName &&
               trackColour == other.trackColour && width == other.width && height == other.height;
    }

    bool operator!= (const PeerContext& other) const noexcept { return !operator== (other); }
};

} // namespace vq_networking
