#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace vq_networking
{

/** Storage of large payloads that one socket has finished with (frames it
    wrote, frames its receiver did not keep), handed out again for the next
    payload of the same size.

    A stream of large frames then circulates the same few blocks. Without it
    every frame asks the allocator for a large block and hands it back, and a
    burst of them leaves enough free memory at once that the allocator returns
    it to the system, so the next burst faults fresh pages in on every frame,
    which costs far more than moving the bytes. The pool is bounded, keeps
    only the sizes where that matters, and lets everything go once it has not
    been used for a while. Any thread may use it. */
class PayloadBlockPool
{
public:
    /** Smaller blocks cost the allocator little; larger ones would make a
        single spare hold too much. */
    static constexpr std::size_t minBlockSize = 4096;
    static constexpr std::size_t maxBlockSize = 1 << 20;

    /** Enough for a burst of 64 frames of 64 KiB in flight. */
    static constexpr std::size_t maxBytesHeld = 4 << 20;

    /** What the pools of one process hold together: each instance of a
        plug-in has a socket and a pool of its own, and a room of many that
        all trade large frames would otherwise keep the full amount in each. */
    static constexpr std::size_t maxBytesHeldInProcess = 8 << 20;

    PayloadBlockPool();
    ~PayloadBlockPool();

    /** A block of exactly this size, not cleared: a kept one when there is
        one of that size, otherwise a new one. */
    juce::MemoryBlock take (std::size_t size);

    /** Keeps the block for a later take, if its size is worth keeping; the
        oldest blocks go when it would hold too much, and the block is not kept
        when the other pools of the process hold too much. The block is left
        empty either way. A block moved from (no data) is ignored. */
    void give (juce::MemoryBlock&& block) noexcept;

    /** Lets every kept block go. */
    void release() noexcept;

    /** Lets every kept block go if no block of a size worth keeping has been
        taken or given for this long: the stream they served has ended. */
    void releaseIfUnusedFor (double milliseconds) noexcept;

    std::size_t getBytesHeld() const noexcept;

private:
    mutable std::mutex lock;
    std::vector<juce::MemoryBlock> blocks; // oldest first
    std::size_t bytesHeld = 0;
    double lastUsedAt = 0.0; // juce::Time::getMillisecondCounterHiRes

    JUCE_DECLARE_NON_COPYABLE (PayloadBlockPool)
};

} // namespace vq_networking
