/*
 * Drives a running editor with one-line commands and compares its text answers, from opening the
 * window to the saved file on disk. Folders, settings and presets must be in place before the
 * session starts. The order of the commands matters, since they act on the window as the earlier
 * ones left it.
 */
#include "plugin/model/presets/PresetFiles.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_networking/ProbeProcess.h"

/* The header's save button opens the save prompt in a running editor, and
   typing, the matches and the confirm button behave as a user meets them. */

TEST (PresetSavePromptProbe, TheHeaderSaveButtonAsksForANameAndSavesAUserPreset)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    // Declared before the session, so the folders outlast the editor that uses them.
    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();

    const auto user = roots.userRoot().getChildFile ("User Presets");
    user.createDirectory();
    const auto bass = user.getChildFile ("bass.preset");
    // The old attribute marks this content, so its absence later proves that the file was
    // replaced.
    ASSERT_TRUE (bass.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KLOM old=\"1\"/>\n"));
    const auto factory = roots.sharedRoot().getChildFile ("Factory Presets");
    factory.createDirectory();
    ASSERT_TRUE (factory.getChildFile ("Bass Drop.preset").replaceWithText ("<KLOM/>"));
    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");

    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    /** "x y" of the centre of a VQ_FOUND answer. */
    const auto centreOf = [] (const juce::String& found)
    {
        // Without the prefix the parts start with x, y, width and height: "VQ_FOUND 10 20 30 40 1"
        // gives "25 40".
        const auto parts =
            juce::StringArray::fromTokens (found.fromFirstOccurrenceOf ("VQ_FOUND ", false, false), " ", "");
        return juce::String (parts[0].getIntValue() + parts[2].getIntValue() / 2) + " " +
               juce::String (parts[1].getIntValue() + parts[3].getIntValue() / 2);
    };

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    // With no preset loaded the prompt has no name to offer and falls back to untitled.
    EXPECT_EQ (ask ("load -"), "VQ_PRESET - 0");
    EXPECT_TRUE (ask ("modal").startsWith ("VQ_MODAL 0|"));

    const auto button = ask ("titled Save preset");
    ASSERT_TRUE (button.startsWith ("VQ_FOUND ") && button.endsWith (" 1")) << button;
    EXPECT_EQ (ask ("click " + centreOf (button)), "VQ_OK");
    // Moves the pointer into the corner of the 1216 by 704 window, away from the clicked button.
    EXPECT_EQ (ask ("move 1200 690"), "VQ_OK");
    EXPECT_EQ (ask ("modal"), "VQ_MODAL 1|Save preset|Give it a name.|untitled|preset name|SAVE|CANCEL");
    EXPECT_EQ (ask ("matches"), "VQ_MATCHES ");

    // The proposed name is selected: typing replaces it.
    EXPECT_EQ (ask ("type bas"), "VQ_OK");
    EXPECT_EQ (ask ("modal"), "VQ_MODAL 1|Save preset|Give it a name.|bas|preset name|SAVE|CANCEL");
    EXPECT_EQ (ask ("matches"), "VQ_MATCHES bass|Bass Drop");

    // The rectangle is kept for later use, because the button's title changes; asking for
    // OVERWRITE below checks that it did not move.
    const auto confirm = ask ("titled SAVE");
    ASSERT_TRUE (confirm.startsWith ("VQ_FOUND ") && confirm.endsWith (" 1")) << confirm;
    EXPECT_EQ (ask ("text " + centreOf (confirm)), "VQ_TEXT SAVE");

    // The user preset's exact name.
    EXPECT_EQ (ask ("type s"), "VQ_OK");
    // "bass" equals the user preset's name, while "bas" was a mere part of it, so the button
    // changes.
    EXPECT_EQ (ask ("modal"), "VQ_MODAL 1|Save preset|Give it a name.|bass|preset name|OVERWRITE|CANCEL");
    EXPECT_EQ (ask ("text " + centreOf (confirm)), "VQ_TEXT OVERWRITE");
    EXPECT_EQ (ask ("titled OVERWRITE"), confirm);

    EXPECT_EQ (ask ("click " + centreOf (confirm)), "VQ_OK");
    EXPECT_TRUE (ask ("modal").startsWith ("VQ_MODAL 0|"));
    EXPECT_EQ (ask ("presets"), "VQ_PRESETS\tbass.preset\tBass Drop.preset");

    const auto saved = klom::readPresetFile (bass);
    EXPECT_TRUE (saved.hasType ("KLOM"));
    EXPECT_FALSE (saved.hasProperty ("old")) << "the old file was replaced";
    // The element is written although no preset, and so no tags, was loaded.
    EXPECT_TRUE (saved.getChildWithName ("TAGS").isValid());
    EXPECT_FALSE (user.getChildFile ("bass.preset.part").exists());
    EXPECT_TRUE (ask ("next").startsWith ("VQ_PRESET ")) << "the editor still answers";
}
