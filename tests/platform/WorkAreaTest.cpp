/*
 * Publishes work areas on the root window with the xprop tool, as a window manager would, and
 * checks what the platform code makes of them: no property, two desktops with the second current,
 * and a current desktop outside the list. It changes the real display's properties, so they are
 * removed again at the end.
 */
#include "platform/WorkArea.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Runs xprop on the test's display; true when it ended well. */
bool xprop (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command{"xprop", "-root"};
    command.addArray (arguments);

    // The 0 asks for no output; the exit code is enough.
    if (!process.start (command, 0))
        return false;

    return process.waitForProcessToFinish (20000) && process.getExitCode() == 0;
}

struct PublishedWorkArea
{
    ~PublishedWorkArea()
    {
        xprop ({"-remove", "_NET_WORKAREA"});
        xprop ({"-remove", "_NET_CURRENT_DESKTOP"});
    }
};
} // namespace

TEST (WorkArea, LimitsTheDisplaysUserAreaToWhatTheWindowManagerPublishes)
{
    if (std::getenv ("DISPLAY") == nullptr || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    const auto& display = *juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto scale = display.scale;
    // Declared after the skip, so nothing is removed without a display; it also cleans up when an
    // ASSERT returns early.
    const PublishedWorkArea cleanup;

    xprop ({"-remove", "_NET_WORKAREA"});
    EXPECT_FALSE (platform::publishedWorkArea().has_value());
    EXPECT_EQ (platform::userAreaOf (display), display.userArea);

    // Two desktops; the second is current.
    ASSERT_TRUE (xprop ({"-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 27, 1600, 973, 64, 0, 1536, 1000"}))
        << "xprop is needed";
    ASSERT_TRUE (xprop ({"-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", "1"}));

    const auto work = platform::publishedWorkArea();
    ASSERT_TRUE (work.has_value());
    // At a scale of 1.5, x 64 becomes 42.67 and the right edge 1600 becomes 1066.67; rounding
    // outwards gives x 42 and width 1025.
    EXPECT_EQ (*work, (juce::Rectangle<int> (64, 0, 1536, 1000).toDouble() / scale).getSmallestIntegerContainer());
    EXPECT_EQ (platform::userAreaOf (display), display.userArea.getIntersection (*work));

    // A current desktop beyond the list reads the first one.
    ASSERT_TRUE (xprop ({"-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", "7"}));
    EXPECT_EQ (platform::publishedWorkArea(),
               (juce::Rectangle<int> (0, 27, 1600, 973).toDouble() / scale).getSmallestIntegerContainer());
}
