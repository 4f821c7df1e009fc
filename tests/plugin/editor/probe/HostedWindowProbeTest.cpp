/*
 * Drives a probe session with one-line text commands and checks the replies, first with a hosted
 * window of each listed kind on top, then for the controls of one hosted tab, then for an open
 * combo box's list. Every test writes a small pads document, starts a session on it, asserts the
 * ready line and then talks through a local ask function. Commands are sent one at a time and
 * depend on what earlier ones left open, so their order within a test matters. A host command
 * replaces the window already open, and "host close" hands the commands back to the editor.
 */
#include <gtest/gtest.h>

#include <utility>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* While a hosted window is open, the probe's commands act on it rather than on
   the editor, whatever kind of window it is: here the editor is never opened,
   so a command that went to the editor would answer that it is not open. */

namespace
{
struct HostedKind
{
    const char* open;   // the host command
    const char* inside; // a class the window shows
};

// The ids in these commands must exist in the pads document the first test writes: instrument
// inst_1, its sound 1 and pad 5. A new row that names another id needs that id added there too.
// The rows are opened one after another with no close in between, so each row after the first also
// replaces the window before it.
const HostedKind hostedKinds[] = {
    {"host sound inst_1 1 400 480", "SoundEditor"},  {"host tab inst_1 editor 400 500", "SoundsTab"},
    {"host tab inst_1 tiles 400 300", "SoundsTab"},  {"host card inst_1 1 300 200", "MacroCard"},
    {"host page inst_1 400 700", "InstrumentPage"},  {"host chips strip 100 30", "ChipStrip"},
    {"host chips block 200 5", "ChipBlock"},         {"host strip inst_1 600 400", "MacroStrip"},
    {"host padinspector 5 400 300", "PadInspector"},
};

// Compared for equality, before the first host command and after "host close", so the probe's
// wording and this string have to change together.
const juce::String notOpen = "VQ_ERROR the editor is not open";
} // namespace

TEST (HostedWindowProbe, EveryCommandActsOnTheHostedWindowOnTop)
{
    // GTEST_SKIP returns from the test body, so this check has to come before anything that needs
    // the display or the build folder. Either variable unset is enough to skip.
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    // Declared before the session, so it is destroyed after it: the folder that holds pads.xml
    // outlives the session reading it.
    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();
    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN><GROUP groupId=\"0\"><PAD widgetId=\"5\" x=\"0.1\" y=\"0.1\" width=\"0.2\""
                          " height=\"0.2\"/><PIPELINE pipelineId=\"1\">"
                          "<SOUND_SOURCE id=\"inst_1\" name=\"Kit\"><KIT>"
                          "<SOUND soundId=\"1\" name=\"Kick\" minNote=\"36\" maxNote=\"36\"/>"
                          "</KIT><MACROS><MACRO id=\"3\" name=\"Cutoff\" value=\"0.5\"/></MACROS>"
                          "</SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>");
    // Only the path is used and the file is never written. The "files" command below is checked by
    // the start of its reply alone, so the drop need not load anything.
    const auto missing = roots.temp / "missing.wav";
    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("titled nothing here"), notOpen) << "without a hosted window the editor answers";

    for (const auto& kind : hostedKinds)
    {
        SCOPED_TRACE (kind.open);
        ASSERT_TRUE (ask (kind.open).startsWith ("VQ_OK ")) << kind.open;

        // The reply splits at spaces into six tokens: the word VQ_FOUND, x, y, width, height and a
        // showing flag, as in "VQ_FOUND 10 20 80 24 1". The count is asserted before the tokens
        // are read, and the whole reply is printed when it differs.
        const auto found = juce::StringArray::fromTokens (ask (juce::String ("find ") + kind.inside), " ", "");
        ASSERT_EQ (found.size(), 6) << found.joinIntoString (" ");
        EXPECT_EQ (found[0], "VQ_FOUND");
        EXPECT_EQ (found[5], "1") << "showing in the hosted window";

        // VQ_NONE is the answer of a window that was searched without a match. Had the command
        // gone to the unopened editor, the reply would be the notOpen text, so these three lines
        // tell the two targets apart.
        EXPECT_EQ (ask ("titled nothing here"), "VQ_NONE");
        EXPECT_EQ (ask ("button 0 nothing here"), "VQ_NONE");
        EXPECT_EQ (ask ("segment nothing here"), "VQ_NONE");

        // Down, drag and up form one gesture and must stay in that order. The replies show only
        // that each command was accepted, not what it did to the window. Escape comes last, and
        // the drop after the loop still has to reach the hosted window.
        for (const auto* command : {"move 5 5", "down 5 5", "drag 6 6", "up 6 6", "click 5 5", "rclick 5 5",
                                    "dclick 5 5", "wheel 5 5 1", "type x", "key escape"})
            EXPECT_EQ (ask (command), "VQ_OK") << command;

        EXPECT_TRUE (ask ("files 5 5 " + missing.getFullPathName()).startsWith ("VQ_DROP ")) << "files";
    }

    EXPECT_EQ (ask ("host close"), "VQ_OK");
    EXPECT_EQ (ask ("titled nothing here"), notOpen) << "closed, the editor answers again";
}

