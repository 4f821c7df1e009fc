#pragma once

#include "vq_networking/sync/VectorClock.h"

#include <vector>

namespace vq_networking
{

/** The same few clocks compared with each other many times over: each is laid
    out once as a row of counters over every peer any of them names, so that a
    comparison is a walk over two short arrays instead of over two maps. */
class ClockTable
{
public:
    explicit ClockTable (const std::vector<const VectorClock*>& clocks);

    /** Whether every counter of the clock in row is at most the one in other
        (the first is before the second or equal to it). */
    bool atMost (size_t row, size_t other) const noexcept;

private:
    size_t width = 0;
    std::vector<juce::int32> counters;
};

} // namespace vq_networking
