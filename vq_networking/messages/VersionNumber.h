#pragma once

#include <juce_core/juce_core.h>

namespace vq_networking
{

/** A build's version as three numbers. */
struct VersionNumber
{
    juce::int32 major = 0;
    juce::int32 minor = 0;
    juce::int32 patch = 0;

    /** Parses "major.minor.patch"; missing or non-numeric parts read as 0. */
    static VersionNumber fromString (const juce::String& text);

    /** The three numbers joined by ".". */
    juce::String toString() const;

    bool operator== (const VersionNumber& other) const noexcept
    {
        return major == other.major && minor == other.minor && patch == other.patch;
    }

    bool operator!= (const VersionNumber& other) const noexcept { return !operator== (other); }
};

} // namespace vq_networking
