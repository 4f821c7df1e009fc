/*
 * Checks how a vector clock compares, serialises and merges, and what a copy of it costs in heap
 * memory. Most tests build their clocks from peer and counter pairs and run a table of cases,
 * printing the index of a failing one. The comparison result acts as the reference: once its cases
 * are fixed by hand, the "known to" answers of single clocks and of the table are held against it.
 * Byte tests assemble the expected encoding by hand, so they also pin the layout, not just the
 * round trip.
 */
#include "vq_networking/sync/VectorClock.h"
#include "vq_networking/sync/ClockTable.h"
#include "vq_networking/sync/SyncTrace.h"

#include <gtest/gtest.h>
#include <malloc.h>

using vq_networking::VectorClock;
using Ordering = VectorClock::Ordering;

namespace
{
// The first bytes, 00 here and ff in the next one, place the two at opposite ends of the byte
// order; the tests that need a third peer give it 80 to fall between them. A comparison of signed
// bytes would sort them differently.
const juce::Uuid u ("00000000000000000000000000000001");
const juce::Uuid v ("ff000000000000000000000000000002");

VectorClock clockOf (std::initializer_list<std::pair<juce::Uuid, int>> entries)
{
    VectorClock clock;

    for (const auto& [peer, counter] : entries)
        clock.set (peer, counter);

    return clock;
}

juce::MemoryBlock bytesOf (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;

    // Appends only the first byte in memory of each int, which is its low byte on a little-endian
    // machine, so 0xff becomes the single byte ff.
    for (auto b : bytes)
        block.append (&b, 1);

    return block;
}

juce::MemoryBlock withUuid (juce::MemoryBlock block, const juce::Uuid& id)
{
    // Adds the raw 16 bytes with no length or separator. The block came in by value, so the
    // caller's own block keeps its content.
    block.append (id.getRawData(), 16);
    return block;
}
} // namespace

