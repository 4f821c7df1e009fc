#pragma once

#include <juce_core/juce_core.h>

#include <limits>

namespace vq_touchfield
{
/** A number written as text in a node's attribute, read the way C's atoi
    reads it (leading blanks, an optional sign, decimal digits; no digits gives
    0), except that it saturates at the int range instead of overflowing: the
    text may come from any peer of the room. */
inline int readDecimalLikeAtoi (const juce::String& text) noexcept
{
    constexpr juce::int64 limit = (juce::int64)std::numeric_limits<int>::max() + 1;
    const auto isBlank = [] (juce::juce_wchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); };

    auto s = text.getCharPointer();

    while (isBlank (*s))
        ++s;

    const bool negative = *s == '-';

    if (*s == '-' || *s == '+')
        ++s;

    juce::int64 magnitude = 0;

    for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        magnitude = juce::jmin (limit, magnitude * 10 + (c - '0'));

    if (negative)
        return (int)-magnitude;

    return (int)juce::jmin (magnitude, limit - 1);
}

/** The status nibble of a MIDI channel numbered 1 to 16; a number outside
    that range takes the nearest channel. */
inline int channelNibble (int channel) noexcept { return juce::jlimit (1, 16, channel) - 1; }
} // namespace vq_touchfield
