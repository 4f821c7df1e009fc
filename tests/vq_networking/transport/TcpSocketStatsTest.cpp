/*
 * These tests drive a TcpSocketStats through record and recordLoopPass, then check what comes back
 * as a snapshot, as a list of recent stalls and as a formatted text table. Timings are passed in
 * as plain milliseconds, so the expected averages and maxima are exact. Time stamps come from the
 * object under test, so the expected text is built from the snapshot and stall entries rather than
 * from a clock read here.
 */
#include "vq_networking/transport/TcpSocketStats.h"

#include <gtest/gtest.h>

using vq_networking::Address;
using vq_networking::TcpSocketStats;
using Operation = TcpSocketStats::Operation;

TEST (TcpSocketStats, FreshSummaryHasZeroRowsAndNoStallSection)
{
    TcpSocketStats stats;
    const auto snapshot = stats.snapshot();

    // The loop pass row ends after its maximum, as it has no failed column. Without stalls the
    // text stops at the stall count, with no "recent stalls" heading.
    const juce::String expected = "TCP stats since " + snapshot.since.toString (true, true, true, false) +
                                  "\n"
                                  "                  count    avg ms    max ms  failed\n"
                                  "connect               0       0.0       0.0       0\n"
                                  "write                 0       0.0       0.0       0\n"
                                  "read                  0       0.0       0.0       0\n"
                                  "queue latency         0       0.0       0.0       0\n"
                                  "TCP loop pass         0       0.0       0.0\n"
                                  "stalls >= 100.0 ms: 0\n";

    EXPECT_EQ (stats.formatSummary (snapshot), expected);
}

TEST (TcpSocketStats, SummaryAfterStallsListsThemWithTheirOutcome)
{
    TcpSocketStats stats;
    const Address peer{"198.18.0.2", 18607};

    // 150.04 is printed as 150.0 because the table keeps one decimal.
    stats.record (Operation::connecting, peer, 150.04, false); // stall, failed
    stats.record (Operation::writing, peer, 99.9, true);       // just below the threshold
    stats.record (Operation::reading, peer, 100.0, true);      // exactly the threshold
    // Brings the write average to (99.9 + 0.25) / 2 = 50.075, printed as 50.1, while the maximum
    // stays 99.9.
    stats.record (Operation::writing, peer, 0.25, true);
    stats.recordLoopPass (500.0); // never a stall

    const auto stalls = stats.recentStalls();
    ASSERT_EQ (stalls.size(), 2u);

    // Rebuilds the stamp of a stall line. The padding matters: 7 ms must read ".007", not ".7".
    auto stamp = [] (const juce::Time& t)
    { return t.formatted ("%H:%M:%S") + "." + juce::String (t.getMilliseconds()).paddedLeft ('0', 3); };

    const auto snapshot = stats.snapshot();
    const juce::String expected = "TCP stats since " + snapshot.since.toString (true, true, true, false) +
                                  "\n"
                                  "                  count    avg ms    max ms  failed\n"
                                  "connect               1     150.0     150.0       1\n"
                                  "write                 2      50.1      99.9       0\n"
                                  "read                  1     100.0     100.0       0\n"
                                  "queue latency         0       0.0       0.0       0\n"
                                  "TCP loop pass         1     500.0     500.0\n"
                                  "stalls >= 100.0 ms: 2\n"
                                  "\n"
                                  "recent stalls (oldest first):\n" +
                                  stamp (stalls[0].time) + " connect 198.18.0.2:18607 150.0 ms (failed)\n" +
                                  stamp (stalls[1].time) + " read 198.18.0.2:18607 100.0 ms\n";

    EXPECT_EQ (stats.formatSummary (snapshot), expected);
}

TEST (TcpSocketStats, RingKeepsTheLatest200StallsOldestFirst)
{
    TcpSocketStats stats;

    // The port doubles as a serial number. With 205 stalls and room for 200, ports 0 to 4 fall out
    // and 5 to 204 remain, while the snapshot's counter still gives all 205.
    for (int i = 0; i < 205; ++i)
        stats.record (Operation::writing, {"h", i}, 100.0 + i, true);

    const auto stalls = stats.recentStalls();
    ASSERT_EQ (stalls.size(), 200u);
    EXPECT_EQ (stalls.front().address.port, 5);
    EXPECT_EQ (stalls.back().address.port, 204);
    EXPECT_EQ (stats.snapshot().stalls, 205);
}

TEST (TcpSocketStats, NonPositiveDurationsCountAsZeroAndMaximumNeverDrops)
{
    TcpSocketStats stats;
    stats.record (Operation::queueLatency, {}, 3.0, true);
    // The negative duration adds nothing to the total, yet the call still counts as one operation
    // and one failure. Subtracting it would leave a total of -2.0.
    stats.record (Operation::queueLatency, {}, -5.0, false);
    stats.record (Operation::queueLatency, {}, 0.0, true);

    const auto d = stats.snapshot().queueLatency;
    EXPECT_EQ (d.count, 3);
    EXPECT_EQ (d.failed, 1);
    EXPECT_DOUBLE_EQ (d.totalMs, 3.0);
    EXPECT_DOUBLE_EQ (d.maxMs, 3.0);
}

TEST (TcpSocketStats, WideCountIsWrittenWholeAndShiftsItsRow)
{
    TcpSocketStats stats;
    auto snapshot = stats.snapshot();
    // Count columns end at character 23. The label and a space take 14, so nine digits fit; these
    // eleven push the rest of the row two characters right.
    snapshot.loopPass.count = 12345678901;
    EXPECT_TRUE (stats.formatSummary (snapshot).contains ("TCP loop pass 12345678901       0.0       0.0\n"));
}
