#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

namespace vq_networking
{

/** Orders UUIDs by their 16 bytes read as unsigned numbers from the first.

    Every peer must sort UUIDs the same way, whatever the framework's own
    operator< happens to do, because ordered lists of peers are compared and
    shown across machines.
*/
struct UuidLess
{
    bool operator() (const juce::Uuid& a, const juce::Uuid& b) const noexcept
    {
        const auto* first = a.getRawData();
        const auto* second = b.getRawData();
        return std::lexicographical_compare (first, first + 16, second, second + 16);
    }
};

/** The first 8 hexadecimal digits of a UUID, as log lines name other peers. */
inline juce::String shortId (const juce::Uuid& uuid) { return uuid.toString().substring (0, 8); }

} // namespace vq_networking
