#include "plugin/model/presets/PresetFiles.h"

#include <gtest/gtest.h>

#include "PresetRoomFixture.h"
#include "plugin/editor/EditorProbeSession.h"

/* The preset room in a running editor: opened from the selector's name, read
   through the probe's room hooks, its dialogs answered by the probe. */

namespace
{
/** A probe's rectangle answer ("… x y w h …" from part `first`) as the point a
    click at its centre takes. */
juce::String centreOf (const juce::String& answer, int first)
{
    const auto parts = juce::StringArray::fromTokens (answer, " ", "");
    return juce::String (parts[first].getIntValue() + parts[first + 2].getIntValue() / 2) + " " +
           juce::String (parts[first + 1].getIntValue() + parts[first + 3].getIntValue() / 2);
}

/** An editor probe session whose user folder holds "Groove" (120 BPM) and
    "Alpha", on an empty map, with the probe answering the dialogs. */
struct TwoUserPresets
{
    static juce::File writePresets (const klom_test::InstanceRoots& roots)
    {
        klom_test::EditorProbeSession::saveQuietSettings();
        const auto user = roots.userRoot().getChildFile ("User Presets");
        const auto groove = PresetRoomFixture::writePreset (user.getChildFile ("Groove.preset"), 120.0);
        PresetRoomFixture::writePreset (user.getChildFile ("Alpha.preset"), 0.0);
        return groove;
    }

    static juce::File writeEmptyMap (const klom_test::InstanceRoots& roots)
    {
        const auto pads = roots.temp / "pads.xml";
        pads.replaceWithText ("<PLUGIN/>");
        return pads;
    }

    klom_test::InstanceRoots roots;
    juce::File groove = writePresets (roots);
    juce::File pads = writeEmptyMap (roots);
    klom_test::EditorProbeSession session{{"--pads", pads.getFullPathName(), "--dialogs"}};
};
} // namespace

TEST (PresetRoomProbe, TheSelectorOpensTheRoomWhoseRowsPartsCaptionAndDialogsTheProbeReads)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    TwoUserPresets probe;
    ASSERT_TRUE (probe.session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << probe.session.ready();
    const auto ask = [&] (const juce::String& line) { return probe.session.ask (line); };
    const auto& groove = probe.groove;

    ASSERT_TRUE (ask ("open").startsWith ("VQ_OK "));
    EXPECT_EQ (ask ("load " + groove.getFullPathName()), "VQ_PRESET Groove 0");
    EXPECT_TRUE (ask ("room").startsWith ("VQ_ROOM 0 ")) << "hidden at first";

    // The selector takes the name when it paints.
    juce::String name;

    for (int i = 0; i < 100 && !name.startsWith ("VQ_FOUND "); ++i)
    {
        ask ("wait 50");
        name = ask ("titled Groove");
    }

    ASSERT_TRUE (name.startsWith ("VQ_FOUND ")) << name;
    EXPECT_EQ (ask ("click " + centreOf (name, 1)), "VQ_OK");
    EXPECT_EQ (ask ("room"), "VQ_ROOM 1 1 0 -1 1 120\tAlpha\tGroove");
    EXPECT_EQ (ask ("caption"), juce::String (juce::CharPointer_UTF8 (
                                    "VQ_CAPTION GROOVE  \xc2\xb7  0 INSTRUMENTS  \xc2\xb7  0 PADS  \xc2\xb7  "
                                    "ORIGINAL TEMPO 120 BPM")));

    const auto parts = juce::StringArray::fromTokens (ask ("roomparts"), "\t", "");
    ASSERT_EQ (parts.size(), 8) << parts.joinIntoString ("|");
    EXPECT_EQ (parts[0], "VQ_PARTS");
    const char* names[] = {"factory", "user", "az", "newest", "liked", "search", "list"};

    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE (parts[i + 1].startsWith (juce::String (names[i]) + " ")) << parts[i + 1];

    // The FACTORY segment switches the list; Esc goes back and closes.
    EXPECT_EQ (ask ("click " + centreOf (parts[1], 1)), "VQ_OK");
    EXPECT_TRUE (ask ("room").startsWith ("VQ_ROOM 1 0 0 ")) << "the factory list";

    const auto import = ask ("titled IMPORT");
    ASSERT_TRUE (import.startsWith ("VQ_FOUND ")) << import;
    EXPECT_EQ (ask ("chooser"), "VQ_NONE");
    EXPECT_EQ (ask ("click " + centreOf (import, 1)), "VQ_OK");
    const auto chooser = ask ("chooser");
    EXPECT_TRUE (chooser.startsWith ("VQ_CHOOSER Import a preset with its samples|")) << chooser;
    EXPECT_TRUE (chooser.endsWith ("|*.klompreset")) << chooser;
    EXPECT_EQ (ask ("choose -"), "VQ_OK");
    EXPECT_EQ (ask ("chooser"), "VQ_NONE");

    EXPECT_EQ (ask ("key escape"), "VQ_OK");
    const auto closed =
        juce::StringArray::fromTokens (ask ("room").upToFirstOccurrenceOf ("\t", false, false), " ", "");
    ASSERT_EQ (closed.size(), 7) << closed.joinIntoString (" ");
    EXPECT_EQ (closed[1], "0") << "closed";
    EXPECT_EQ (closed[6], "0") << "no tempo override once closed";

    // Opened again, a press on the search field lets it take the keys.
    EXPECT_EQ (ask ("click " + centreOf (name, 1)), "VQ_OK");
    EXPECT_TRUE (ask ("room").startsWith ("VQ_ROOM 1 1 ")) << "the user list again";
    EXPECT_EQ (ask ("click " + centreOf (parts[6], 1)), "VQ_OK");
    EXPECT_EQ (ask ("type gro"), "VQ_OK");

    // The list follows the search once its timer has fired: on a busy
    // machine that can take longer than a fixed wait.
    const juce::String filtered = "VQ_ROOM 1 1 0 -1 0 120\tGroove";
    auto shown = ask ("room");

    for (int look = 0; look < 100 && shown != filtered; ++look)
    {
        EXPECT_EQ (ask ("wait 100"), "VQ_OK");
        shown = ask ("room");
    }

    EXPECT_EQ (shown, filtered);
}

