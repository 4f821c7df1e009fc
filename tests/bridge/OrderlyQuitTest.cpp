#include "ScopedEnvironment.h"
#include "SignalledProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

/* The bridge, asked by the system to stop, quits in order and ends with
   status 0 instead of dying of the signal. */

namespace
{
class BridgeOrderlyQuit : public testing::TestWithParam<int>
{
};

TEST_P (BridgeOrderlyQuit, EndsWithStatusZero)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    vq_test::TemporaryFolder home;

    // The bridge runs once per user, found through its socket in the runtime
    // folder: one of this test's own keeps other runs' bridges out of the way.
    vq_test::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", home.folder.getFullPathName().toRawUTF8());
    vq_test::ScopedEnvironment data ("XDG_DATA_HOME", (home / "data").getFullPathName().toRawUTF8());

    vq_test::SignalledProgram program (VQ_BRIDGE_PROGRAM, home.folder.getFullPathName().toStdString());
    ASSERT_TRUE (program.start());

    // Both handlers go in together; the framework has one of its own for SIGINT.
    ASSERT_TRUE (program.waitUntilCatching (SIGTERM))
        << "never caught the signal: " << vq_test::SignalledProgram::describe (program.getStatus());

    const auto status = program.stopWith (GetParam(), 20000);
    ASSERT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
        << vq_test::SignalledProgram::describe (status);
}

INSTANTIATE_TEST_SUITE_P (Signals, BridgeOrderlyQuit, testing::Values (SIGTERM, SIGINT),
                          [] (const auto& info) { return std::string (info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });
} // namespace
