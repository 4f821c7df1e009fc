#pragma once

#include <cmath>

namespace vq_touchfield
{
/** The grid line at or after a position counted in grid lines, given how many
    samples one line lasts. A position within a thousandth of a sample of a
    line counts as on it: the host's PPQ plus an offset into its block adds up
    with rounding errors that differ with the host's block size (and a count
    of blocks adds up more), and an event on a line must not move a whole line
    on because of them. */
inline double gridLineAtOrAfter (double lines, double samplesPerLine) noexcept
{
    const auto nearest = std::round (lines);

    if (std::abs (lines - nearest) * samplesPerLine < 1.0e-3)
        return nearest;

    return std::ceil (lines);
}
} // namespace vq_touchfield