TEST (HostedWindowProbe, AHostedSoundsTabsEditorAnswersForItsControls)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    // quietOnPads takes the folder and the pads XML and returns what the session is constructed
    // from, in place of the separate settings call and "--pads" argument of the first test.
    klom_test::EditorProbeSession session (klom_test::EditorProbeSession::quietOnPads (
        roots.temp.folder, "<PLUGIN><GROUP groupId=\"0\"><PIPELINE pipelineId=\"1\">"
                           "<SOUND_SOURCE id=\"inst_1\" name=\"Kit\"><KIT>"
                           "<SOUND soundId=\"1\" name=\"Kick\" minNote=\"36\" maxNote=\"36\"/>"
                           "</KIT></SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>"));
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    // The reply repeats the size asked for, which shows the window was opened at exactly 400 by
    // 500.
    ASSERT_EQ (ask ("host tab inst_1 editor 400 500"), "VQ_OK 400 500");
    EXPECT_TRUE (ask ("control gainAttack").startsWith ("VQ_CONTROL ")) << ask ("control gainAttack");
    EXPECT_EQ (ask ("typein gainRelease 1.5 s"), "VQ_OK");
    // The value is read back by a second command, since typein answers only VQ_OK. Just "1.5" is
    // looked for, which leaves the rest of the reply's format free to change.
    const auto release = ask ("control gainRelease");
    EXPECT_TRUE (release.startsWith ("VQ_CONTROL ")) << release;
    EXPECT_TRUE (release.contains ("1.5")) << release;

    // A new hosted window replaces the one open.
    ASSERT_EQ (ask ("host page inst_1 400 700"), "VQ_OK 400 700");
    // Has to succeed while the page is hosted. Otherwise the same command failing further down
    // would not show that the page had gone.
    ASSERT_EQ (ask ("pagepad 0"), "VQ_OK");
    ASSERT_EQ (ask ("host sound inst_1 1 400 480"), "VQ_OK 400 480");
    // VQ_NONE rather than the editor's error: a window is still hosted, it just no longer contains
    // the page.
    EXPECT_EQ (ask ("find InstrumentPage"), "VQ_NONE");
    EXPECT_NE (ask ("pagepad 0"), "VQ_OK") << "the hosted page is closed";
    EXPECT_EQ (ask ("host close"), "VQ_OK");
}

