/*
 * Talks to the probe in single text lines and compares each reply, so the test is one conversation
 * whose order matters. A "host" command puts up a tab or card, and the commands after it read or
 * edit whatever is hosted at that moment. The tiles, the editor and the card all show the same map
 * of two sounds and one macro, so a sound added through the tiles is also looked for in a saved
 * copy of that map.
 */
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe hosts one sounds tab or one macro card of an instrument of
   the instance's map, in a window of its own, and reads its tiles, heights,
   card rows, knobs and envelope graph back; its edits reach the map. */

TEST (SoundsTabProbe, HostsTabsAndCards)
{
    // Either variable missing skips the test before any folder or session is set up.
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    // The session uses the folder owned by roots, so roots is declared first and outlives it.
    klom_test::EditorProbeSession session (klom_test::EditorProbeSession::quietOnPads (
        roots.temp.folder, "<PLUGIN><GROUP groupId=\"0\"><PIPELINE pipelineId=\"1\">"
                           "<SOUND_SOURCE id=\"inst_1\" name=\"Kit\"><KIT>"
                           "<SOUND soundId=\"1\" name=\"Kick\" minNote=\"36\" maxNote=\"36\"/>"
                           "<SOUND soundId=\"2\" name=\"Snare\" minNote=\"37\" maxNote=\"37\"/>"
                           "</KIT><MACROS><MACRO id=\"1\"><MAPPING parameter=\"2/pitchFinetune\" amount=\"0.25\"/>"
                           "</MACRO></MACROS></SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>"));
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("host tab nothing tiles 400 300"), "VQ_ERROR no such instrument");
    EXPECT_EQ (ask ("host tab inst_1 tiles 400 300"), "VQ_OK 400 300");
    // A tile reads as x, y, width, height, a flag, the name and the sample text. At width 400 the
    // tiles are 95 wide and 6 apart, which puts the second at 101.
    EXPECT_EQ (ask ("tiles"), "VQ_TILES\t0,0,95,95,0:Kick:no sample - EDIT to choose one"
                              "\t101,0,95,95,0:Snare:no sample - EDIT to choose one");
    EXPECT_EQ (ask ("measure 400"), "VQ_MEASURE 95");
    // x 150 lies within the second tile (101 to 196), so the flag of Snare turns from 0 to 1.
    EXPECT_EQ (ask ("click 150 50"), "VQ_OK");
    EXPECT_TRUE (ask ("tiles").contains ("101,0,95,95,1:Snare")) << ask ("tiles");

    EXPECT_EQ (ask ("addsound"), "VQ_OK");
    EXPECT_EQ (ask ("wait 100"), "VQ_OK");
    EXPECT_TRUE (ask ("tiles").contains ("\t202,0,95,95,0:Sound 3:")) << ask ("tiles");
    const auto map = roots.temp / "map.xml";
    EXPECT_TRUE (ask ("map " + map.getFullPathName()).startsWith ("VQ_OK "));
    EXPECT_TRUE (map.loadFileAsString().contains ("name=\"Sound 3\"")) << map.loadFileAsString();

    EXPECT_EQ (ask ("host tab inst_1 editor 400 500"), "VQ_OK 400 500");
    // 449 is 383 for the editor, 46 for the sample header and a border of 10 above and below.
    EXPECT_EQ (ask ("measure 400"), "VQ_MEASURE 449");
    EXPECT_EQ (ask ("shownote 37"), "VQ_OK");
    EXPECT_EQ (ask ("graph"), "VQ_GRAPH gain 0");

    // Linked to macro 1, the continuous knobs show their amounts.
    EXPECT_EQ (ask ("link 1"), "VQ_OK");
    EXPECT_TRUE (ask ("knob 0").startsWith ("VQ_KNOB ")) << ask ("knob 0");

    EXPECT_EQ (ask ("host card inst_1 1 300 200"), "VQ_OK 300 200");
    // The mapping's amount of 0.25 reads as +12st here, and typing 6 into the row's knob halves
    // it.
    EXPECT_EQ (ask ("cardrows"), juce::String (juce::CharPointer_UTF8 (
                                     "VQ_CARDROWS\t2 : Snare|Pitch Transp|0st \xe2\x86\x92 +12st|+12st")));
    EXPECT_EQ (ask ("typeknob 0 6"), "VQ_OK");
    EXPECT_EQ (ask ("wait 100"), "VQ_OK");
    EXPECT_TRUE (ask ("cardrows").endsWith ("|+6st")) << ask ("cardrows");

    EXPECT_EQ (ask ("host close"), "VQ_OK");
    EXPECT_TRUE (session.probe.endInput (30000));
}
