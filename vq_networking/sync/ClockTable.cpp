/*
 * Lays several vector clocks out as one row-major grid of counters, so that two of them can be
 * compared column by column. The constructor gathers the peers of every clock into one sorted list
 * without duplicates, which fixes the columns, then fills a row per clock in the order given.
 * isKnownTo reads that grid alone.
 */
#include "vq_networking/sync/ClockTable.h"

#include <algorithm>

namespace vq_networking
{

ClockTable::ClockTable (const std::vector<const VectorClock*>& clocks)
{
    std::vector<juce::Uuid> peers;

    for (const auto* clock : clocks)
        for (const auto& entry : clock->getEntries())
            peers.push_back (entry.first);

    const UuidLess less;
    std::sort (peers.begin(), peers.end(), less);
    peers.erase (std::unique (peers.begin(), peers.end()), peers.end());

    width = peers.size();
    // A peer that a clock doesn't name keeps 0 here: {A:2} and {A:2, B:1} become 2,0 and 2,1, so
    // the first is known to the second but not the reverse.
    counters.assign (clocks.size() * width, 0);

    for (size_t row = 0; row < clocks.size(); ++row)
    {
        // Both in UUID order: the search for each entry starts past the last.
        auto column = peers.begin();

        for (const auto& entry : clocks[row]->getEntries())
        {
            column = std::lower_bound (column, peers.end(), entry.first, less);
            counters[row * width + (size_t)(column - peers.begin())] = entry.second;
        }
    }
}

bool ClockTable::isKnownTo (size_t row, size_t other) const noexcept
{
    const auto* mine = counters.data() + row * width;
    const auto* theirs = counters.data() + other * width;

    for (size_t column = 0; column < width; ++column)
        if (mine[column] > theirs[column])
            return false;

    return true;
}

} // namespace vq_networking
