// End-to-end discovery: probe processes on the test's private network find each
// other, forget one that vanished without a goodbye, and keep to their rooms.

#include "vq_networking/ProbeProcess.h"

#include <gmock/gmock.h>

using namespace vq_test;

namespace
{
// The log folder is declared before the process because the process's arguments contain its path.
// The start data comes last and is filled in by the constructor's body.
struct RunningProbe
{
    RunningProbe (const juce::String& name, int room)
        : process ({"--name", name, "--version", "0.8.3", "--room", juce::String (room), "--log-dir",
                    logs.folder.getFullPathName()})
    {
        // Without a start line the start data keeps its defaults, which is why the first test
        // checks for a uuid of 32 characters before it uses one.
        if (auto line = process.readStartLine())
            start = *line;
    }

    // The log lines about hearing and paths name a peer by these first eight characters; those
    // about new and erased peers carry the whole uuid.
    juce::String id8() const { return start.uuid.substring (0, 8); }

    TemporaryFolder logs;
    ProbeProcess process;
    ProbeStart start;
};

// Has to be called before a probe is started, because a process gets its environment at its start.
// The port differs from the 27500 used in PeerProbeTest.cpp, which keeps the two groups of probes
// apart.
void useOwnAnnouncePort() { ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27600", 1); }
} // namespace

TEST (PeerProbeDiscovery, TwoProbesHearEachOtherFindAPathAndConnect)
{
    useOwnAnnouncePort();
    RunningProbe alpha ("ALPHA", 1);
    RunningProbe bravo ("BRAVO", 1);
    ASSERT_EQ (alpha.start.uuid.length(), 32);
    ASSERT_EQ (bravo.start.uuid.length(), 32);

    // The same three lines are expected in both logs, so the second pair swaps the roles.
    for (auto [self, other] : {std::pair (&alpha, &bravo), std::pair (&bravo, &alpha)})
    {
        const auto& folder = self->logs.folder;
        EXPECT_TRUE (waitForLogLine (folder, "Discovery: hearing " + other->id8() + " from 198.18.0."));
        EXPECT_TRUE (waitForLogLine (folder, "Peer " + self->id8() + ": path to " + other->id8() + " via 198.18.0."));
        EXPECT_TRUE (waitForLogLine (folder, "new peer " + juce::String (other == &alpha ? "ALPHA" : "BRAVO") +
                                                 "-v0.8.3@" + other->start.uuid));
    }

    EXPECT_TRUE (alpha.process.stop());
    EXPECT_TRUE (bravo.process.stop());
}

TEST (PeerProbeDiscovery, AProbeKilledWithoutAGoodbyeIsErasedAfterFiveSecondsOfSilence)
{
    useOwnAnnouncePort();
    RunningProbe alpha ("ALPHA", 1);
    RunningProbe bravo ("BRAVO", 1);
    // Alpha has to know Bravo before the kill, or there would be nothing to erase.
    ASSERT_TRUE (waitForLogLine (alpha.logs.folder, "new peer BRAVO-v0.8.3@" + bravo.start.uuid));

    const auto erased = bravo.start.uuid + " not seen for long, erasing from peers";
    bravo.process.killHard();
    // Looked up right after the kill, to show that the silence causes the erasure and not the end
    // of the process.
    EXPECT_FALSE (logText (alpha.logs.folder).contains (erased));

    // Five seconds of silence and at most one cleanup tick (500 ms), with a generous margin.
    EXPECT_TRUE (waitForLogLine (alpha.logs.folder, erased, 15000));
    // That line follows a goodbye, which a killed process cannot send.
    EXPECT_FALSE (logText (alpha.logs.folder).contains ("peer disconnected BRAVO@"));

    EXPECT_TRUE (alpha.process.stop());
}

TEST (PeerProbeDiscovery, AProbeInRoomThreeIsHeardButNeverConnectedFromRoomOne)
{
    useOwnAnnouncePort();
    RunningProbe alpha ("ALPHA", 1);
    RunningProbe bravo ("BRAVO", 3);

    // Hearing is proved first, in both directions. Without it, the missing lines checked below
    // could just as well mean that the probes had not found each other at all.
    EXPECT_TRUE (waitForLogLine (alpha.logs.folder, "Discovery: hearing " + bravo.id8() + " from "));
    EXPECT_TRUE (waitForLogLine (bravo.logs.folder, "Discovery: hearing " + alpha.id8() + " from "));
    EXPECT_THAT (logText (alpha.logs.folder).toStdString(), ::testing::HasSubstr (", room 3"));

    // Several announce rounds later still nothing more than hearing.
    juce::Thread::sleep (2000);

    for (const auto* probe : {&alpha, &bravo})
    {
        const auto text = logText (probe->logs.folder);
        EXPECT_FALSE (text.contains ("new peer ")) << text;
        EXPECT_FALSE (text.contains (": path to ")) << text;
    }

    EXPECT_TRUE (alpha.process.stop());
    EXPECT_TRUE (bravo.process.stop());
}
