#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Counts what a bounded queue of the bridge had to turn away, and says so in
    the diagnostics log at most once a minute: a flood must not flood the log
    as well. Any thread may count. */
class DropCounter
{
public:
    static constexpr juce::int64 logIntervalMs = 60000;

    /** what names the queue in the log line. */
    explicit DropCounter (juce::String what);

    /** Counts one drop at the given time of the millisecond counter. */
    void drop (juce::int64 nowMs);

    juce::int64 getCount() const noexcept { return count.load(); }

private:
    const juce::String what;
    std::atomic<juce::int64> count{0};
    std::atomic<juce::int64> lastLogMs{std::numeric_limits<juce::int64>::min()};
};