/* Without a window manager the window's focus reaches the framework late, after
   a click may already have given a field the keys: typed right after the editor
   opens, the room's search must filter every time. */
TEST (PresetRoomProbe, TheSearchTypedRightAfterTheEditorOpensFiltersEveryTime)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    // The session's own display has no window manager.
    TwoUserPresets probe;
    ASSERT_TRUE (probe.session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << probe.session.ready();
    const auto ask = [&] (const juce::String& line) { return probe.session.ask (line); };
    const auto& groove = probe.groove;

    EXPECT_EQ (ask ("load " + groove.getFullPathName()), "VQ_PRESET Groove 0");
    const juce::String filtered = "VQ_ROOM 1 1 0 -1 0 120\tGroove";

    for (int run = 0; run < 50; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run + 1));
        const auto opened = ask ("open");
        ASSERT_TRUE (opened.startsWith ("VQ_OK ")) << opened;

        // The selector takes the name when it paints.
        auto name = ask ("titled Groove");

        for (int i = 0; i < 100 && !name.startsWith ("VQ_FOUND "); ++i)
        {
            ask ("wait 20");
            name = ask ("titled Groove");
        }

        ASSERT_TRUE (name.startsWith ("VQ_FOUND ")) << name;
        ASSERT_EQ (ask ("click " + centreOf (name, 1)), "VQ_OK");
        const auto parts = juce::StringArray::fromTokens (ask ("roomparts"), "\t", "");
        ASSERT_EQ (parts.size(), 8) << parts.joinIntoString ("|");
        ASSERT_TRUE (parts[6].startsWith ("search ")) << parts[6];
        ASSERT_EQ (ask ("click " + centreOf (parts[6], 1)), "VQ_OK");
        ASSERT_EQ (ask ("type gro"), "VQ_OK");

        // The list follows the search once its timer has fired.
        auto shown = ask ("room");

        for (int look = 0; look < 100 && shown != filtered; ++look)
        {
            ask ("wait 50");
            shown = ask ("room");
        }

        ASSERT_EQ (shown, filtered);
        ASSERT_EQ (ask ("close"), "VQ_OK");
    }
}
