#include "vq_networking/messages/RecentAnnounces.h"

#include <gtest/gtest.h>

#include <vector>

namespace vq_networking
{
namespace
{
    // What was kept is found by its bytes alone, byte for byte: an announce
    // of other ports or another room is another announce, and a full table
    // gives up the one it kept longest.
    TEST (RecentAnnounces, FindsKeptAnnouncesByTheirExactBytesAndGivesUpTheOldest)
    {
        RecentAnnounces recent;
        const juce::Uuid uuid;
        const auto bytesOf = [&] (int udpPort, int room)
        { return AnnounceMessage (uuid, udpPort, 4001, room).toMemoryBlock(); };

        const auto first = bytesOf (3001, 1);
        EXPECT_EQ (recent.find (first), nullptr);
        recent.remember (first, AnnounceMessage (uuid, 3001, 4001, 1));

        const auto* found = recent.find (bytesOf (3001, 1));
        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->uuid, uuid);
        EXPECT_EQ (found->udpPort, 3001);
        EXPECT_EQ (found->tcpPort, 4001);
        EXPECT_EQ (found->room, 1);

        EXPECT_EQ (recent.find (bytesOf (3002, 1)), nullptr);
        EXPECT_EQ (recent.find (bytesOf (3001, 7)), nullptr);

        auto cut = first;
        cut.setSize (first.getSize() - 1);
        EXPECT_EQ (recent.find (cut), nullptr);

        for (int i = 1; i <= (int)RecentAnnounces::capacity; ++i)
            recent.remember (bytesOf (3001 + i, 1), AnnounceMessage (uuid, 3001 + i, 4001, 1));

        EXPECT_EQ (recent.find (first), nullptr);

        for (int i = 1; i <= (int)RecentAnnounces::capacity; ++i)
        {
            const auto* kept = recent.find (bytesOf (3001 + i, 1));
            ASSERT_NE (kept, nullptr) << i;
            EXPECT_EQ (kept->udpPort, 3001 + i);
        }
    }
} // namespace
} // namespace vq_networking
