/*
 * Checks how RoomDirectory records which peer was last heard in which room, at which host and
 * port, and when. The tests feed it announces through noteHeard and read the result back through
 * getOccupants and the membership counter. Time is a plain millisecond argument, so silence and
 * freezes are simulated by choosing numbers, without waiting. State builds up inside a directory,
 * so the order of the calls matters: forgetSilent and shiftForFreeze act on the times that earlier
 * noteHeard calls left behind.
 */
#include "vq_networking/peer/RoomDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

using vq_networking::RoomDirectory;
using vq_networking::UuidLess;
using Occupant = RoomDirectory::Occupant;

namespace vq_networking
{
// Readable failures instead of gtest's byte dump.
void PrintTo (const RoomDirectory::Occupant& occupant, std::ostream* os)
{
    *os << "{ " << occupant.uuid.toString().toStdString() << ", " << occupant.host.toStdString() << ", "
        << occupant.tcpPort << ", " << occupant.lastHeardMs << " }";
}
} // namespace vq_networking

namespace
{
// A UUID whose bytes are all zero but the first two, so that tests can state
// the order they expect.
juce::Uuid uuidOf (juce::uint8 first, juce::uint8 second = 0)
{
    // The empty braces zero the whole array, which keeps the bytes not set below from affecting
    // the order.
    std::array<juce::uint8, 16> bytes{};
    bytes[0] = first;
    bytes[1] = second;
    return juce::Uuid (bytes.data());
}

// Keeps the order of getOccupants, so comparing the result with a list checks the order as well as
// the membership. For tests where host, port and time don't matter.
std::vector<juce::Uuid> uuidsIn (const RoomDirectory& directory, int room)
{
    std::vector<juce::Uuid> result;

    for (const auto& occupant : directory.getOccupants (room))
        result.push_back (occupant.uuid);

    return result;
}
} // namespace

TEST (RoomDirectory, UuidsAreOrderedByUnsignedBytesFromTheFirst)
{
    struct Case
    {
        juce::Uuid smaller, larger;
    };

    // Taken as signed, 0x80 would be -128 and sort before 0x7f. In the third pair the second bytes
    // run the other way, 0xff against 0x00, so a comparison that gave them priority would fail.
    const Case cases[] = {
        {uuidOf (0x01), uuidOf (0x02)},
        {uuidOf (0x7f), uuidOf (0x80)},             // bytes are unsigned
        {uuidOf (0x01, 0xff), uuidOf (0x02, 0x00)}, // the first byte decides
        {uuidOf (0x05, 0x01), uuidOf (0x05, 0x02)},
    };

    const UuidLess less;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.smaller.toString() + " < " + c.larger.toString());
        EXPECT_TRUE (less (c.smaller, c.larger));
        EXPECT_FALSE (less (c.larger, c.smaller));
        // A strict ordering must never put a value before itself; sorted standard containers and
        // algorithms rely on that.
        EXPECT_FALSE (less (c.smaller, c.smaller));
    }
}

