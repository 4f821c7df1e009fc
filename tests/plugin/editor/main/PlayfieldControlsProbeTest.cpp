#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_networking/ProbeProcess.h"

/* The lock switch and the zoom bar through the editor probe: real pointer and
   wheel events in a window, Caps Lock and Shift as the switch reads them. */

TEST (PlayfieldControlsProbe, TheLockFollowsCapsLockAndShiftAndTheZoomBarFollowsClicksAndTheWheel)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();

    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");

    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    // The switch reads the keys on its own timer: the answer is awaited.
    const auto modeBecomes = [&] (const juce::String& expected)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (ask ("mode") == expected)
                return true;

            ask ("wait 25");
        }

        return false;
    };

    const auto centreOf = [&] (const juce::String& className, int dx = -1)
    {
        const auto found = juce::StringArray::fromTokens (ask ("find " + className), " ", "");
        EXPECT_EQ (found[0], "VQ_FOUND");
        const auto x = found[1].getIntValue() + (dx >= 0 ? dx : found[3].getIntValue() / 2);
        const auto y = found[2].getIntValue() + found[4].getIntValue() / 2;
        return juce::String (x) + " " + juce::String (y);
    };

    ASSERT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("mode"), "VQ_MODE 0");

    const auto lockSwitch = centreOf ("ModeSwitch");
    EXPECT_EQ (ask ("click " + lockSwitch), "VQ_OK");
    EXPECT_TRUE (modeBecomes ("VQ_MODE 1"));

    EXPECT_EQ (ask ("hold capslock"), "VQ_OK");
    EXPECT_TRUE (modeBecomes ("VQ_MODE 0")) << "Caps Lock on locks the map";
    EXPECT_EQ (ask ("release capslock"), "VQ_OK");
    EXPECT_TRUE (modeBecomes ("VQ_MODE 1")) << "Caps Lock off unlocks it";
    EXPECT_EQ (ask ("hold shift"), "VQ_OK");
    EXPECT_TRUE (modeBecomes ("VQ_MODE 0")) << "Shift held locks for the moment";
    EXPECT_EQ (ask ("release shift"), "VQ_OK");
    EXPECT_TRUE (modeBecomes ("VQ_MODE 1"));

    // In edit mode the overlay leaves the zoom bar its clicks.
    EXPECT_EQ (ask ("zoom"), "VQ_ZOOM FIT");
    const auto zoomIn = centreOf ("ZoomWidget", 105 + 13);
    const auto fit = centreOf ("ZoomWidget", 135 + 13);
    EXPECT_EQ (ask ("click " + zoomIn), "VQ_OK");
    EXPECT_EQ (ask ("zoom"), "VQ_ZOOM 125%");
    EXPECT_EQ (ask ("click " + zoomIn), "VQ_OK");
    EXPECT_EQ (ask ("zoom"), "VQ_ZOOM 156%");
    EXPECT_EQ (ask ("click " + fit), "VQ_OK");
    EXPECT_EQ (ask ("zoom"), "VQ_ZOOM FIT");

    // One notch up over the map zooms in by 1.12, one down back out.
    const auto mapCentre = centreOf ("EditOverlay");
    EXPECT_EQ (ask ("wheel " + mapCentre + " 1"), "VQ_OK");
    EXPECT_EQ (ask ("zoom"), "VQ_ZOOM 112%");
    EXPECT_EQ (ask ("wheel " + mapCentre + " -1"), "VQ_OK");
    EXPECT_EQ (ask ("zoom"), "VQ_ZOOM FIT");
    EXPECT_EQ (ask ("wheel " + mapCentre + " 3"), "VQ_OK");
    EXPECT_EQ (ask ("zoom"), "VQ_ZOOM 140%");

    EXPECT_EQ (ask ("close"), "VQ_OK");
}
