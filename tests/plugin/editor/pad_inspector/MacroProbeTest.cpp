#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe hosts one macro strip or one pad inspector of the
   instance's map: the strip reads back its names, knobs and linking text and
   follows macro values sent to the instrument's engine; the inspector maps a
   pad's axis as a drop does, and the mapping reaches the map. */

TEST (MacroProbe, HostsStripAndPadInspector)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession session (klom_test::EditorProbeSession::quietOnPads (
        roots.temp.folder, "<PLUGIN><GROUP groupId=\"0\"><PAD widgetId=\"5\" x=\"0.1\" y=\"0.1\" width=\"0.2\""
                           " height=\"0.2\"/><PIPELINE pipelineId=\"1\">"
                           "<SOUND_SOURCE id=\"inst_1\" name=\"Kit\"><KIT>"
                           "<SOUND soundId=\"1\" name=\"Kick\" minNote=\"36\" maxNote=\"36\"/>"
                           "</KIT><MACROS><MACRO id=\"3\" name=\"Cutoff\" value=\"0.5\"/></MACROS>"
                           "</SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>"));
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("host strip nothing 600 400"), "VQ_ERROR no such instrument");
    EXPECT_EQ (ask ("host strip inst_1 600 400"), "VQ_OK 600 400");
    EXPECT_EQ (ask ("macros"), "VQ_MACROS 0 0\t-\tNo macro set yet: click a macro's link icon, then drag a sound's "
                               "knob.\tMacro 1|Macro 2|Cutoff|Macro 4|Macro 5|Macro 6|Macro 7|Macro 8"
                               "\t0%|0%|50%|0%|0%|0%|0%|0%");

    // A click on macro 3's link button lights it (the third cell's link button
    // sits at about x 327..331 + 22, y 85 + 22 in a 600-px strip); a second click
    // switches linking off again, as the page toggles it.
    EXPECT_EQ (ask ("click 340 96"), "VQ_OK");
    EXPECT_TRUE (
        ask ("macros").startsWith ("VQ_MACROS 3 0\tLINKING CUTOFF: drag any sound's knob to set how far it moves\t"))
        << ask ("macros");
    EXPECT_EQ (ask ("click 340 96"), "VQ_OK");
    EXPECT_TRUE (ask ("macros").startsWith ("VQ_MACROS 0 0\t-\t")) << ask ("macros");

    // Typed into knob 1 (macro 2); the engine then plays it back through the live poll.
    EXPECT_EQ (ask ("typeknob 1 40"), "VQ_OK");
    EXPECT_EQ (ask ("macro inst_1 2 0.75"), "VQ_OK");
    EXPECT_EQ (ask ("wait 200"), "VQ_OK");
    EXPECT_TRUE (ask ("macros").endsWith ("\t0%|75%|50%|0%|0%|0%|0%|0%")) << ask ("macros");

    EXPECT_EQ (ask ("host padinspector 5 400 300"), "VQ_OK 400 300");
    EXPECT_EQ (ask ("measure 400"), "VQ_MEASURE 56");
    EXPECT_EQ (ask ("mapaxis X 3"), "VQ_OK");
    EXPECT_EQ (ask ("wait 100"), "VQ_OK");
    EXPECT_EQ (ask ("measure 400"), "VQ_MEASURE 126");
    // As in a hosted sounds tab: the knob's box in the window and its alpha, then its texts.
    const auto knob = ask ("knob 2");
    const auto box = juce::StringArray::fromTokens (knob.upToFirstOccurrenceOf ("\t", false, false), " ", "");
    ASSERT_EQ (box.size(), 6) << knob;
    EXPECT_EQ (box[0], "VQ_KNOB");
    EXPECT_GT (box[3].getIntValue(), 0) << knob;
    EXPECT_EQ (box[5], "1.00") << knob;
    EXPECT_TRUE (knob.endsWith ("\tslope\t0%")) << knob;
    const auto map = roots.temp / "map.xml";
    EXPECT_TRUE (ask ("map " + map.getFullPathName()).startsWith ("VQ_OK "));
    EXPECT_TRUE (map.loadFileAsString().contains ("<ARG type=\"f\" value=\"@ scale(ccValue, 0, 127, 0, 1, 0)\"/>"))
        << map.loadFileAsString();

    EXPECT_EQ (ask ("host close"), "VQ_OK");
    EXPECT_TRUE (session.probe.endInput (30000));
}
