#include "platform/ApplicationData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToUse, const char* value) : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

juce::String home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
}
} // namespace

TEST (ApplicationData, UserFolderFollowsXdgDataHome)
{
    struct Case
    {
        const char* value;
        juce::String expected;
    };

    const Case cases[] = {
        { "/tmp/vq-data-home", "/tmp/vq-data-home" },
        { nullptr, home() + "/.local/share" },
        { "", home() + "/.local/share" },
        { "relative/path", home() + "/.local/share" },
    };

    for (const auto& c : cases)
    {
        ScopedEnvironment env ("XDG_DATA_HOME", c.value);
        EXPECT_EQ (platform::getUserApplicationDataFolder().getFullPathName(), c.expected) << (c.value ? c.value : "(unset)");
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

    const Case cases[] = {
        { "/opt/share:/usr/share", "/opt/share" },
        { "/only", "/only" },
        { nullptr, "/usr/local/share" },
        { "", "/usr/local/share" },
        { "relative:/usr/share", "/usr/local/share" },
    };

    for (const auto& c : cases)
    {
        ScopedEnvironment env ("XDG_DATA_DIRS", c.value);
        EXPECT_EQ (platform::getSharedApplicationDataFolder().getFullPathName(), c.expected) << (c.value ? c.value : "(unset)");
        EXPECT_EQ (platform::getSharedMakerFolder().getFullPathName(), c.expected + "/VANTORQUELL");
    }
}
