#pragma once

#include <concurrentqueue/concurrentqueue.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <utility>

/** Counts a hand-over of work that may make an instance's sound engines sound
    again: a queued note, a choke, a new pan, a new kit. The count lives in the
    instance's session (`SystemicProcessor::soundWakeups`); every hand-over
    counts after it is done, with release order, so whoever reads a count that
    moved (with acquire order) also sees what moved it. The audio thread, once
    it found every engine silent, skips asking them again for as long as the
    count stays where it was before it asked. */
inline void countSoundWakeup (std::atomic<juce::uint32>& wakeups) noexcept
{
    wakeups.fetch_add (1, std::memory_order_release);
}

/** A many-producer, one-consumer queue whose every push counts a wake-up. */
template <typename Item>
class WakingQueue
{
public:
    WakingQueue (std::atomic<juce::uint32>& wakeupsToCount, std::size_t capacity)
        : queue (capacity)
        , wakeups (wakeupsToCount)
    {
    }

    bool enqueue (const Item& item)
    {
        const bool queued = queue.enqueue (item);
        countSoundWakeup (wakeups);
        return queued;
    }

    bool enqueue (Item&& item)
    {
        const bool queued = queue.enqueue (std::move (item));
        countSoundWakeup (wakeups);
        return queued;
    }

    bool try_dequeue (Item& item) { return queue.try_dequeue (item); }
    std::size_t size_approx() const { return queue.size_approx(); }

private:
    moodycamel::ConcurrentQueue<Item> queue;
    std::atomic<juce::uint32>& wakeups;
};

/** An atomic value whose every store counts a wake-up. Taking a value back
    with exchange (the audio thread acting on it) counts none. */
template <typename Value>
class WakingAtomic
{
public:
    WakingAtomic (std::atomic<juce::uint32>& wakeupsToCount, Value initial) noexcept
        : value (initial)
        , wakeups (wakeupsToCount)
    {
    }

    Value load() const noexcept { return value.load(); }
    operator Value() const noexcept { return value.load(); }

    void store (Value v) noexcept
    {
        value.store (v);
        countSoundWakeup (wakeups);
    }

    WakingAtomic& operator= (Value v) noexcept
    {
        store (v);
        return *this;
    }

    Value exchange (Value v) noexcept { return value.exchange (v); }

private:
    std::atomic<Value> value;
    std::atomic<juce::uint32>& wakeups;
};
