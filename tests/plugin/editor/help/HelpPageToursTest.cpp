#include "plugin/editor/help/OnboardingOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

/* A chapter started from the help page is walked to its end as a user would:
   real presses and releases on the editor's window, on Next or, where a step
   waits for it, on what the step points at. */

namespace
{
struct HelpPageTours : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        settings = Settings::load();
        settings->tree.setProperty ("onboardingCompleted", true, nullptr);
        editor = klom_test::openSoftwareEditor (*instance);
        ASSERT_NE (editor, nullptr);

        // One instrument on the playground, for the steps that open one.
        const auto wav = klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples/kick.wav"));
        klom_test::ownPlugin (*instance).appendChild (
            klom_test::GroupBuilder ("drum").sound (wav, 36).pad (1, 0, {36}).build(), nullptr);

        editor->addToDesktop (0);
        editor->setVisible (true);
        pump();
    }

    void TearDown() override
    {
        editor.reset();
        instance.reset();
    }

    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    void send (juce::Point<int> at, juce::ModifierKeys buttons)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (editor.get(), at.toFloat()), buttons,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    }

    /** A press and release at a point of the editor, with a move there first. */
    void clickAt (juce::Point<int> at)
    {
        send (at, {});
        send (at, juce::ModifierKeys::leftButtonModifier);
        send (at, {});
        pump();
    }

    void click (juce::Component& component)
    {
        ASSERT_TRUE (component.isShowing()) << component.getName();
        clickAt (editor->getLocalArea (&component, component.getLocalBounds()).getCentre());
    }

    /** Opens the help page as the HELP TOPICS button does and presses the
        chapter's tour button. */
    void startFromHelpPage (int chapter)
    {
        editor->settingsRoom.setVisible (true);
        editor->settingsRoom.refreshTourButtons();
        pump();
        ASSERT_TRUE (editor->settingsRoom.isShowing());
        auto& topic = *editor->settingsRoom.helpTopics[(size_t)chapter];
        click (topic.header);
        ASSERT_EQ (topic.tourButton.getButtonText(), "START THE TOUR");
        click (topic.tourButton);
    }

    /** Walks the open chapter to its end; the titles of the steps passed. */
    juce::StringArray walkToTheEnd()
    {
        juce::StringArray titles;

        for (int guard = 0; guard < 40 && editor->onboardingOverlay != nullptr && editor->onboardingOverlay->isActive();
             ++guard)
        {
            auto& overlay = *editor->onboardingOverlay;
            const auto index = overlay.currentIndex();
            const auto& step = overlay.getSteps()[(size_t)index];
            titles.add (overlay.tooltip.title);

            if (overlay.tooltip.nextButton.isVisible())
            {
                click (overlay.tooltip.nextButton);
            }
            else
            {
                // A waiting step: what it points at must be there to be clicked.
                const auto target = overlay.computeTargetArea (step);
                EXPECT_FALSE (target.isEmpty()) << titles.joinIntoString (" > ");

                if (target.isEmpty())
                    break;

                const auto centre = editor->getLocalPoint (&overlay, target.getCentre());
                EXPECT_EQ (editor->getComponentAt (centre) == &overlay, false)
                    << "the click reaches the target of \"" << overlay.tooltip.title << "\"";
                clickAt (centre);
            }

            vq_test::pumpUntil (
                [&]
                {
                    pump();
                    return editor->onboardingOverlay == nullptr || !editor->onboardingOverlay->isActive() ||
                           editor->onboardingOverlay->currentIndex() != index;
                },
                5000);

            if (editor->onboardingOverlay != nullptr && editor->onboardingOverlay->isActive() &&
                editor->onboardingOverlay->currentIndex() == index)
            {
                ADD_FAILURE() << "stuck on \"" << editor->onboardingOverlay->tooltip.title << "\"";
                break;
            }
        }

        return titles;
    }

    bool isDone (const juce::String& title) const
    {
        return juce::StringArray::fromTokens (settings->tree.getProperty ("helpToursDone").toString(), "|", "")
            .contains (title);
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace

TEST_F (HelpPageTours, EveryChapterThatWaitsOnThePlayfieldIsWalkedToItsLastStepFromTheHelpPage)
{
    const struct
    {
        int chapter;
        const char* title;
        int steps;
        const char* first;
    } chapters[] = {
        {1, "Roll the dice and play", 7, "Roll the dice"},
        {2, "Shape your playground", 11, "Shape your playground"},
    };

    for (const auto& c : chapters)
    {
        SCOPED_TRACE (c.title);
        startFromHelpPage (c.chapter);
        ASSERT_NE (editor->onboardingOverlay, nullptr);
        EXPECT_FALSE (editor->settingsRoom.isVisible()) << "the room no longer hides the targets";
        EXPECT_EQ (editor->onboardingOverlay->tooltip.title, c.first);

        const auto titles = walkToTheEnd();
        EXPECT_EQ (titles.size(), c.steps) << titles.joinIntoString (" > ");
        EXPECT_TRUE (isDone (c.title)) << "passed its last step";

        // Back to a locked playground, as the next chapter expects it.
        editor->mainLayer.editOverlay.setEditMode (false);
    }
}
