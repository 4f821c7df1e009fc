#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_networking/ProbeProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

/* The editor probe answers as the outside checks read it: one instance in a
   process of its own, its editor opened as a host opens it. */

namespace
{
void writePreset (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::ValueTree ("KLOM").toXmlString());
}
} // namespace

TEST (EditorProbe, OpensTheEditorAndAnswersForTheMainLayerAndThePresets)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
    Settings::load()->save();

    // With nothing current, previous and next step through the factory folder.
    const auto factory = roots.sharedRoot().getChildFile ("Factory Presets");
    writePreset (factory.getChildFile ("Bass.preset"));
    writePreset (factory.getChildFile ("Keys.preset"));
    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");

    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    EXPECT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("tabs").upToLastOccurrenceOf ("DEVICES", true, false), "VQ_TABS 0 EDIT|DEVICES");
    EXPECT_TRUE (ask ("find TooltipFooter").endsWith (" 32 1"));
    EXPECT_EQ (ask ("find NoSuchClass"), "VQ_NONE");
    EXPECT_EQ (ask ("wait 300"), "VQ_OK");
    EXPECT_EQ (ask ("footer"),
               juce::String (juce::CharPointer_UTF8 ("VQ_FOOTER FFF3F3F5 NOTES 0/128 \xc2\xb7 CC 0/119")));
    EXPECT_EQ (ask ("presets"), "VQ_PRESETS\tBass.preset\tKeys.preset");
    EXPECT_TRUE (ask ("next").startsWith ("VQ_PRESET Bass "));
    EXPECT_TRUE (ask ("next").startsWith ("VQ_PRESET Keys "));
    EXPECT_TRUE (ask ("previous").startsWith ("VQ_PRESET Bass "));
    EXPECT_EQ (ask ("load -"), "VQ_PRESET - 0");
    EXPECT_TRUE (ask ("state " + (roots.temp / "state.xml").getFullPathName()).startsWith ("VQ_OK "));
    EXPECT_TRUE ((roots.temp / "state.xml").loadFileAsString().contains ("KLOM"));
    EXPECT_EQ (ask ("close"), "VQ_OK");
    EXPECT_TRUE (ask ("footer").startsWith ("VQ_ERROR "));
    EXPECT_TRUE (ask ("nonsense").startsWith ("VQ_ERROR "));
}

namespace
{
/** One instrument of two pads in the middle of the map and a loose pad below it. */
constexpr const char* playfieldPads = R"(<PLUGIN>
  <GROUP zOrder="1">
    <PAD widgetId="11" x="0.3" y="0.3" width="0.15" height="0.15"/>
    <PAD widgetId="12" x="0.55" y="0.3" width="0.15" height="0.15"/>
    <PIPELINE><SOUND_SOURCE id="inst_a"/></PIPELINE>
  </GROUP>
  <PAD widgetId="31" x="0.3" y="0.6" width="0.1" height="0.1"/>
</PLUGIN>)";

void writeSilentWave (const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
}
} // namespace

