/*
 * Runs an editor probe session on an empty pad file and checks its text replies: an error before
 * the editor opens, then the hover marks and segment bars.
 */
#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe's view of the chokes view's hover marks and of the segment
   bars, as the outside checks read them. */

TEST (ChokeMarksProbe, AnswersTheMarksAndTheSegmentBars)
{
    // Both variables must be set; otherwise the test is skipped, not failed.
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();
    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");

    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("marked"), "VQ_ERROR the editor is not open");
    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("marked"), "VQ_MARKED - -1 -");

    const auto segments = ask ("segments");
    EXPECT_TRUE (segments.startsWith ("VQ_SEGMENTS")) << segments;

    // Each bar must start with digits up to its first space. An empty bar passes too, and a reply
    // without tabs gives no bars to check.
    for (const auto& bar : juce::StringArray::fromTokens (segments.fromFirstOccurrenceOf ("\t", false, false), "\t", {}))
        EXPECT_TRUE (bar.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789")) << bar;

    EXPECT_EQ (ask ("close"), "VQ_OK");
}