TEST (VectorClock, ComparesEntryByEntryWithAbsentAsZero)
{
    struct Case
    {
        VectorClock x, y;
        Ordering expected;
    };

    // Concurrent needs each side to be ahead somewhere: with {u 2, v 1} against {u 1, v 2}, the
    // left leads on u and the right on v. An explicit zero for v counts the same as no entry for
    // v.
    const Case cases[] = {
        {clockOf ({{u, 1}}), {}, Ordering::after},
        {{}, clockOf ({{u, 1}}), Ordering::before},
        {clockOf ({{u, 1}}), clockOf ({{v, 1}}), Ordering::concurrent},
        {clockOf ({{u, 1}, {v, 0}}), clockOf ({{u, 1}}), Ordering::equal},
        {{}, {}, Ordering::equal},
        {clockOf ({{u, 2}, {v, 1}}), clockOf ({{u, 1}, {v, 1}}), Ordering::after},
        {clockOf ({{u, 2}, {v, 1}}), clockOf ({{u, 1}, {v, 2}}), Ordering::concurrent},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (cases[i].x.compare (cases[i].y), cases[i].expected) << "case " << i;
}

TEST (VectorClock, KnowsWhatItComparesBeforeOrEqualTo)
{
    // Clocks over three peers with counters from -1 to 2, absent as often as
    // zero: every pair, both ways, as compare orders them.
    const juce::Uuid w ("80000000000000000000000000000003");
    const juce::Uuid peers[] = {u, w, v};
    // The fixed seed gives the same sequence of clocks on each run, so a failing pair can be
    // reproduced.
    juce::Random random (1234);
    std::vector<VectorClock> clocks;

    for (int i = 0; i < 60; ++i)
    {
        VectorClock clock;

        for (const auto& peer : peers)
            if (random.nextInt (3) > 0)
                clock.set (peer, random.nextInt (4) - 1);

        clocks.push_back (clock);
    }

    for (const auto& a : clocks)
    {
        // The inner loop also meets the clock itself, so the equal ordering is covered for every
        // clock.
        for (const auto& b : clocks)
        {
            const auto ordering = a.compare (b);
            ASSERT_EQ (a.isKnownTo (b), ordering == Ordering::before || ordering == Ordering::equal)
                << vq_networking::clockText (a) << " against " << vq_networking::clockText (b);
        }
    }
}

TEST (VectorClock, ATableOfClocksAnswersAsTheClocksCompare)
{
    // Clocks naming different peers, one none at all: every pair as compare has it.
    const juce::Uuid w ("80000000000000000000000000000003");
    const std::vector<VectorClock> clocks = {
        {},
        clockOf ({{u, 1}}),
        clockOf ({{v, 1}}),
        clockOf ({{u, 2}, {v, 1}}),
        clockOf ({{u, 1}, {w, 4}}),
        clockOf ({{u, 2}, {v, 1}, {w, 4}}),
        clockOf ({{w, 5}, {v, 0}}),
    };

    // Row i points at clocks[i], so the table's indices match the vector's. The pointers stay
    // valid because the vector is const and outlives the table.
    std::vector<const VectorClock*> rows;

    for (const auto& clock : clocks)
        rows.push_back (&clock);

    const vq_networking::ClockTable table (rows);

    for (size_t a = 0; a < clocks.size(); ++a)
    {
        for (size_t b = 0; b < clocks.size(); ++b)
        {
            const auto ordering = clocks[a].compare (clocks[b]);
            EXPECT_EQ (table.isKnownTo (a, b), ordering == Ordering::before || ordering == Ordering::equal)
                << a << " against " << b;
        }
    }
}

TEST (VectorClock, OneEntryEncodesAsTwentyFourBytesAndBack)
{
    const auto clock = clockOf ({{u, 3}});
    const auto bytes = clock.toMemoryBlock();

    // The layout is a four-byte little-endian count, then 16 bytes of uuid and a four-byte
    // little-endian counter per entry: 4 + 16 + 4 = 24.
    auto expected = withUuid (bytesOf ({1, 0, 0, 0}), u);
    expected.append ("\x03\x00\x00\x00", 4);

    EXPECT_EQ (bytes, expected);
    EXPECT_EQ (VectorClock::fromMemoryBlock (bytes).getEntries(), clock.getEntries());
    EXPECT_EQ (VectorClock().toMemoryBlock(), bytesOf ({0, 0, 0, 0}));
}

TEST (VectorClock, ReadsWhatTheBytesHold)
{
    // The count claims five entries but the data holds two; reading keeps those two and stops
    // where the bytes end.
    auto twoOfFive = withUuid (bytesOf ({5, 0, 0, 0}), u);
    twoOfFive.append ("\x07\x00\x00\x00", 4);
    twoOfFive = withUuid (twoOfFive, v);
    twoOfFive.append ("\x09\x00\x00\x00", 4);

    // Only two of the counter's four bytes are there. The entry is kept with counter 0, not the 5
    // that the partial bytes would suggest.
    auto shortCounter = withUuid (bytesOf ({1, 0, 0, 0}), u);
    shortCounter.append ("\x05\x00", 2);

    auto repeated = withUuid (bytesOf ({2, 0, 0, 0}), u);
    repeated.append ("\x01\x00\x00\x00", 4);
    repeated = withUuid (repeated, u);
    repeated.append ("\x04\x00\x00\x00", 4);

    struct Case
    {
        juce::MemoryBlock bytes;
        VectorClock expected;
    };

    const Case cases[] = {
        {twoOfFive, clockOf ({{u, 7}, {v, 9}})},
        {shortCounter, clockOf ({{u, 0}})},
        {repeated, clockOf ({{u, 4}})},
        {bytesOf ({1, 0, 0}), {}},
        {bytesOf ({0xff, 0xff, 0xff, 0xff}), {}},                               // negative count
        {withUuid (bytesOf ({0xff, 0xff, 0xff, 0x7f}), u), clockOf ({{u, 0}})}, // huge count, little data
        {{}, {}},
    };

    // Compares the entries rather than the ordering, because compare treats a zero entry and an
    // absent one as equal and would miss the difference between {u 0} and an empty clock.
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (VectorClock::fromMemoryBlock (cases[i].bytes).getEntries(), cases[i].expected.getEntries())
            << "case " << i;
}

TEST (VectorClock, EncodesInByteOrderOfTheUuids)
{
    // Set in the reverse of uuid order, so an encoding in insertion order would put v first and
    // fail.
    const auto clock = clockOf ({{v, 1}, {u, 2}});
    const auto bytes = clock.toMemoryBlock();
    ASSERT_EQ (bytes.getSize(), 44u);
    // Skips the four-byte count to reach the first entry's uuid. The size checked above is 4 + 2 *
    // 20 = 44, which keeps this read inside the block.
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 4, u.getRawData(), 16), 0);
}