TEST (EditorProbe, EditsThePlayfieldWithRealPointerKeysAndDrops)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();

    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText (playfieldPads);
    const auto sample = roots.temp / "hit.wav";
    writeSilentWave (sample);
    const auto trace = roots.temp / "trace.txt";

    vq_test::ScopedEnvironment timing ("KLOM_UI_TIMING", trace.getFullPathName().toRawUTF8());
    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    // The editor's pixel at a map point, as "x y".
    const auto at = [&] (float mapX, float mapY)
    {
        const auto answer = ask ("toview " + juce::String (mapX) + " " + juce::String (mapY));
        EXPECT_TRUE (answer.startsWith ("VQ_AT ")) << answer;
        return answer.fromFirstOccurrenceOf ("VQ_AT ", false, false);
    };

    const auto clickAt = [&] (float mapX, float mapY)
    {
        const auto point = at (mapX, mapY);
        EXPECT_EQ (ask ("down " + point), "VQ_OK");
        EXPECT_EQ (ask ("up " + point), "VQ_OK");
    };

    ASSERT_EQ (ask ("open"), "VQ_OK 1216 704");

    {
        const auto point = at (0.375f, 0.375f);
        const auto back = ask ("tomap " + point);
        ASSERT_TRUE (back.startsWith ("VQ_AT ")) << back;
        const auto xy = juce::StringArray::fromTokens (back.fromFirstOccurrenceOf ("VQ_AT ", false, false), " ", "");
        EXPECT_NEAR (xy[0].getDoubleValue(), 0.375, 0.005);
        EXPECT_NEAR (xy[1].getDoubleValue(), 0.375, 0.005);
    }

    // Locked, a click plays the pad and selects nothing.
    EXPECT_EQ (ask ("mode"), "VQ_MODE 0");
    clickAt (0.375f, 0.375f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 0 - -1 -");

    const auto lockSwitch = juce::StringArray::fromTokens (ask ("find ModeSwitch"), " ", "");
    ASSERT_EQ (lockSwitch[0], "VQ_FOUND");
    const auto lockCentre = juce::String (lockSwitch[1].getIntValue() + lockSwitch[3].getIntValue() / 2) + " " +
                            juce::String (lockSwitch[2].getIntValue() + lockSwitch[4].getIntValue() / 2);
    const auto tip = ask ("tooltip " + lockCentre);
    EXPECT_TRUE (tip.startsWith ("VQ_TOOLTIP Lock (perform) / unlock (edit)")) << tip;
    EXPECT_EQ (ask ("down " + lockCentre), "VQ_OK");
    EXPECT_EQ (ask ("up " + lockCentre), "VQ_OK");
    EXPECT_EQ (ask ("mode"), "VQ_MODE 1");
    EXPECT_EQ (ask ("grid"), "VQ_GRID 2.5");

    // Instrument, then pad; a double click widens back to the instrument.
    clickAt (0.375f, 0.375f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 2 inst_a -1 -");
    clickAt (0.375f, 0.375f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 1 inst_a 11 -");
    EXPECT_EQ (ask ("wait 500"), "VQ_OK"); // the clicks before are no part of the double click
    EXPECT_EQ (ask ("dclick " + at (0.375f, 0.375f)), "VQ_OK");
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 2 inst_a -1 -");

    // Escape held during a drag takes the move back.
    EXPECT_EQ (ask ("down " + at (0.375f, 0.375f)), "VQ_OK");
    EXPECT_EQ (ask ("drag " + at (0.375f, 0.425f)), "VQ_OK");
    EXPECT_EQ (ask ("hold escape"), "VQ_OK");
    EXPECT_EQ (ask ("drag " + at (0.375f, 0.475f)), "VQ_OK");
    EXPECT_EQ (ask ("release escape"), "VQ_OK");
    EXPECT_EQ (ask ("up " + at (0.375f, 0.475f)), "VQ_OK");
    clickAt (0.375f, 0.5f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 0 - -1 -") << "the instrument did not stay where it was";

    // A real group move by 0.1, one undo step.
    clickAt (0.375f, 0.375f);
    EXPECT_EQ (ask ("down " + at (0.375f, 0.375f)), "VQ_OK");
    EXPECT_EQ (ask ("drag " + at (0.375f, 0.425f)), "VQ_OK");
    EXPECT_EQ (ask ("drag " + at (0.375f, 0.475f)), "VQ_OK");
    EXPECT_EQ (ask ("up " + at (0.375f, 0.475f)), "VQ_OK");
    clickAt (0.375f, 0.32f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 0 - -1 -");
    clickAt (0.375f, 0.5f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 2 inst_a -1 -");
    EXPECT_EQ (ask ("undo"), "VQ_OK");
    clickAt (0.375f, 0.5f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 0 - -1 -");
    EXPECT_EQ (ask ("redo"), "VQ_OK");
    clickAt (0.375f, 0.5f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 2 inst_a -1 -");

    // Keys: the arrow nudges the loose pad onto the next grid line, Ctrl+D copies it.
    clickAt (0.35f, 0.65f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 1 - 31 -");
    EXPECT_EQ (ask ("key cursor right"), "VQ_OK");
    clickAt (0.31f, 0.65f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 0 - -1 -");
    clickAt (0.41f, 0.65f);
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 1 - 31 -");
    EXPECT_EQ (ask ("key ctrl + D"), "VQ_OK");
    const auto copied = ask ("selection");
    EXPECT_TRUE (copied.startsWith ("VQ_SELECTION 1 - ") && !copied.contains (" 31 ")) << copied;
    EXPECT_TRUE (ask ("key").startsWith ("VQ_ERROR "));

    // Drops as the container runs them: samples on free map make an
    // instrument; a relative path or plain text is no drag the map takes.
    clickAt (0.6f, 0.8f);
    EXPECT_EQ (ask ("drop " + at (0.85f, 0.3f) + " sample-file:" + sample.getFullPathName() + "\\n" +
                    (roots.temp / "notes.txt").getFullPathName()),
               "VQ_DROP 1");
    EXPECT_EQ (ask ("drop " + at (0.85f, 0.3f) + " klom-instrument:relative.kit"), "VQ_DROP 0");
    EXPECT_EQ (ask ("drop " + at (0.85f, 0.3f) + " some text"), "VQ_DROP 0");

    // A pad dropped on free map with Alt held: a copy of it becomes an instrument of its own there.
    EXPECT_EQ (ask ("hold alt"), "VQ_OK");
    EXPECT_EQ (ask ("drop " + at (0.85f, 0.3f) + " {\"padMove\": true, \"soundSourceId\": \"inst_a\", \"padId\": 12}"),
               "VQ_DROP 1");
    EXPECT_EQ (ask ("release alt"), "VQ_OK");
    const auto copiedPad = ask ("selection");
    EXPECT_TRUE (copiedPad.startsWith ("VQ_SELECTION 1 inst_") && !copiedPad.contains ("inst_a")) << copiedPad;

    // A right click narrows the selection to the pad before its menu opens;
    // the next press only closes the menu.
    clickAt (0.375f, 0.5f);
    EXPECT_EQ (ask ("rclick " + at (0.625f, 0.475f)), "VQ_OK");
    EXPECT_EQ (ask ("selection"), "VQ_SELECTION 1 inst_a 12 -");
    clickAt (0.6f, 0.8f);
    EXPECT_EQ (ask ("wait 200"), "VQ_OK");

    // Locked again, samples dropped on a pad unlock the map while the gesture
    // chooser is open; closing it (Escape) locks the map again.
    EXPECT_EQ (ask ("down " + lockCentre), "VQ_OK");
    EXPECT_EQ (ask ("up " + lockCentre), "VQ_OK");
    EXPECT_EQ (ask ("mode"), "VQ_MODE 0");
    EXPECT_EQ (ask ("drop " + at (0.625f, 0.475f) + " sample-file:" + sample.getFullPathName()), "VQ_DROP 1");
    EXPECT_EQ (ask ("mode"), "VQ_MODE 1");
    EXPECT_EQ (ask ("key escape"), "VQ_OK");
    EXPECT_EQ (ask ("wait 300"), "VQ_OK");
    EXPECT_EQ (ask ("mode"), "VQ_MODE 0");

    EXPECT_EQ (ask ("close"), "VQ_OK");
    EXPECT_TRUE (session.probe.endInput (30000));

    // The overlay's work appears in the interface timing trace.
    const auto traced = trace.loadFileAsString();

    for (const auto* name :
         {" paint.editOverlay ", " overlay.openSampleChooser ", " overlay.openSampleChooser.unlock "})
        EXPECT_TRUE (traced.contains (name)) << name;
}

TEST (EditorProbe, TheDialTellsTheClockSetOnTheCommandLine)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();

    // Thu 05 Mar 2026, 12:00 UTC: a cloudy day.
    vq_test::ScopedEnvironment zone ("TZ", "UTC");
    klom_test::EditorProbeSession session ({"--clock", "1772712000000"});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    const auto found = juce::StringArray::fromTokens (ask ("find TimeOfDayDial"), " ", "");
    ASSERT_EQ (found[0], "VQ_FOUND");
    EXPECT_EQ (found[5], "1");
    const auto face = juce::String (found[1].getIntValue() + found[3].getIntValue() - 13) + " " +
                      juce::String (found[2].getIntValue() + 13);

    const auto tip = ask ("tooltip " + face);
    EXPECT_TRUE (tip.startsWith ("VQ_TOOLTIP Thu 05 Mar 2026, 12:0")) << tip;
    EXPECT_TRUE (tip.contains (" (now) - a cloudy day. Drag or scroll to change")) << tip;

    // Resting on the face widens the dial and shows its caption (up to 20 s on a busy machine).
    // Windows of other tests on the same display can send this one a leave event, which
    // narrows the dial as a pointer leaving it does: the pointer is put back on the face
    // at every look.
    juce::StringArray widened;

    for (int poll = 0; poll < 400 && widened[3] != "166"; ++poll)
    {
        EXPECT_EQ (ask ("move " + face), "VQ_OK");
        EXPECT_EQ (ask ("wait 50"), "VQ_OK");
        widened = juce::StringArray::fromTokens (ask ("find TimeOfDayDial"), " ", "");
    }

    EXPECT_EQ (widened[3], "166");
    EXPECT_TRUE (ask ("find TimeOfDayWords").endsWith (" 45 1"));

    // A click locks the clock where it stands.
    EXPECT_EQ (ask ("down " + face), "VQ_OK");
    EXPECT_EQ (ask ("up " + face), "VQ_OK");
    const auto locked = ask ("tooltip " + face);
    EXPECT_TRUE (locked.contains (" (locked) - a cloudy day. ")) << locked;

    EXPECT_EQ (ask ("close"), "VQ_OK");
    EXPECT_TRUE (session.probe.endInput (30000));
}
