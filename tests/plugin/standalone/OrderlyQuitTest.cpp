#include "SignalledProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

/* The standalone instrument, asked by the system to stop, quits in order: it
   saves its settings and ends with status 0 instead of dying of the signal. */

namespace
{
class StandaloneOrderlyQuit : public testing::TestWithParam<int>
{
};

TEST_P (StandaloneOrderlyQuit, EndsWithStatusZeroAndSavesItsSettings)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    vq_test::TemporaryFolder home;
    vq_test::SignalledProgram program (KLOM_STANDALONE_PROGRAM, home.folder.getFullPathName().toStdString());
    ASSERT_TRUE (program.start());

    // Both handlers go in together; the framework has one of its own for SIGINT.
    ASSERT_TRUE (program.waitUntilCatching (SIGTERM)) << vq_test::SignalledProgram::describe (program.getStatus());

    const auto status = program.stopWith (GetParam(), 20000);
    ASSERT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
        << vq_test::SignalledProgram::describe (status);
    EXPECT_TRUE ((home / ".config/KLOM.settings").existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneOrderlyQuit, testing::Values (SIGTERM, SIGINT),
                          [] (const auto& info) { return std::string (info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });
} // namespace
