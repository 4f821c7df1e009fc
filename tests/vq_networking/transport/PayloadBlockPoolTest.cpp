#include "vq_networking/transport/PayloadBlockPool.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace
{
struct KeepCase
{
    size_t size;
    bool kept;
};

std::ostream& operator<< (std::ostream& os, const KeepCase& c) { return os << c.size; }

class PayloadBlockPoolSizes : public testing::TestWithParam<KeepCase>
{
};

// Only sizes where the allocator's own work is costly are worth holding on to.
TEST_P (PayloadBlockPoolSizes, KeepsABlockOnlyOfASizeWorthKeeping)
{
    PayloadBlockPool pool;
    juce::MemoryBlock block (GetParam().size, false);
    const auto* storage = block.getData();
    pool.give (std::move (block));

    EXPECT_EQ (block.getData(), nullptr);
    EXPECT_EQ (pool.getBytesHeld(), GetParam().kept ? GetParam().size : 0u);

    // A block let go may well come back from the allocator at the same
    // address, so only a kept one is checked by its storage.
    const auto taken = pool.take (GetParam().size);
    EXPECT_EQ (taken.getSize(), GetParam().size);

    if (GetParam().kept)
    {
        EXPECT_EQ (taken.getData(), storage);
    }

    EXPECT_EQ (pool.getBytesHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Sizes, PayloadBlockPoolSizes,
                          testing::Values (KeepCase{0, false}, KeepCase{64, false},
                                           KeepCase{PayloadBlockPool::minBlockSize - 1, false},
                                           KeepCase{PayloadBlockPool::minBlockSize, true}, KeepCase{65536, true},
                                           KeepCase{PayloadBlockPool::maxBlockSize, true},
                                           KeepCase{PayloadBlockPool::maxBlockSize + 1, false}));

TEST (PayloadBlockPool, HandsOutOnlyABlockOfTheSizeAskedAndEachOnlyOnce)
{
    PayloadBlockPool pool;
    juce::MemoryBlock a (65536, false), b (8192, false);
    const auto* storageA = a.getData();
    pool.give (std::move (a));
    pool.give (std::move (b));

    const auto other = pool.take (65537);
    EXPECT_EQ (other.getSize(), 65537u);
    EXPECT_EQ (pool.getBytesHeld(), 65536u + 8192u);

    const auto first = pool.take (65536);
    const auto second = pool.take (65536);
    EXPECT_EQ (first.getData(), storageA);
    EXPECT_NE (second.getData(), storageA);
    EXPECT_EQ (pool.getBytesHeld(), 8192u);
}

TEST (PayloadBlockPool, AMovedFromBlockIsIgnored)
{
    PayloadBlockPool pool;
    juce::MemoryBlock block (65536, false);
    auto keeper = std::move (block); // the framework leaves the size behind
    pool.give (std::move (block));
    EXPECT_EQ (pool.getBytesHeld(), 0u);
}

TEST (PayloadBlockPool, LetsTheOldestGoPastItsLimitAndEverythingOnRelease)
{
    PayloadBlockPool pool;
    const auto size = PayloadBlockPool::maxBlockSize;
    const auto fit = PayloadBlockPool::maxBytesHeld / size;
    std::vector<const void*> storage;

    for (size_t i = 0; i <= fit; ++i)
    {
        juce::MemoryBlock block (size, false);
        storage.push_back (block.getData());
        pool.give (std::move (block));
    }

    EXPECT_EQ (pool.getBytesHeld(), fit * size);

    // Newest first, and the very first one is gone.
    for (size_t i = fit; i >= 1; --i)
        EXPECT_EQ (pool.take (size).getData(), storage[i]) << i;

    EXPECT_EQ (pool.getBytesHeld(), 0u);

    pool.give (juce::MemoryBlock (size, false));
    pool.release();
    EXPECT_EQ (pool.getBytesHeld(), 0u);
}

TEST (PayloadBlockPool, LetsItsBlocksGoOnlyOnceUnusedForTheTimeGiven)
{
    PayloadBlockPool pool;
    pool.give (juce::MemoryBlock (65536, false));

    pool.releaseIfUnusedFor (60000.0);
    EXPECT_EQ (pool.getBytesHeld(), 65536u);

    pool.releaseIfUnusedFor (0.0);
    EXPECT_EQ (pool.getBytesHeld(), 0u);
}

TEST (PayloadBlockPool, ThePoolsOfAProcessHoldNoMoreTogetherThanTheirSharedLimit)
{
    // One pool per instance's socket: many instances that all trade large
    // frames keep only the process's share between them.
    const auto size = PayloadBlockPool::maxBlockSize;
    const auto fillOne = [size] (PayloadBlockPool& pool)
    {
        for (size_t i = 0; i < PayloadBlockPool::maxBytesHeld / size; ++i)
            pool.give (juce::MemoryBlock (size, false));
    };

    std::vector<std::unique_ptr<PayloadBlockPool>> pools;
    size_t together = 0;

    while (together + PayloadBlockPool::maxBytesHeld <= PayloadBlockPool::maxBytesHeldInProcess)
    {
        pools.push_back (std::make_unique<PayloadBlockPool>());
        fillOne (*pools.back());
        EXPECT_EQ (pools.back()->getBytesHeld(), PayloadBlockPool::maxBytesHeld);
        together += pools.back()->getBytesHeld();
    }

    PayloadBlockPool late;
    late.give (juce::MemoryBlock (size, false));
    EXPECT_EQ (late.getBytesHeld(), 0u);

    // What another pool lets go, taken, released or with the pool itself,
    // is room for the late one again.
    const auto taken = pools.front()->take (size);
    late.give (juce::MemoryBlock (size, false));
    EXPECT_EQ (late.getBytesHeld(), size);

    pools.front()->release();
    pools.back().reset();
    fillOne (late);
    EXPECT_EQ (late.getBytesHeld(), PayloadBlockPool::maxBytesHeld);

    // A pool at the process's limit keeps its newest blocks in place of its oldest.
    pools.clear();
    late.release();
    PayloadBlockPool other;
    fillOne (other);
    fillOne (late);
    std::vector<const void*> newest;

    for (int i = 0; i < 2; ++i)
    {
        juce::MemoryBlock block (size, false);
        newest.push_back (block.getData());
        late.give (std::move (block));
    }

    EXPECT_LE (late.getBytesHeld() + other.getBytesHeld(), PayloadBlockPool::maxBytesHeldInProcess);
    EXPECT_EQ (late.take (size).getData(), newest[1]);
    EXPECT_EQ (late.take (size).getData(), newest[0]);
}
} // namespace
