/*
 * Runs the built bridge program as real processes that share one temporary runtime folder. The
 * socket file in that folder is the sign that the first is ready, so the second starts only after
 * it appears.
 */
#include "ScopedEnvironment.h"
#include "SignalledProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

/* The bridge program started twice by one user: the second start tells the
   running one and ends at once with status 0; the first runs on. */

TEST (BridgeSecondStart, EndsAtOnceWithStatusZeroWhileTheFirstRunsOn)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    vq_test::TemporaryFolder home;
    vq_test::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", home.folder.getFullPathName().toRawUTF8());
    vq_test::ScopedEnvironment data ("XDG_DATA_HOME", (home / "data").getFullPathName().toRawUTF8());
    const auto socket = home / "VANTORQUELL.instance";
    const auto homePath = home.folder.getFullPathName().toStdString();

    vq_test::SignalledProgram first (VQ_BRIDGE_PROGRAM, homePath);
    ASSERT_TRUE (first.start());
    // Also stops waiting if the first program ends early, so a failed start is reported at once
    // and not after 60 seconds.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return socket.exists() || first.waitForEnd (0).has_value(); }, 60000));
    ASSERT_FALSE (first.getStatus().has_value()) << vq_test::SignalledProgram::describe (first.getStatus());

    vq_test::SignalledProgram second (VQ_BRIDGE_PROGRAM, homePath);
    ASSERT_TRUE (second.start());
    const auto status = second.waitForEnd (60000);
    // WIFEXITED comes first, because an exit status has meaning only for a program that wasn't
    // killed by a signal.
    ASSERT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
        << vq_test::SignalledProgram::describe (status);

    EXPECT_FALSE (first.waitForEnd (0).has_value());
    EXPECT_TRUE (socket.exists());

    // Until the program has its handler in place, SIGTERM would kill it outright and the status 0
    // expected below couldn't come.
    ASSERT_TRUE (first.waitUntilCatching (SIGTERM));
    const auto firstStatus = first.stopWith (SIGTERM, 20000);
    EXPECT_TRUE (firstStatus.has_value() && WIFEXITED (*firstStatus) && WEXITSTATUS (*firstStatus) == 0)
        << vq_test::SignalledProgram::describe (firstStatus);
    EXPECT_FALSE (socket.exists());
}