// The steps run in sequence on one directory, so a row's expectations depend on the rows before
// it. Inserting or reordering a row means working out the later ones again.
TEST (RoomDirectory, NoteHeardReportsArrivalsMovesAndNewAddresses)
{
    const auto a = uuidOf (0x0a);
    const auto b = uuidOf (0x0b);

    struct Step
    {
        const char* what;
        int room;
        juce::Uuid uuid;
        const char* host;
        int tcpPort;
        juce::int64 nowMs;
        // What noteHeard returns: true for a new peer or a different room, host or port, false
        // when only the time advances.
        bool expectChanged;
        bool expectMembershipChanged; // someone arrived, moved or left: not a new host or port
        // The full contents of rooms 3 and 5 after the step, most recently heard first.
        std::vector<Occupant> expectRoom3, expectRoom5;
    };

    // A peer is in one room at a time: hearing a in room 5 at 1006 also takes it out of room 3.
    // The last row returns false and yet reorders room 5, because a's time goes from 1006 to 1008
    // and passes b's 1007.
    const Step steps[] = {
        {"first announce", 3, a, "10.0.0.1", 18607, 1000, true, true, {{a, "10.0.0.1", 18607, 1000}}, {}},
        {"same announce again by broadcast",
         3,
         a,
         "10.0.0.1",
         18607,
         1001,
         false,
         false,
         {{a, "10.0.0.1", 18607, 1001}},
         {}},
        {"heard through a second interface",
         3,
         a,
         "192.168.1.4",
         18607,
         1002,
         true,
         false,
         {{a, "192.168.1.4", 18607, 1002}},
         {}},
        {"listening on another port",
         3,
         a,
         "192.168.1.4",
         18608,
         1003,
         true,
         false,
         {{a, "192.168.1.4", 18608, 1003}},
         {}},
        {"older announce form without a port",
         3,
         a,
         "192.168.1.4",
         -1,
         1004,
         true,
         false,
         {{a, "192.168.1.4", -1, 1004}},
         {}},
        {"a second peer joins",
         3,
         b,
         "10.0.0.2",
         18607,
         1005,
         true,
         true,
         {{b, "10.0.0.2", 18607, 1005}, {a, "192.168.1.4", -1, 1004}},
         {}},
        {"first peer moves to room 5",
         5,
         a,
         "192.168.1.4",
         -1,
         1006,
         true,
         true,
         {{b, "10.0.0.2", 18607, 1005}},
         {{a, "192.168.1.4", -1, 1006}}},
        {"last peer leaves room 3",
         5,
         b,
         "10.0.0.2",
         18607,
         1007,
         true,
         true,
         {},
         {{b, "10.0.0.2", 18607, 1007}, {a, "192.168.1.4", -1, 1006}}},
        {"moved peer announces again",
         5,
         a,
         "192.168.1.4",
         -1,
         1008,
         false,
         false,
         {},
         {{a, "192.168.1.4", -1, 1008}, {b, "10.0.0.2", 18607, 1007}}},
    };

    RoomDirectory directory;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Read before the call and compared only for inequality, so the test doesn't fix by how
        // much the counter grows.
        const auto membershipBefore = directory.getMembershipChanges();
        EXPECT_EQ (directory.noteHeard (step.room, step.uuid, step.host, step.tcpPort, step.nowMs), step.expectChanged);
        EXPECT_EQ (directory.getMembershipChanges() != membershipBefore, step.expectMembershipChanged);
        // Compares whole occupants, so the updated time is checked even in steps where noteHeard
        // reports no change.
        EXPECT_EQ (directory.getOccupants (3), step.expectRoom3);
        EXPECT_EQ (directory.getOccupants (5), step.expectRoom5);
    }
}

TEST (RoomDirectory, LastHeardNeverMovesBackwards)
{
    const auto a = uuidOf (0x0a);
    RoomDirectory directory;

    directory.noteHeard (2, a, "10.0.0.1", 18607, 2000);

    // An announce delayed on another path arrives after a newer one; its
    // address is still taken, its time is not.
    EXPECT_TRUE (directory.noteHeard (2, a, "10.0.0.9", 18607, 1500));
    // The host comes from the call made last, the time from the larger of 2000 and 1500.
    EXPECT_EQ (directory.getOccupants (2), (std::vector<Occupant>{{a, "10.0.0.9", 18607, 2000}}));

    // So it is not forgotten earlier than its newest announce allows.
    directory.forgetSilent (7000);
    // 7000 - 2000 is exactly the 5000 ms still allowed. Had the time dropped to 1500, the silence
    // would be 5500 ms and the peer gone.
    EXPECT_EQ (uuidsIn (directory, 2), std::vector<juce::Uuid>{a});
}

TEST (RoomDirectory, OccupantsComeMostRecentlyHeardFirstThenInUuidOrder)
{
    const auto low = uuidOf (0x10);
    const auto middle = uuidOf (0x7f);
    const auto high = uuidOf (0x80);
    const auto other = uuidOf (0x20);

    struct Heard
    {
        juce::Uuid uuid;
        juce::int64 atMs;
    };

    struct Case
    {
        const char* what;
        std::vector<Heard> announces;
        std::vector<juce::Uuid> expected;
    };

    // Announces are listed in call order. In the third case high is heard at 100 and again at 400;
    // only the newer time counts, which puts it ahead of low at 300 and middle at 200.
    const std::vector<Case> cases = {
        {"same millisecond keeps UUID order", {{high, 100}, {low, 100}, {middle, 100}}, {low, middle, high}},
        {"heard later comes first", {{low, 100}, {middle, 100}, {high, 101}}, {high, low, middle}},
        {"a new announce moves a peer to the front",
         {{high, 100}, {middle, 200}, {low, 300}, {high, 400}},
         {high, low, middle}},
        {"a peer heard elsewhere is not listed", {{low, 100}, {other, 500}}, {low}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RoomDirectory directory;

        // The peer called other goes to room 9, so its time of 500, the newest in its case, must
        // not show up in room 4.
        for (const auto& heard : c.announces)
            directory.noteHeard (heard.uuid == other ? 9 : 4, heard.uuid, "10.0.0.1", 18607, heard.atMs);

        EXPECT_EQ (uuidsIn (directory, 4), c.expected);
    }

    // Asking for a room nobody was heard in gives an empty list.
    EXPECT_TRUE (RoomDirectory().getOccupants (4).empty());
}

TEST (RoomDirectory, ForgetsOccupantsSilentForMoreThanFiveSeconds)
{
    struct Case
    {
        juce::int64 nowMs;
        bool kept;
    };

    const Case cases[] = {
        {10000, true},
        {14999, true},
        {15000, true}, // exactly 5000 ms of silence is still allowed
        {15001, false},
    };

    const auto quiet = uuidOf (0x01);
    const auto chatty = uuidOf (0x02);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.nowMs);
        RoomDirectory directory;
        directory.noteHeard (7, quiet, "10.0.0.1", 18607, 10000);
        // Heard at the very moment of the check, so its silence is 0 ms and it stays in all cases.
        // This shows that forgetting one peer leaves the others alone.
        directory.noteHeard (8, chatty, "10.0.0.2", 18607, c.nowMs);

        // Taken after both arrivals, so that a difference can only come from forgetSilent.
        const auto membershipBefore = directory.getMembershipChanges();
        directory.forgetSilent (c.nowMs);
        EXPECT_EQ (directory.getMembershipChanges() != membershipBefore, !c.kept);

        EXPECT_EQ (uuidsIn (directory, 7), c.kept ? std::vector<juce::Uuid>{quiet} : std::vector<juce::Uuid>{});
        EXPECT_EQ (uuidsIn (directory, 8), std::vector<juce::Uuid>{chatty});

        // A forgotten peer that is heard again is news; a kept one is not.
        EXPECT_EQ (directory.noteHeard (7, quiet, "10.0.0.1", 18607, c.nowMs + 1), !c.kept);
    }
}

