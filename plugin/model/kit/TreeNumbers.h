#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace klom
{
/** A tree value read as an int that saturates at the int range instead of
    overflowing; a value that is not a number reads as 0, a missing one (void)
    as the fallback. Values come from files and other peers. */
inline int treeInt (const juce::var& value, int fallback)
{
    if (value.isVoid())
        return fallback;

    if (value.isInt() || value.isBool())
        return (int)value;

    const auto number = (double)value;

    if (std::isnan (number))
        return 0;

    if (number >= (double)std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (number <= (double)std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    return (int)number;
}
} // namespace klom
