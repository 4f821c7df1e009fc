#include "vq_networking/transport/PayloadBlockPool.h"

#include <atomic>

namespace vq_networking
{

namespace
{
    // What every pool of the process holds together.
    std::atomic<std::size_t> bytesHeldInProcess{0};

    // Counts size in, unless the pools together would then hold too much.
    bool reserveInProcess (std::size_t size) noexcept
    {
        auto held = bytesHeldInProcess.load();

        do
        {
            if (held + size > PayloadBlockPool::maxBytesHeldInProcess)
                return false;
        } while (!bytesHeldInProcess.compare_exchange_weak (held, held + size));

        return true;
    }
} // namespace

PayloadBlockPool::PayloadBlockPool()
{
    // Room for every block the byte limit allows, so that keeping one never
    // allocates.
    blocks.reserve (maxBytesHeld / minBlockSize);
}

PayloadBlockPool::~PayloadBlockPool() { release(); }

juce::MemoryBlock PayloadBlockPool::take (std::size_t size)
{
    if (size >= minBlockSize && size <= maxBlockSize)
    {
        const std::lock_guard<std::mutex> guard (lock);
        lastUsedAt = juce::Time::getMillisecondCounterHiRes();

        // The newest first: its bytes are the likeliest still to be in a cache.
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        {
            if (it->getSize() == size)
            {
                juce::MemoryBlock block;
                block.swapWith (*it);
                blocks.erase (std::next (it).base());
                bytesHeld -= size;
                bytesHeldInProcess -= size;
                return block;
            }
        }
    }

    return juce::MemoryBlock (size, false);
}

void PayloadBlockPool::give (juce::MemoryBlock&& block) noexcept
{
    // The framework's move leaves the old size behind with no data.
    const auto size = block.getData() != nullptr ? block.getSize() : 0;

    if (size < minBlockSize || size > maxBlockSize)
    {
        block.reset();
        return;
    }

    juce::MemoryBlock kept;
    kept.swapWith (block);

    {
        const std::lock_guard<std::mutex> guard (lock);
        lastUsedAt = juce::Time::getMillisecondCounterHiRes();

        // Drop the oldest, so that the sizes in use now are the ones kept: past
        // this pool's own limit, and past the process's while this pool holds
        // any (the others' blocks go as their own streams move on).
        std::size_t oldest = 0, freed = 0;

        while (oldest < blocks.size() && (bytesHeld - freed + size > maxBytesHeld ||
                                          bytesHeldInProcess.load() - freed + size > maxBytesHeldInProcess))
            freed += blocks[oldest++].getSize();

        if (oldest > 0)
        {
            for (std::size_t i = 0; i < oldest; ++i)
                blocks[i].reset();

            blocks.erase (blocks.begin(), blocks.begin() + (std::ptrdiff_t)oldest);
            bytesHeld -= freed;
            bytesHeldInProcess -= freed;
        }

        if (!reserveInProcess (size))
            return; // freed outside the lock

        blocks.push_back (std::move (kept));
        bytesHeld += size;
    }
}

void PayloadBlockPool::release() noexcept
{
    const std::lock_guard<std::mutex> guard (lock);

    // clear keeps the vector's room, so a later give still allocates nothing.
    blocks.clear();
    bytesHeldInProcess -= bytesHeld;
    bytesHeld = 0;
}

void PayloadBlockPool::releaseIfUnusedFor (double milliseconds) noexcept
{
    const std::lock_guard<std::mutex> guard (lock);

    if (!blocks.empty() && juce::Time::getMillisecondCounterHiRes() - lastUsedAt >= milliseconds)
    {
        blocks.clear();
        bytesHeldInProcess -= bytesHeld;
        bytesHeld = 0;
    }
}

std::size_t PayloadBlockPool::getBytesHeld() const noexcept
{
    const std::lock_guard<std::mutex> guard (lock);
    return bytesHeld;
}

} // namespace vq_networking
