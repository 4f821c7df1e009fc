/*
 * Feeds a DropCounter made-up millisecond times and reads the log files back to see which drops
 * were written, so the minute's limit is tested without waiting.
 */
#include "bridge/DropCounter.h"

#include "TestSupport.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

namespace
{
int linesContaining (const juce::String& text)
{
    int count = 0;

    for (const auto& file : vq_networking::Diagnostics::getLogFiles())
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());

        for (const auto& line : lines)
            count += line.contains (text) ? 1 : 0;
    }

    return count;
}

// Initialises the process's diagnostics log, which works once per process: CTest
// runs every TEST in a process of its own.
TEST (DropCounter, CountsEveryDropAndLogsAtMostOnceAMinute)
{
    vq_test::TemporaryFolder folder;
    vq_networking::Diagnostics::initialise ("drop-counter-test", folder.folder);

    DropCounter drops ("pending MIDI");
    const juce::String line ("JitterBuffer: pending MIDI is full");

    drops.drop (1000);
    EXPECT_EQ (linesContaining (line), 1);

    drops.drop (1001);
    drops.drop (60999);
    EXPECT_EQ (linesContaining (line), 1) << "still within the minute";

    // Exactly 60000 ms after the first logged drop, so this one is logged again. Its line carries
    // the total of 4, including the two drops at 1001 and 60999 that stayed silent.
    drops.drop (61000);
    EXPECT_EQ (linesContaining (line), 2);
    EXPECT_TRUE (linesContaining ("4 dropped so far") == 1);
    EXPECT_EQ (drops.getCount(), 4);
}

} // namespace
