#pragma once

#include "PrivateDisplay.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <iostream>

namespace vq_test
{
/** For a test that measures how its own window draws: on the display all
    tests share, its calls to the X server wait behind every other test's
    pictures (a software GL frame is a whole image sent to the server), and
    the message thread waits with them for seconds when many draw at once.

    Call first in the test's body: in the test's own process it starts an X
    server of its own, runs this one test again in a child process on it,
    passes the child's output on and fails when the child did; it returns true
    and the body returns. In the child it returns false and the body runs. */
inline bool ranOnADisplayOfItsOwn()
{
    constexpr const char* childMarker = "VQ_TEST_ON_OWN_DISPLAY";

    if (std::getenv (childMarker) != nullptr)
        return false;

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const PrivateDisplay display;

    if (display.name.isEmpty())
    {
        ADD_FAILURE() << "no X server of the test's own could be started";
        return true;
    }

    const ScopedEnvironment displayVariable ("DISPLAY", display.name.toRawUTF8());
    const ScopedEnvironment marker (childMarker, "1");
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    const auto filter = juce::String ("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    juce::ChildProcess child;

    if (!child.start (juce::StringArray{self, filter}, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "the test could not be started again on " << display.name;
        return true;
    }

    // The output ends when the child does.
    const auto output = child.readAllProcessOutput();
    std::cout << "[ INFO     ] run on an X server of its own (" << display.name << "):\n" << output << std::flush;

    if (!child.waitForProcessToFinish (60000))
    {
        child.kill();
        ADD_FAILURE() << "the test's child did not end";
        return true;
    }

    EXPECT_EQ (child.getExitCode(), 0u) << "the test failed on its own display (its output is above)";
    return true;
}
} // namespace vq_test
