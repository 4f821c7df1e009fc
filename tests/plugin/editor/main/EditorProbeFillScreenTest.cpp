#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "PrivateDisplay.h"
#include "ScopedEnvironment.h"
#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_networking/ProbeProcess.h"

/* Fill screen as a host shows the editor, on a display of its own: the work
   area the window manager publishes is a property of the root window, which
   other tests on a shared display must not see, so this test starts its own
   X server. */

namespace fill_probe_test
{
/** A private X server whose root window carries the work area a window manager would publish. */
struct PrivateDisplay : vq_test::PrivateDisplay
{
    bool setWorkArea (int w, int h) const
    {
        juce::ChildProcess xprop;

        if (!xprop.start (juce::StringArray{"xprop", "-display", name, "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                                            "_NET_WORKAREA", "0,0," + juce::String (w) + "," + juce::String (h)}))
            return false;

        return xprop.waitForProcessToFinish (20000) && xprop.getExitCode() == 0;
    }
};
} // namespace fill_probe_test

TEST (EditorProbeFillScreen, TheEditorInAHostWindowGrowsToThePublishedWorkAreaAndBack)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    fill_probe_test::PrivateDisplay display;

    ASSERT_TRUE (display.name.isNotEmpty()) << "no private X server could be started";

    ASSERT_TRUE (display.setWorkArea (1440, 875));

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();
    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");

    const vq_test::ScopedEnvironment onDisplay ("DISPLAY", display.name.toRawUTF8());
    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()},
                                           klom_test::EditorProbeSession::Display::current);
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    ASSERT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("size"), "VQ_SIZE 1216 704");

    // The fill-screen button is the header's rightmost icon button.
    juce::String button;
    int rightmost = -1;

    for (int index = 0; index < 32; ++index)
    {
        const auto found = ask ("find IconButton " + juce::String (index));

        if (!found.startsWith ("VQ_FOUND "))
            break;

        const auto parts = juce::StringArray::fromTokens (found, " ", "");

        if (parts[2].getIntValue() < 48 && parts[1].getIntValue() > rightmost && parts[5] == "1")
        {
            rightmost = parts[1].getIntValue();
            button = juce::String (parts[1].getIntValue() + parts[3].getIntValue() / 2) + " " +
                     juce::String (parts[2].getIntValue() + parts[4].getIntValue() / 2);
        }
    }

    ASSERT_TRUE (button.isNotEmpty());
    EXPECT_EQ (ask ("click " + button), "VQ_OK");
    EXPECT_EQ (ask ("wait 100"), "VQ_OK");
    EXPECT_EQ (ask ("size"), "VQ_SIZE 1424 795");

    // Back to the design size; the button stays where it was at the top right.
    const auto parts = juce::StringArray::fromTokens (button, " ", "");
    const auto back = juce::String (parts[0].getIntValue() + 1424 - 1216) + " " + parts[1];
    EXPECT_EQ (ask ("click " + back), "VQ_OK");
    EXPECT_EQ (ask ("wait 100"), "VQ_OK");
    EXPECT_EQ (ask ("size"), "VQ_SIZE 1216 704");
    EXPECT_EQ (ask ("close"), "VQ_OK");
}
