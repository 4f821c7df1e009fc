// End-to-end: peers in separate processes (build/tools/vq_peer_probe) on the test's
// private network.

#include "vq_networking/ProbeProcess.h"

#include <gmock/gmock.h>

#include <cstdlib>

using namespace vq_test;

TEST (PeerProbes, ACleanStopSaysQuitAndTheOtherPeerLogsTheDisconnection)
{
    // Both probes announce on a port of their own choosing, away from the default.
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27500", 1);

    TemporaryFolder alphaLogs, bravoLogs;
    ProbeProcess alpha (
        {"--name", "ALPHA", "--version", "1.2.3", "--holder", "--log-dir", alphaLogs.folder.getFullPathName()});
    ProbeProcess bravo ({"--name", "BRAVO", "--version", "0.8.3", "--log-dir", bravoLogs.folder.getFullPathName()});
    ASSERT_TRUE (alpha.isRunning());
    ASSERT_TRUE (bravo.isRunning());

    const auto alphaStart = alpha.readStartLine();
    const auto bravoStart = bravo.readStartLine();
    ASSERT_TRUE (alphaStart.has_value());
    ASSERT_TRUE (bravoStart.has_value());
    EXPECT_EQ (alphaStart->uuid.length(), 32);
    EXPECT_NE (alphaStart->tcpPort, bravoStart->tcpPort);
    EXPECT_NE (alphaStart->udpPort, bravoStart->udpPort);
    EXPECT_EQ (alphaStart->tcpPort / 1000, (27500 + 1001) / 1000);

    // They find each other and exchange definitions.
    EXPECT_TRUE (waitForLogLine (bravoLogs.folder, "new peer ALPHA-v1.2.3@" + alphaStart->uuid));
    EXPECT_TRUE (waitForLogLine (alphaLogs.folder, "new peer BRAVO-v0.8.3@" + bravoStart->uuid));

    // A clean stop says goodbye: the other side hears "/quit" instead of waiting for silence.
    EXPECT_TRUE (alpha.stop());
    EXPECT_TRUE (waitForLogLine (bravoLogs.folder, "peer disconnected ALPHA@" + alphaStart->uuid));
    EXPECT_FALSE (logText (bravoLogs.folder).contains (alphaStart->uuid + " not seen for long"));

    EXPECT_TRUE (bravo.stop());
}
