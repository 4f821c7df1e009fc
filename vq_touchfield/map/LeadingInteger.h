#pragma once

#include <juce_core/juce_core.h>

#include <limits>

namespace vq_touchfield
{
/** Which text may come before the digits of a leading integer. Attribute
    values of the graph's nodes are read as C's atoi reads them; the segments
    of addresses as the framework's getIntValue does. */
enum class LeadingIntegerRule
{
    /** The C locale's blanks (space, tab to carriage return), then "+" or "-". */
    likeAtoi,
    /** The framework's white space, then "-" only. */
    likeGetIntValue,
};

/** The number at the start of the text: what the rule lets precede it, then
    decimal digits up to the first other character; 0 without digits. It
    saturates at the int range instead of overflowing or wrapping: the text
    comes from other peers, and a wrapped number would name some unrelated
    pipeline or node. */
inline int leadingIntegerOf (const juce::String& text, LeadingIntegerRule rule) noexcept
{
    constexpr juce::int64 limit = (juce::int64)std::numeric_limits<int>::max() + 1;

    auto s = text.getCharPointer();

    if (rule == LeadingIntegerRule::likeAtoi)
        while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
            ++s;
    else
        s = s.findEndOfWhitespace();

    const bool negative = *s == '-';

    if (negative || (*s == '+' && rule == LeadingIntegerRule::likeAtoi))
        ++s;

    juce::int64 magnitude = 0;

    for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        magnitude = juce::jmin (limit, magnitude * 10 + (c - '0'));

    if (negative)
        return (int)-magnitude;

    return (int)juce::jmin (magnitude, limit - 1);
}
} // namespace vq_touchfield
