#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace vq_touchfield
{
/** Properties of the map come from any peer, and a peer may send doubles that
    are not finite. The framework turns a double into text and into an int
    through a plain int conversion, which has no defined result for those (nor
    for values beyond the int range), so values of the map are read as text
    and as int through these. */

/** The value as text; a non-finite double reads "nan", "inf" or "-inf". */
inline juce::String peerValueText (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);

        if (std::isnan (number))
            return "nan";

        if (std::isinf (number))
            return number > 0 ? "inf" : "-inf";
    }

    return value.toString();
}

/** The value as int: a double truncated toward zero and stopped at the ends of
    the int range, 0 when it is not a number. */
inline int peerValueInt (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);

        if (std::isnan (number))
            return 0;

        if (number >= (double)std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();

        if (number <= (double)std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();

        return static_cast<int> (number);
    }

    return static_cast<int> (value);
}
} // namespace vq_touchfield
