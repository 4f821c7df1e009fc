#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

#include <functional>

/* The main page's controls of a real editor as the probe sees them: the roll
   menu opened by a right click on the dice, read with `menu` and chosen with
   `pick`, and the clear button's step read back with `history`. */

namespace
{
struct InspectorControlsProbe : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "run through ctest under xvfb-run";

        klom_test::EditorProbeSession::saveQuietSettings();
    }

    /** Starts the probe on a map of one instrument and opens its editor. */
    void start()
    {
        const auto sample = klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples/Kick.wav"));
        klom_test::GroupBuilder kick ("kick", 1);
        kick.sourceProperty (vq_touchfield::IDs::name, "Kick").sound (sample, 0).pad (10, 0, {0});

        juce::ValueTree plugin (vq_touchfield::IDs::PLUGIN);
        plugin.appendChild (kick.build(), nullptr);
        const auto pads = roots.temp / "pads.xml";
        pads.replaceWithText (plugin.toXmlString());

        session = std::make_unique<klom_test::EditorProbeSession> (juce::StringArray{"--pads", pads.getFullPathName()});
        ASSERT_TRUE (session->ready().startsWith ("VQ_EDITOR_READY")) << session->ready();
        ASSERT_TRUE (ask ("open").startsWith ("VQ_OK "));
    }

    juce::String ask (const juce::String& line) { return session->ask (line); }

    /** Asks until the answer satisfies the condition (about ten seconds at most); returns the last answer. */
    juce::String askUntil (const juce::String& line, const std::function<bool (const juce::String&)>& condition)
    {
        auto answer = ask (line);

        for (int attempt = 0; attempt < 500 && !condition (answer); ++attempt)
        {
            ask ("wait 20");
            answer = ask (line);
        }

        return answer;
    }

    /** "x y" of the centre of the first showing control with that title, text or tooltip. */
    juce::String centreOf (const juce::String& name)
    {
        const auto answer = askUntil ("button 0 " + name, [] (const juce::String& a)
                                      { return a.startsWith ("VQ_BUTTON 1 1 ") || a.startsWith ("VQ_BUTTON 0 1 "); });
        const auto fields = juce::StringArray::fromTokens (answer, " ", "");

        if (fields.size() < 7)
            return "0 0";

        const juce::Rectangle<int> area (fields[3].getIntValue(), fields[4].getIntValue(), fields[5].getIntValue(),
                                         fields[6].getIntValue());
        return juce::String (area.getCentreX()) + " " + juce::String (area.getCentreY());
    }

    /** The undo steps, most recent first. */
    juce::StringArray history()
    {
        const auto answer = ask ("history");
        EXPECT_TRUE (answer.startsWith ("VQ_HISTORY ")) << answer;
        const auto steps = answer.fromFirstOccurrenceOf ("VQ_HISTORY ", false, false);
        return steps == "-" ? juce::StringArray() : juce::StringArray::fromTokens (steps, "|", "");
    }

    juce::String openRollMenu()
    {
        EXPECT_EQ (ask ("rclick " + centreOf ("Roll the playground")), "VQ_OK");
        return askUntil ("menu", [] (const juce::String& a) { return a != "VQ_NONE"; });
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<klom_test::EditorProbeSession> session;
};

TEST_F (InspectorControlsProbe, TheRollMenuIsReadAndPickedLikeAClick)
{
    start();
    EXPECT_EQ (ask ("menu"), "VQ_NONE");
    EXPECT_EQ (ask ("pick 1"), "VQ_NONE");
    const auto before = history();

    // A right click on the dice opens the menu and rolls nothing.
    const auto menu = openRollMenu();
    const bool instruments = menu == "VQ_MENU\t1 et Instruments and sounds\t2 e- Sounds only";
    ASSERT_TRUE (instruments || menu == "VQ_MENU\t1 e- Instruments and sounds\t2 et Sounds only") << menu;
    EXPECT_EQ (history(), before);

    // Choosing the other item by its text stores it and closes the menu.
    const auto rollSource = klom::userDataFolder().getChildFile ("rollSource.txt");
    EXPECT_EQ (ask (juce::String ("pick ") + (instruments ? "Sounds only" : "Instruments and sounds")), "VQ_OK");
    EXPECT_EQ (askUntil ("menu", [] (const juce::String& a) { return a == "VQ_NONE"; }), "VQ_NONE");
    EXPECT_TRUE (rollSource.existsAsFile());

    // Opened again the tick has moved; an id that is no item answers VQ_NONE;
    // "-" closes it without a choice.
    EXPECT_EQ (openRollMenu(), instruments ? "VQ_MENU\t1 e- Instruments and sounds\t2 et Sounds only"
                                           : "VQ_MENU\t1 et Instruments and sounds\t2 e- Sounds only");
    EXPECT_EQ (ask ("pick 7"), "VQ_NONE");
    EXPECT_EQ (ask ("pick Nothing of the kind"), "VQ_NONE");
    const auto written = rollSource.loadFileAsString();
    EXPECT_EQ (ask ("pick -"), "VQ_OK");
    EXPECT_EQ (askUntil ("menu", [] (const juce::String& a) { return a == "VQ_NONE"; }), "VQ_NONE");
    EXPECT_EQ (rollSource.loadFileAsString(), written);
    EXPECT_EQ (history(), before);
}

TEST_F (InspectorControlsProbe, ClearingThePlaygroundIsOneStepInTheHistory)
{
    start();
    const auto before = history();

    const auto clear = centreOf ("Clear the playground: every instrument off it (one undo step brings them back)");
    EXPECT_EQ (ask ("click " + clear), "VQ_OK");
    const auto steps = history();
    ASSERT_EQ (steps.size(), before.size() + 1) << steps.joinIntoString ("|");
    EXPECT_EQ (steps[0], "Clear playground");

    EXPECT_EQ (ask ("undo"), "VQ_OK");
    EXPECT_EQ (history(), before);

    // Undone to the start, the history reads "-".
    for (int step = 0; step < 50 && !history().isEmpty(); ++step)
        ASSERT_EQ (ask ("undo"), "VQ_OK");

    EXPECT_EQ (ask ("history"), "VQ_HISTORY -");
}
} // namespace