TEST (VectorClock, MergeTakesTheLargerCounter)
{
    auto clock = clockOf ({{u, 3}, {v, 1}});
    clock.mergeWith (clockOf ({{u, 1}, {v, 5}}));
    EXPECT_EQ (clock.getEntries(), clockOf ({{u, 3}, {v, 5}}).getEntries());
}

TEST (VectorClock, MergeAddsThePeersItLacksInUuidOrder)
{
    const juce::Uuid w ("80000000000000000000000000000003");

    struct Case
    {
        VectorClock clock, other, expected;
    };

    // The new peers land after, before and between those already held. In the third case w keeps
    // its 2 over the incoming 1, and in the last a counter given as -2 ends up as an entry of 0.
    const Case cases[] = {
        {clockOf ({{u, 3}}), clockOf ({{v, 5}}), clockOf ({{u, 3}, {v, 5}})},
        {clockOf ({{v, 1}}), clockOf ({{w, 4}, {u, 2}}), clockOf ({{u, 2}, {w, 4}, {v, 1}})},
        {clockOf ({{w, 2}}), clockOf ({{u, 1}, {w, 1}, {v, 7}}), clockOf ({{u, 1}, {w, 2}, {v, 7}})},
        {{}, clockOf ({{u, -2}}), clockOf ({{u, 0}})},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto clock = cases[i].clock;
        clock.mergeWith (cases[i].other);
        EXPECT_EQ (clock.getEntries(), cases[i].expected.getEntries()) << "case " << i;
        // Looks the peer up as well, so an entry that is present but can't be found after the
        // insertions would show.
        EXPECT_EQ (clock.get (u), cases[i].expected.get (u)) << "case " << i;
    }
}

TEST (VectorClock, AClockOfARoomOfSixteenIsHeldInLittleMoreThanItsEntries)
{
    // Every change record, element and message of a room carries one: a room
    // of sixteen playing holds thousands of copies at once.
    VectorClock clock;

    for (int i = 0; i < 16; ++i)
        clock.increment (juce::Uuid());

    constexpr size_t copies = 1000;
    std::vector<VectorClock> held;
    // Reserving before the first reading keeps the vector's own buffer out of the measurement,
    // leaving what the copies allocate for themselves.
    held.reserve (copies);
    const auto before = ::mallinfo2().uordblks;

    for (size_t i = 0; i < copies; ++i)
        held.push_back (clock);

    const auto bytesPerCopy = (double)(::mallinfo2().uordblks - before) / (double)copies;

    // A sanitizer's allocator keeps its own books.
    if (bytesPerCopy <= 0.0)
        GTEST_SKIP() << "the allocator does not count its blocks here";

    // An entry is 16 bytes of uuid and 4 of counter, so sixteen take 320; with 64 bytes of
    // allowance a copy may use at most 384.
    EXPECT_LE (bytesPerCopy, 16.0 * 20.0 + 64.0);
    EXPECT_EQ (held.back(), clock);
}
