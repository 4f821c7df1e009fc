/*
 * Tests how a RoomDirectory tracks who was heard in which room. Times are plain millisecond
 * numbers passed in by the tests, so expiry and freezes are checked without waiting. Each test
 * builds on one directory step by step, so the order of its calls matters.
 */
#include "vq_networking/RoomDirectory.h"

#include <gmock/gmock.h>

using vq_networking::RoomDirectory;

namespace
{
// Keeps the directory's order, so comparisons also check the sorting.
std::vector<juce::Uuid> uuidsIn (const RoomDirectory& directory, int room)
{
    std::vector<juce::Uuid> result;

    for (const auto& occupant : directory.getOccupants (room))
        result.push_back (occupant.uuid);

    return result;
}
} // namespace

TEST (RoomDirectory, ReportsOnlyChangesOfWhoIsWhere)
{
    RoomDirectory directory;
    // A default-constructed juce::Uuid is random, so these two differ.
    const juce::Uuid a, b;

    EXPECT_TRUE (directory.noteHeard (1, a, "198.18.0.1", 18607, 1000));
    EXPECT_FALSE (directory.noteHeard (1, a, "198.18.0.1", 18607, 1300)); // the same announce again
    EXPECT_TRUE (directory.noteHeard (1, a, "198.18.0.1", 18608, 1600));  // another TCP port
    EXPECT_TRUE (directory.noteHeard (3, a, "198.18.0.1", 18608, 1900));  // moved
    EXPECT_TRUE (directory.getOccupants (1).empty());
    EXPECT_EQ (uuidsIn (directory, 3), std::vector<juce::Uuid> { a });

    EXPECT_TRUE (directory.noteHeard (3, b, "198.18.0.2", 18609, 2500));
    EXPECT_EQ (uuidsIn (directory, 3), (std::vector<juce::Uuid> { b, a })); // most recent first

    // Times never move backwards.
    directory.noteHeard (3, b, "198.18.0.2", 18609, 100);
    EXPECT_EQ (directory.getOccupants (3).front().lastHeardMs, 2500);
}

TEST (RoomDirectory, ForgetsOccupantsSilentForMoreThanFiveSeconds)
{
    RoomDirectory directory;
    const juce::Uuid a, b;
    directory.noteHeard (2, a, "h", 1, 10000);
    directory.noteHeard (5, b, "h", 2, 11000);

    directory.forgetSilent (15000); // a: exactly 5000 ms, stays
    EXPECT_EQ (uuidsIn (directory, 2), std::vector<juce::Uuid> { a });

    // Now a has been silent for 5001 ms and goes, while b, heard at 11000, has been silent for
    // 4001 ms and stays.
    directory.forgetSilent (15001);
    EXPECT_TRUE (directory.getOccupants (2).empty());
    EXPECT_EQ (uuidsIn (directory, 5), std::vector<juce::Uuid> { b });

    // A freeze moves the times forward, never past now.
    directory.shiftForFreeze (30000, 20000);
    // 11000 plus a shift of 30000 would be 41000, so it is capped at the current time, 20000.
    EXPECT_EQ (directory.getOccupants (5).front().lastHeardMs, 20000);
    directory.forgetSilent (25000);
    EXPECT_EQ (uuidsIn (directory, 5), std::vector<juce::Uuid> { b });
}
