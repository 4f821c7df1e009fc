/*
 * Talks to the editor probe in lines of text and compares its replies: it hosts an instrument page
 * on its own, then chip strips, and at the end reads the page inside the opened editor. The
 * commands share one session, so each reply depends on the pad, gesture and view set by the ones
 * before it. The expected values come from the small map given at the start.
 */
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe hosts one instrument page of an instrument of the map and
   drives it as the inspector does; it hosts a chip strip or block and counts
   what real pointer events made the chips do. */

TEST (InstrumentPageProbe, HostsThePageAndChips)
{
    // The probe needs the build folder and a display; without them the test is skipped, not
    // failed.
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    // Declared before the session, so the folder it works in is still there when the session ends.
    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession session (klom_test::EditorProbeSession::quietOnPads (
        roots.temp.folder, "<PLUGIN><GROUP groupId=\"0\">"
                           "<PAD widgetId=\"4\"><TOUCH><NOTE note=\"36\" layer=\"0\"/></TOUCH>"
                           "<LEFT><NOTE note=\"37\" layer=\"0\"/></LEFT></PAD>"
                           "<PAD widgetId=\"5\" padName=\"Snare\"><TOUCH><NOTE note=\"38\" layer=\"0\"/>"
                           "<NOTE note=\"39\" layer=\"1\"/></TOUCH></PAD>"
                           "<PIPELINE pipelineId=\"1\"><SOUND_SOURCE id=\"inst_1\" name=\"Kit\"><KIT>"
                           "<SOUND soundId=\"1\" name=\"Kick\" minNote=\"36\" maxNote=\"36\"/>"
                           "<SOUND soundId=\"2\" name=\"Snare\" minNote=\"37\" maxNote=\"37\"/>"
                           "<SOUND soundId=\"3\" name=\"Rim\" minNote=\"38\" maxNote=\"38\"/>"
                           "<SOUND soundId=\"4\" name=\"Tom\" minNote=\"39\" maxNote=\"39\"/>"
                           "</KIT><MACROS><MACRO id=\"1\" value=\"0.5\">"
                           "<MAPPING parameter=\"1/gainAttack\" amount=\"0.5\"/></MACRO></MACROS>"
                           "</SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>"));
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("host page nothing 400 700"), "VQ_ERROR no such instrument");
    EXPECT_EQ (ask ("host page inst_1 400 700"), "VQ_OK 400 700");
    EXPECT_EQ (ask ("page"), "VQ_PAGE sound -1 36 touch 0\tPAD 1") << "the pad whose sound shows, never PAD 0";
    EXPECT_EQ (ask ("pagepad 4"), "VQ_OK");
    EXPECT_EQ (ask ("page"), "VQ_PAGE sound 4 36 touch 0\tPAD 1");
    // The macro's mapping names "1/gainAttack", and sound 1 is the kick on note 36, which pad 4's
    // Touch plays. gainDecay has no mapping, hence the empty reply below.
    EXPECT_EQ (ask ("tint gainAttack"), "VQ_TINT CCE0A040 0 1") << "macro 1 drives the kick's attack";
    EXPECT_EQ (ask ("tint gainDecay"), "VQ_TINT - 0 0");
    // Gesture 1, layer 0 of pad 4 is its Left Edge note, 37.
    EXPECT_EQ (ask ("focus 1 0"), "VQ_OK");
    EXPECT_EQ (ask ("page"), "VQ_PAGE sound 4 37 left edge 0\tPAD 1");
    EXPECT_EQ (ask ("pagepad 5"), "VQ_OK");
    // Pad 5 has two Touch layers, so no single sound is chosen: the note is -1 and the gesture
    // "-". The title counts by place in the group, not by widgetId, and adds the pad's name.
    EXPECT_EQ (ask ("page"), juce::String::fromUTF8 ("VQ_PAGE sound 5 -1 - 0\t2 · Snare"));
    EXPECT_EQ (ask ("pageview mapping"), "VQ_OK");
    EXPECT_TRUE (ask ("page").startsWith ("VQ_PAGE mapping 5 ")) << ask ("page");
    EXPECT_EQ (ask ("tint gainAttack").substring (0, 7), "VQ_TINT") << ask ("tint gainAttack");

    // A 100-px strip of 4 columns: 23-px tiles, 37 px high with its scroll bar.
    EXPECT_EQ (ask ("host chips strip 100 30"), "VQ_OK 100 37");
    // The 6-px drag stays inside the first 23-px tile, while x = 36 lies past it, on the second.
    // The third chip must report zeros.
    EXPECT_EQ (ask ("down 11 11"), "VQ_OK");
    EXPECT_EQ (ask ("drag 17 11"), "VQ_OK");
    EXPECT_EQ (ask ("up 17 11"), "VQ_OK");
    EXPECT_EQ (ask ("rclick 36 11"), "VQ_OK");
    EXPECT_TRUE (ask ("chips").startsWith ("VQ_CHIPS\t1,1,1,0,0\t0,1,1,0,1\t0,0,0,0,0")) << ask ("chips");

    // The division drops its remainder: 186 / 4 gives 46, so the height is 3 * 46 + 4 = 142.
    EXPECT_EQ (ask ("host chips block 200 5"), "VQ_OK 200 " + juce::String (3 * ((200 - 6 - 8) / 4) + 4));
    EXPECT_EQ (ask ("host close"), "VQ_OK");

    // Without a hosted page, `page` reads the editor's inspector page:
    // selecting pad 4 on the playfield shows its Touch sound there.
    ASSERT_TRUE (ask ("open").startsWith ("VQ_OK "));
    EXPECT_EQ (ask ("select 4"), "VQ_SELECTION 1 inst_1 4 -");
    auto inspectorPage = ask ("page");

    // The inspector's page follows the selection with a delay, so it is polled up to 100 times;
    // the check after the loop reports a page that never came.
    for (int i = 0; i < 100 && !inspectorPage.startsWith ("VQ_PAGE sound 4 36 "); ++i)
    {
        ask ("wait 20");
        inspectorPage = ask ("page");
    }

    EXPECT_EQ (inspectorPage, "VQ_PAGE sound 4 36 touch 0\tPAD 1");
    EXPECT_TRUE (session.probe.endInput (30000));
}
