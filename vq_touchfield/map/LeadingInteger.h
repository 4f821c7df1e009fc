#pragma once

#include <juce_core/juce_core.h>

#include <limits>

namespace vq_touchfield
{
/** The number at the start of a segment of address text, read as the
    framework's getIntValue reads it (leading white space skipped, an optional
    "-", then decimal digits; 0 without digits), except that it saturates at
    the int range instead of wrapping: the text comes from other peers, and a
    wrapped number would name some unrelated pipeline or node. */
inline int leadingIntegerOf (const juce::String& text) noexcept
{
    constexpr juce::int64 limit = (juce::int64)std::numeric_limits<int>::max() + 1;

    auto s = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *s == '-';

    if (negative)
        ++s;

    juce::int64 magnitude = 0;

    for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        magnitude = juce::jmin (limit, magnitude * 10 + (c - '0'));

    if (negative)
        return (int)-magnitude;

    return (int)juce::jmin (magnitude, limit - 1);
}
} // namespace vq_touchfield
