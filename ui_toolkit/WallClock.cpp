/*
 * Answers each time query from two atomics: a frozen reading wins if one is set, otherwise an
 * offset is added to the system clock.
 */
#include "ui_toolkit/WallClock.h"

#include <atomic>
#include <limits>

namespace klomui
{
namespace
{
    constexpr auto notFrozen = std::numeric_limits<juce::int64>::min();

    // The render thread reads the clock while the message thread may set it.
    std::atomic<juce::int64> offsetMs{0};
    std::atomic<juce::int64> frozenAtMs{notFrozen};
} // namespace

juce::int64 wallClockMs()
{
    if (const auto frozen = frozenAtMs.load (std::memory_order_acquire); frozen != notFrozen)
        return frozen;

    return juce::Time::currentTimeMillis() + offsetMs.load (std::memory_order_acquire);
}

void setWallClock (juce::int64 ms, bool running)
{
    // Stored before the frozen value, so a reader that sees this call lift a freeze also sees the
    // offset that goes with it.
    offsetMs.store (ms - juce::Time::currentTimeMillis(), std::memory_order_release);
    frozenAtMs.store (running ? notFrozen : ms, std::memory_order_release);
}

void resetWallClock()
{
    frozenAtMs.store (notFrozen, std::memory_order_release);
    offsetMs.store (0, std::memory_order_release);
}
} // namespace klomui