TEST (RoomDirectory, KeepsRoomsOutsideOneToSixteen)
{
    const int rooms[] = {0, -1, 17, 1000};
    RoomDirectory directory;

    for (int i = 0; i < (int)std::size (rooms); ++i)
    {
        SCOPED_TRACE (rooms[i]);
        // A different UUID per room, 1 to 4. With a shared one, each announce would move the peer
        // out of the room before.
        const auto uuid = uuidOf ((juce::uint8) (i + 1));
        EXPECT_TRUE (directory.noteHeard (rooms[i], uuid, "10.0.0.1", 18607, 100));
        EXPECT_EQ (uuidsIn (directory, rooms[i]), std::vector<juce::Uuid>{uuid});
    }

    // And a peer moves out of such a room like out of any other.
    EXPECT_TRUE (directory.noteHeard (2, uuidOf (3), "10.0.0.1", 18607, 200));
    // UUID 3 was announced in rooms[2], which is 17, so that is the room the move must empty.
    EXPECT_TRUE (directory.getOccupants (17).empty());
    EXPECT_EQ (uuidsIn (directory, 2), std::vector<juce::Uuid>{uuidOf (3)});
}

TEST (RoomDirectory, SilenceDuringAFreezeIsNotCounted)
{
    const auto early = uuidOf (0x01);
    const auto recent = uuidOf (0x02);

    RoomDirectory directory;
    directory.noteHeard (1, early, "10.0.0.1", 18607, 1000);
    directory.noteHeard (6, recent, "10.0.0.2", 18607, 3000);

    // The process stood still; the next tick comes at 9000 and the time missed
    // is 7000 ms. Shifted by it, nobody is past now.
    directory.shiftForFreeze (7000, 9000);
    // 1000 + 7000 gives 8000. For the other peer 3000 + 7000 would give 10000, which is cut to the
    // current time, 9000.
    EXPECT_EQ (directory.getOccupants (1), (std::vector<Occupant>{{early, "10.0.0.1", 18607, 8000}}));
    EXPECT_EQ (directory.getOccupants (6), (std::vector<Occupant>{{recent, "10.0.0.2", 18607, 9000}}));

    // Without the shift, early would have been silent for 9000 - 1000 = 8000 ms and dropped here.
    directory.forgetSilent (9000);
    EXPECT_EQ (uuidsIn (directory, 1), std::vector<juce::Uuid>{early});

    // After the freeze the usual limit applies again, from the shifted times.
    directory.forgetSilent (13000);
    // Counted from the shifted 8000, the silence is exactly 5000 ms here and 5001 ms one
    // millisecond later. The peer in room 6 counts from 9000, so at 13001 it has been silent for
    // only 4001 ms and stays.
    EXPECT_EQ (uuidsIn (directory, 1), std::vector<juce::Uuid>{early});
    directory.forgetSilent (13001);
    EXPECT_TRUE (directory.getOccupants (1).empty());
    EXPECT_EQ (uuidsIn (directory, 6), std::vector<juce::Uuid>{recent});
}
