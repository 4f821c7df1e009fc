#include "SignalledProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

/* The bridge, asked by the system to stop, quits in order and ends with
   status 0 instead of dying of the signal. */

namespace
{
class BridgeOrderlyQuit : public testing::TestWithParam<int> {};

TEST_P (BridgeOrderlyQuit, EndsWithStatusZero)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    vq_test::TemporaryFolder home;

    // The bridge runs once per computer: a copy that finds another one running
    // (another test run's, say) ends at once. Then it waits for that one to go.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        vq_test::SignalledProgram program (VQ_BRIDGE_PROGRAM, home.folder.getFullPathName().toStdString());
        ASSERT_TRUE (program.start());

        // Both handlers go in together; the framework has one of its own for SIGINT.
        if (! program.waitUntilCatching (SIGTERM))
        {
            ASSERT_TRUE (program.getStatus().has_value()) << "never caught the signal";
            juce::InterProcessLock otherInstance ("juceAppLock_VANTORQUELL");
            ASSERT_TRUE (otherInstance.enter (60000));
            otherInstance.exit();
            continue;
        }

        const auto status = program.stopWith (GetParam(), 5000);
        ASSERT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
            << vq_test::SignalledProgram::describe (status);
        return;
    }

    FAIL() << "another bridge kept running";
}

INSTANTIATE_TEST_SUITE_P (Signals, BridgeOrderlyQuit, testing::Values (SIGTERM, SIGINT),
                          [] (const auto& info) { return std::string (info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });
} // namespace