TEST (HostedWindowProbe, AnOpenComboBoxsListTicksTheItemItsBoxShows)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession session (klom_test::EditorProbeSession::quietOnPads (
        roots.temp.folder, "<PLUGIN><GROUP groupId=\"0\">"
                           "<PAD widgetId=\"4\"><TOUCH><NOTE note=\"36\" layer=\"0\"/></TOUCH></PAD>"
                           "<PIPELINE pipelineId=\"1\"><SOUND_SOURCE id=\"inst_1\" name=\"Kit\"><KIT>"
                           "<SOUND soundId=\"1\" name=\"Kick\" minNote=\"36\" maxNote=\"36\"/>"
                           "</KIT></SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>"));
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    // The pad's quantize box on its page: a click on it opens its list.
    ASSERT_EQ (ask ("host page inst_1 400 700"), "VQ_OK 400 700");
    ASSERT_EQ (ask ("pagepad 4"), "VQ_OK");
    const auto found = juce::StringArray::fromTokens (ask ("find QuantCombo"), " ", "");
    ASSERT_EQ (found.size(), 6) << found.joinIntoString (" ");
    ASSERT_EQ (found[5], "1") << "showing";
    // Centre of the box from x, y, width and height, in whole pixels: x 10 and width 81 give 10 +
    // 40 = 50.
    const auto centre = juce::String (found[1].getIntValue() + found[3].getIntValue() / 2) + " " +
                        juce::String (found[2].getIntValue() + found[4].getIntValue() / 2);

    // The box's list as the probe reads it, with the tick on the item given.
    const auto list = [] (int tickedId)
    {
        // Id 0 marks a heading, which works because a juce::ComboBox item may not have the id 0.
        // From "Off" on, an id is the grid value plus 2: Off is 0 + 2, 1/4 is 4 + 2, 1/4T is 6 + 2
        // and 1/8Q is 10 + 2. The rows stand in the order the menu shows them, and the comparison
        // is of the whole string, so order and spelling count.
        const std::pair<int, const char*> items[] = {{1, "instrument (1/16)"},
                                                     {2, "Off"},
                                                     {0, "Straight"},
                                                     {6, "1/4"},
                                                     {10, "1/8"},
                                                     {18, "1/16"},
                                                     {34, "1/32"},
                                                     {0, "Triplet"},
                                                     {8, "1/4T"},
                                                     {14, "1/8T"},
                                                     {26, "1/16T"},
                                                     {50, "1/32T"},
                                                     {0, "Quintuplet"},
                                                     {12, "1/8Q"},
                                                     {22, "1/16Q"},
                                                     {42, "1/32Q"}};
        juce::String rows ("VQ_MENU");

        // Each row begins with a tab. With 18 ticked, the rows come out as "18 et 1/16", "6 e-
        // 1/4" and "## Straight". A heading never carries a tick, whatever id is passed in.
        for (const auto& [id, text] : items)
            rows << "\t" << (id == 0 ? juce::String ("## ") : juce::String (id) + (id == tickedId ? " et " : " e- "))
                 << text;

        return rows;
    };

    // Without a grid of its own the pad follows the instrument's: item 1.
    ASSERT_EQ (ask ("click " + centre), "VQ_OK");
    EXPECT_EQ (ask ("menu"), list (1));

    // Choosing 1/16 (item 18: its grid value + 2) closes the list; opened
    // again, the list ticks it.
    EXPECT_EQ (ask ("pick 18"), "VQ_OK");
    // The list must be gone before the next click, so that this click opens a fresh one and the
    // tick below is read from the box's new value.
    EXPECT_EQ (ask ("menu"), "VQ_NONE");
    ASSERT_EQ (ask ("click " + centre), "VQ_OK");
    EXPECT_EQ (ask ("menu"), list (18));

    // A dash in place of an id chooses no item and still closes the list, so no menu is left open
    // when the host window closes.
    EXPECT_EQ (ask ("pick -"), "VQ_OK");
    EXPECT_EQ (ask ("menu"), "VQ_NONE");
    EXPECT_EQ (ask ("host close"), "VQ_OK");
}
