/*
 * Runs the folder lookups against tables of values for XDG_DATA_HOME and XDG_DATA_DIRS. Each pass
 * sets one variable for its own length, then compares the data folder and the maker folder under
 * it with the expected path.
 */
#include "platform/ApplicationData.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
using vq_test::ScopedEnvironment;

juce::String home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(); }
} // namespace

TEST (ApplicationData, UserFolderFollowsXdgDataHome)
{
    struct Case
    {
        const char* value;
        juce::String expected;
    };

    // An unset, empty or relative value counts as none, so the last three cases give the fallback
    // under the home folder.
    const Case cases[] = {
        {"/tmp/vq-data-home", "/tmp/vq-data-home"},
        {nullptr, home() + "/.local/share"},
        {"", home() + "/.local/share"},
        {"relative/path", home() + "/.local/share"},
    };

    for (const auto& c : cases)
    {
        ScopedEnvironment env ("XDG_DATA_HOME", c.value);
        EXPECT_EQ (platform::getUserApplicationDataFolder().getFullPathName(), c.expected)
            << (c.value ? c.value : "(unset)");
        EXPECT_EQ (platform::getUserMakerFolder().getFullPathName(), c.expected + "/VANTORQUELL");
    }
}

TEST (ApplicationData, SharedFolderIsFirstEntryOfXdgDataDirs)
{
    struct Case
    {
        const char* value;
        juce::String expected;
    };

    // Only the first entry is looked at: in the last case it is relative, and the answer is the
    // default, not the absolute /usr/share behind it.
    const Case cases[] = {
        {"/opt/share:/usr/share", "/opt/share"},
        {"/only", "/only"},
        {nullptr, "/usr/local/share"},
        {"", "/usr/local/share"},
        {"relative:/usr/share", "/usr/local/share"},
    };

    for (const auto& c : cases)
    {
        ScopedEnvironment env ("XDG_DATA_DIRS", c.value);
        EXPECT_EQ (platform::getSharedApplicationDataFolder().getFullPathName(), c.expected)
            << (c.value ? c.value : "(unset)");
        EXPECT_EQ (platform::getSharedMakerFolder().getFullPathName(), c.expected + "/VANTORQUELL");
    }
}
