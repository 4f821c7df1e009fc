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

    /** VectorClock::isKnownTo for the clocks in row and other: no counter of
        the first exceeds the second's. */
    bool isKnownTo (size_t row, size_t other) const noexcept;

private:
    size_t width = 0;
    std::vector<juce::int32> counters;
};

} // namespace vq_networking
