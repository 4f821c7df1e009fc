/*
 * Converts a version between its three numbers and dotted text.
 */
#include "vq_networking/messages/VersionNumber.h"

namespace vq_networking
{

VersionNumber VersionNumber::fromString (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ".", {});

    VersionNumber version;
    // StringArray gives an empty string for an index past its end, so "1.4" becomes 1, 4, 0.
    version.major = parts[0].getIntValue();
    version.minor = parts[1].getIntValue();
    version.patch = parts[2].getIntValue();
    return version;
}

juce::String VersionNumber::toString() const
{
    return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}

} // namespace vq_networking
