#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe hosts one sound editor in a window of its own, bound to a
   sound of the instance's map, and answers for its controls, fields,
   waveform and drops; its edits reach the instance's map. */

TEST (SoundEditorProbe, HostsAnEditorAndReadsItBack)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    // One instrument whose kit holds one sound without a sample.
    klom_test::EditorProbeSession session (klom_test::EditorProbeSession::quietOnPads (
        roots.temp.folder, "<PLUGIN><GROUP groupId=\"0\"><PIPELINE pipelineId=\"1\">"
                           "<SOUND_SOURCE id=\"inst_1\" name=\"Kick\"><KIT>"
                           "<SOUND soundId=\"1\" name=\"Kick\" minNote=\"36\" maxNote=\"36\"/>"
                           "</KIT></SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>"));
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("control gainHold"), "VQ_ERROR no sound editor");
    EXPECT_EQ (ask ("host sound inst_1 99 400 480"), "VQ_ERROR no such sound");
    EXPECT_EQ (ask ("host sound inst_1 1 400 480"), "VQ_OK 400 480");

    // The hold knob carries the trigger caption; the attack knob none.
    const auto hold = ask ("control gainHold");
    EXPECT_TRUE (hold.startsWith ("VQ_CONTROL 220 303 52 80 1 1.00 ")) << hold;
    EXPECT_FALSE (hold.upToFirstOccurrenceOf ("\t", false, false).endsWith (" 0 0 0 0")) << hold;
    EXPECT_TRUE (ask ("control gainAttack").startsWith ("VQ_CONTROL 92 303 52 80 1 1.00 0 0 0 0\t"));
    EXPECT_TRUE (ask ("control start").startsWith ("VQ_CONTROL 1 42 78 80 1 1.00 "));

    EXPECT_EQ (ask ("typein gainRelease 1.5 s"), "VQ_OK");
    EXPECT_TRUE (ask ("control gainRelease").endsWith ("\t1.50s"));

    const auto pitch = ask ("field pitch");
    EXPECT_TRUE (pitch.startsWith ("VQ_FIELD ") && pitch.endsWith ("\t0 ST")) << pitch;
    EXPECT_TRUE (ask ("find TrimField").startsWith ("VQ_FOUND "));

    // A click on the PITCH head opens its section.
    EXPECT_EQ (ask ("click 250 160"), "VQ_OK");
    EXPECT_TRUE (ask ("control pitchFinetune").startsWith ("VQ_CONTROL 1 198 78 80 1 1.00 "));
    EXPECT_TRUE (ask ("control gainDb").startsWith ("VQ_CONTROL 1 198 78 80 0 "));

    EXPECT_EQ (ask ("files 200 80 /x/notes.txt|/x/kick.WAV"), "VQ_DROP 1");
    EXPECT_EQ (ask ("files 200 80 /x/song.m4a"), "VQ_DROP 0");
    EXPECT_TRUE (ask ("wave").startsWith ("VQ_WAVE 0.0000 1.0000 "));

    const auto map = roots.temp / "map.xml";
    EXPECT_TRUE (ask ("map " + map.getFullPathName()).startsWith ("VQ_OK "));
    EXPECT_TRUE (map.loadFileAsString().contains ("gainRelease=\"1500"));

    EXPECT_EQ (ask ("host close"), "VQ_OK");
    EXPECT_TRUE (session.probe.endInput (30000));
}
