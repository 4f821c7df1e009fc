/*
 * Opens a real editor on a processor instance and checks what starting, finishing, closing or
 * replacing a help chapter does to the overlay, the settings and the panels around it. Control
 * enters through startHelpChapter, which puts an overlay on the editor, and goes on through
 * advance, close, tick or a button click. Results are read back from the shared settings tree, the
 * settings file and the card's fields. An ended overlay stays in place, inactive, until messages
 * are dispatched, so a test that needs it gone must pump first. The final two tests measure text
 * layout at the default size.
 */
#include "plugin/editor/help/OnboardingOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/SimpleWidgets.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <tuple>

#include "TestSupport.h"
#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"

namespace
{
using klom_test::openEditor;

// Gives each test an editor on which no tour is running: the first use is marked as over before
// the editor opens, so an overlay seen later comes from the test's own steps.
struct HelpFixture : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        settings = Settings::load();
        // Must come before openEditor. Without it the editor would start the Quick tour by itself
        // and the null check at the end of SetUp would fail.
        settings->tree.setProperty ("onboardingCompleted", true, nullptr);
        editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->onboardingOverlay, nullptr);
    }

    void TearDown() override
    {
        // The editor goes first because a JUCE editor keeps a reference to its processor and must
        // not outlive it.
        editor.reset();
        instance.reset();
    }

    // Dereferences without a check, so call it only while an overlay exists. Don't keep the
    // reference across a message pump or a new chapter, as the editor may replace or delete the
    // object.
    OnboardingOverlay& overlay() { return *editor->onboardingOverlay; }

    /** Passes every step as the user would with Next, or as waiting steps do. */
    void finishAll()
    {
        // Null is tested first because overlay() dereferences the pointer. The loop normally ends
        // on isActive(): the step after the last one deactivates the overlay but leaves the
        // pointer set.
        while (editor->onboardingOverlay != nullptr && overlay().isActive())
            overlay().advance();
    }

    // Reads as an empty string while no tour has been recorded, since a missing property converts
    // to one.
    juce::String toursDone() const { return settings->tree.getProperty ("helpToursDone").toString(); }

    // Declared first, so it is built before the instance and editor and destroyed after them.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace

TEST_F (HelpFixture, FinishingAChapterRecordsItsTitleOnceAndSavesTheSettings)
{
    // Starts with one title already in the list, so the test can tell appending with "|" from
    // overwriting.
    settings->tree.setProperty ("helpToursDone", "Quick tour", nullptr);
    EXPECT_TRUE (editor->settingsRoom.isTourDone (0));
    EXPECT_FALSE (editor->settingsRoom.isTourDone (2));

    editor->startHelpChapter (2, false);
    ASSERT_NE (editor->onboardingOverlay, nullptr);
    EXPECT_EQ (overlay().getParentComponent(), editor.get());
    EXPECT_EQ (overlay().getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (overlay().isAlwaysOnTop());
    EXPECT_EQ (overlay().tooltip.counter, "1 / 11");
    EXPECT_TRUE (editor->rendererFlags (false).onboardingActive);

    // Taken before the tour ends, so the check below counts exactly one relabelling caused by
    // finishing.
    const auto relabelsBefore = editor->settingsRoom.tourButtonRelabels;
    finishAll();
    EXPECT_EQ (toursDone(), "Quick tour|Shape your playground");
    EXPECT_TRUE (editor->settingsRoom.isTourDone (2));
    // The room's buttons follow, but the room does not open over the finished tour.
    EXPECT_EQ (editor->settingsRoom.tourButtonRelabels, relabelsBefore + 1);
    EXPECT_FALSE (editor->settingsRoom.isVisible());
    // No message loop has run since the last step, so the file must have been written during that
    // final advance, not by a later timer or message.
    EXPECT_TRUE (Settings::getFile().loadFileAsString().contains ("Quick tour|Shape your playground"));
    // The flag follows whether the tour is active, not whether the overlay object exists: the
    // ended overlay is still held at this point.
    EXPECT_FALSE (editor->rendererFlags (false).onboardingActive);

    // Deleted later, from the message loop, not from inside its own callbacks.
    EXPECT_NE (editor->onboardingOverlay, nullptr);
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return editor->onboardingOverlay == nullptr; }));

    // Same chapter a second time: its title is already in the list and must not be added again.
    editor->startHelpChapter (2, false);
    finishAll();
    EXPECT_EQ (toursDone(), "Quick tour|Shape your playground") << "again: nothing changes";
}

TEST_F (HelpFixture, AnOverlayOpenedBeforeTheEndedOneIsDroppedStays)
{
    // The ended overlay's deletion is still queued when the next one opens, and
    // the allocator may well put the new one at the old one's address.
    for (int round = 0; round < 5; ++round)
    {
        editor->startHelpChapter (4, false);
        // Ends chapter 4 but leaves its overlay waiting for deletion. No message is dispatched
        // before the next start, so that deletion arrives while the new overlay is in place.
        overlay().close();
        editor->startHelpChapter (3, false);
        // Thirty milliseconds of dispatching let the queued deletion run. If it hit whichever
        // overlay is current, the checks below would find none.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        ASSERT_NE (editor->onboardingOverlay, nullptr) << round;
        EXPECT_TRUE (overlay().isActive()) << round;
        EXPECT_EQ (overlay().tooltip.title, "Connect a Padwright device") << round;
    }
}

TEST_F (HelpFixture, SkipRecordsNothingButAMarkedTourEndsTheFirstUse)
{
    // The fixture set this to true; it goes back to false so that a change made by the tour's end
    // can be seen.
    settings->tree.setProperty ("onboardingCompleted", false, nullptr);
    // The second argument marks the tour as the first-use one: its end, even by closing early,
    // sets onboardingCompleted. With false, as further down, the property is left alone.
    editor->startHelpChapter (1, true);
    overlay().advance();
    // Closed on the second of seven steps, so the end is reached without passing the last step and
    // no title is recorded.
    overlay().close();
    EXPECT_TRUE (toursDone().isEmpty());
    EXPECT_TRUE ((bool)settings->tree.getProperty ("onboardingCompleted"));

    settings->tree.setProperty ("onboardingCompleted", false, nullptr);
    editor->startHelpChapter (4, false);
    overlay().close();
    EXPECT_FALSE ((bool)settings->tree.getProperty ("onboardingCompleted")) << "unmarked";
}

TEST_F (HelpFixture, ANewChapterReplacesTheOpenOneWithoutItsHandlersAndABadIndexChangesNothing)
{
    settings->tree.setProperty ("onboardingCompleted", false, nullptr);
    editor->startHelpChapter (0, true);
    // Kept only to compare addresses; it must not be dereferenced once chapter 3 has replaced this
    // overlay.
    const auto* first = editor->onboardingOverlay.get();
    ASSERT_NE (first, nullptr);

    // Chapters run from 0 to 4, so 5 and -1 are the nearest indexes outside each end. Neither may
    // disturb the tour that is open.
    editor->startHelpChapter (5, false);
    editor->startHelpChapter (-1, false);
    EXPECT_EQ (editor->onboardingOverlay.get(), first);

    editor->startHelpChapter (3, false);
    EXPECT_EQ (overlay().tooltip.title, "Connect a Padwright device");
    // The replaced tour was a marked one, so had its end handler run, this property would now be
    // true.
    EXPECT_FALSE ((bool)settings->tree.getProperty ("onboardingCompleted")) << "the replaced tour's end never ran";

    // The card of the device step: pictures, note, 450 high, centred.
    EXPECT_TRUE (overlay().tooltip.showsImages);
    EXPECT_EQ (overlay().tooltip.note, "Put the device on the same Wi-Fi network as this computer, then open the app.");
    EXPECT_EQ (overlay().tooltip.getHeight(), 450);
    // Centred in the editor: 450 high with 127 above and below makes 704, and 408 on each side of
    // a 400 wide card makes 1216.
    EXPECT_EQ (overlay().tooltip.getPosition(), juce::Point<int> (408, 127));
    EXPECT_TRUE (overlay().hitTest (600, 20)) << "no target: the veil takes every click";

    // The editor gives the overlay its full size again on a resize.
    editor->setSize (1400, 800);
    EXPECT_EQ (overlay().getBounds(), juce::Rectangle<int> (0, 0, 1400, 800));
    // The same centring at the new size: (1400 - 400) / 2 = 500 and (800 - 450) / 2 = 175.
    EXPECT_EQ (overlay().tooltip.getPosition(), juce::Point<int> (500, 175));
}

TEST_F (HelpFixture, QuickTourOpensDevicesOnItsDeviceStepAndClosesThemOnTheNext)
{
    editor->startHelpChapter (0, false);

    // Six advances lead from index 0 to index 6, the seventh of the eight steps. Showing that step
    // is what opens the devices.
    for (int i = 0; i < 6; ++i)
        overlay().advance();

    EXPECT_EQ (overlay().tooltip.title, "Device tab");
    EXPECT_TRUE (editor->mainLayer.devicesOpen);
    overlay().advance();
    EXPECT_EQ (overlay().tooltip.title, "That's the tour");
    // On the last step the button reads "Finish" where the earlier ones read "Next".
    EXPECT_EQ (overlay().tooltip.nextButton.getButtonText(), "Finish");
    EXPECT_FALSE (editor->mainLayer.devicesOpen);
}

TEST_F (HelpFixture, DawRecStepWaitsForTheDaemonConnection)
{
    editor->startHelpChapter (4, false);
    EXPECT_FALSE (overlay().tooltip.nextButton.isVisible());
    // A tick looks at the wait again. Its condition is still unmet, so the step has to stay at
    // index 0.
    overlay().tick();
    EXPECT_EQ (overlay().currentIndex(), 0);
}

TEST_F (HelpFixture, GuidanceAfterTheLessonClearsTheSelectionAndNeverTrapsTheUser)
{
    // Every selection field is given a value by hand, so the checks after the cue prove a clearing
    // and not just untouched defaults.
    auto& edit = editor->mainLayer.editOverlay;
    edit.selectionKind = EditOverlay::SelectionKind::Pad;
    edit.padId = 7;
    edit.padIds = {7};
    edit.instrumentId = "kick";

    settings->tree.setProperty ("onboardingCompleted", false, nullptr);
    editor->startHelpChapter (0, true);
    // The flag has to be set before the cue, which uses it up: the second cue at the end of the
    // test comes without it and opens nothing.
    instance->lessonCompleted = true;
    instance->lessonCueHook ("complete");

    ASSERT_NE (editor->onboardingOverlay, nullptr);
    EXPECT_EQ (overlay().tooltip.title, "Make it your own");
    EXPECT_EQ (overlay().tooltip.counter, "1 / 2");
    EXPECT_FALSE ((bool)settings->tree.getProperty ("onboardingCompleted")) << "the tour it replaced never ended";
    EXPECT_EQ (edit.selectionKind, EditOverlay::SelectionKind::None);
    EXPECT_EQ (edit.padId, -1);
    EXPECT_TRUE (edit.padIds.empty());
    EXPECT_TRUE (edit.instrumentId.isEmpty());

    // Step 1: Next only; the veil takes clicks on the library's side.
    EXPECT_TRUE (overlay().tooltip.nextButton.isVisible());
    EXPECT_FALSE (overlay().tooltip.skipButton.isVisible());
    EXPECT_TRUE (overlay().hitTest (100, 300));

    // Step 2 waits for the roll button; while there is none to click it offers Skip.
    overlay().tooltip.nextButton.triggerClick();
    // triggerClick only posts a message in JUCE, so the step changes once the loop has run and
    // must be waited for.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return overlay().currentIndex() == 1; }));
    EXPECT_EQ (overlay().tooltip.title, "Start fresh");
    EXPECT_FALSE (overlay().tooltip.nextButton.isVisible());
    EXPECT_TRUE (overlay().tooltip.skipButton.isVisible());
    overlay().tooltip.skipButton.triggerClick();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return editor->onboardingOverlay == nullptr; }));
    EXPECT_FALSE ((bool)settings->tree.getProperty ("onboardingCompleted")) << "the guidance leaves it alone";

    // A second cue shows nothing: the first took the flag.
    instance->lessonCueHook ("complete");
    EXPECT_EQ (editor->onboardingOverlay, nullptr);
}

// Works without the fixture, because the fixture marks the first use as over before its editor
// opens.
TEST (EditorHelp, AFirstEditorWithNoSettingsFileStartsTheQuickTourAndItsEndIsKept)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_FALSE (Settings::getFile().existsAsFile());

    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->onboardingOverlay, nullptr);
    // Valid only until the pump after the Skip click, which deletes the overlay; nothing below may
    // use this reference.
    auto& overlay = *editor->onboardingOverlay;
    EXPECT_EQ (overlay.getParentComponent(), editor.get());
    EXPECT_EQ (overlay.tooltip.title, "Quick Tour");
    EXPECT_EQ (overlay.tooltip.counter, "1 / 8");
    EXPECT_EQ (overlay.tooltip.nextButton.getButtonText(), "Next");
    EXPECT_EQ (overlay.tooltip.skipButton.getButtonText(), "Skip");

    overlay.tooltip.skipButton.triggerClick();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return editor->onboardingOverlay == nullptr; }));
    // A true value is written to the XML as "1", so this shows that skipping the marked tour also
    // saved the setting.
    EXPECT_TRUE (Settings::getFile().loadFileAsString().contains ("onboardingCompleted=\"1\""));
    // Closed before a second editor is opened on the same instance.
    editor.reset();

    auto again = openEditor (*instance);
    EXPECT_EQ (again->onboardingOverlay, nullptr) << "the first use is over";
}

TEST_F (HelpFixture, QuickTourCardsHoldTheirTextAboveTheButtonsAtTheDefaultSize)
{
    ASSERT_EQ (editor->getWidth(), PluginEditor::designWidth);
    ASSERT_EQ (editor->getHeight(), PluginEditor::designHeight);
    editor->startHelpChapter (0, false);
    ASSERT_NE (editor->onboardingOverlay, nullptr);
    ASSERT_EQ (overlay().getSteps().size(), 8u);

    for (int step = 0; step < 8; ++step)
    {
        auto& card = overlay().tooltip;
        SCOPED_TRACE (juce::String (step + 1) + " " + card.title);
        // Ties the loop counter to the overlay, so that a step moving on by itself would fail here
        // rather than measure the wrong card.
        ASSERT_EQ (overlay().currentIndex(), step);

        // The card lies wholly on the editor, its layout as tall as the card.
        const auto parts = card.layout();
        EXPECT_EQ (card.getHeight(), parts.height);
        EXPECT_TRUE (overlay().getLocalBounds().contains (card.getBounds())) << card.getBounds().toString();

        // Every line of the title, the text and the note lies inside the card,
        // above its button row; so do the buttons.
        const auto textArea = card.getLocalBounds().reduced (OnboardingTooltip::margin);
        const auto row = parts.buttonRow;

        // Measures each text with the font and area it is laid out with. An empty text, such as a
        // missing note, has no glyphs and is passed over.
        for (const auto& [font, text, area] : {std::tuple{OnboardingTooltip::titleFont(), card.title, parts.title},
                                               std::tuple{OnboardingTooltip::bodyFont(), card.body, parts.body},
                                               std::tuple{OnboardingTooltip::bodyFont(), card.note, parts.note}})
        {
            if (text.isEmpty())
                continue;

            // The -1 takes in the glyphs up to the end, and false leaves white space out of the
            // box.
            const auto box = OnboardingTooltip::arrange (font, text, area).getBoundingBox (0, -1, false);
            EXPECT_TRUE (textArea.toFloat().contains (box)) << text << ": " << box.toString();
            EXPECT_LE (box.getBottom(), (float)row.getY()) << text;
        }

        for (auto* button : {(juce::Component*)&card.skipButton, (juce::Component*)&card.nextButton})
        {
            if (button->isVisible())
            {
                EXPECT_TRUE (row.contains (button->getBounds())) << button->getBounds().toString();
            }
        }

        // As painted: over the buttons' places the card shows only its own colour.
        juce::Image painted (juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
        {
            juce::Graphics g (painted);
            // Calling paint directly draws the card without its child buttons, so whatever appears
            // in their places was drawn by the card itself.
            card.paint (g);
        }

        // Sampled halfway down the left margin, which the text checks above have shown to be free
        // of text.
        const auto background = painted.getPixelAt (OnboardingTooltip::margin / 2, card.getHeight() / 2);

        for (auto* button : {(juce::Component*)&card.skipButton, (juce::Component*)&card.nextButton})
        {
            if (!button->isVisible())
                continue;

            // Counts pixels that differ at all from the background; one stray glyph edge under a
            // button is enough to fail.
            int marked = 0;

            for (int y = button->getY(); y < button->getBottom(); ++y)
                for (int x = button->getX(); x < button->getRight(); ++x)
                    marked += painted.getPixelAt (x, y) != background ? 1 : 0;

            EXPECT_EQ (marked, 0) << button->getName();
        }

        overlay().advance();
    }

    // Eight advances have passed all eight steps. The overlay can still be asked because no
    // messages ran in the loop.
    EXPECT_FALSE (overlay().isActive());
}

TEST_F (HelpFixture, TheLessonTitleShowsWholeOnThePlayfieldAtTheDefaultSize)
{
    namespace TF = vq_touchfield::IDs;
    ASSERT_EQ (editor->getWidth(), PluginEditor::designWidth);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->ownPluginNode().isValid(); }));

    // The lesson's title widget, as the lesson brings it, on this instance's map.
    const auto lesson = juce::parseXML (
        juce::String::createStringFromData (BinaryData::onboardingLesson_xml, BinaryData::onboardingLesson_xmlSize));
    ASSERT_NE (lesson, nullptr);
    const auto* titleXml = lesson->getChildByName (TF::TEXT_WIDGET);
    ASSERT_NE (titleXml, nullptr);
    const auto titleElement = juce::ValueTree::fromXml (*titleXml);
    const auto title = titleElement[TF::value].toString();
    // Pins the wording, so the layout check below is about this exact sentence and has to be
    // looked at again if the lesson changes.
    ASSERT_EQ (title, "Four instruments, one pad each.");
    const auto widgetId = (int)titleElement[TF::widgetId];
    instance->ownPluginNode().appendChild (titleElement, nullptr);

    auto& field = editor->mainLayer.touchField;
    // Goes by widget id and type together and gives null until the field has built the widget, so
    // it can be polled while messages run.
    const auto findTitle = [&]() -> vq_touchfield::WidgetComponent*
    {
        for (auto& [key, widget] : field.getWidgets())
            if (widget->widgetId == widgetId && dynamic_cast<vq_touchfield::Text*> (widget.get()) != nullptr)
                return widget.get();

        return nullptr;
    };
    // Waits for a size as well as for the widget, because text laid out in an empty area would say
    // nothing about clipping.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return findTitle() != nullptr && !findTitle()->getBounds().isEmpty(); }));
    const auto area = findTitle()->getLocalBounds().toFloat();

    // Every letter is laid out, none outside the widget: nothing is cut short.
    auto glyphs = vq_touchfield::Text::arrange (title, area);
    juce::String shown;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

    // Spaces are left out on both sides, as line breaking may drop them; a shortened title would
    // still lose letters and fail.
    EXPECT_EQ (shown.removeCharacters (" "), title.removeCharacters (" "));
    // Half a pixel of slack on each side allows for fractional glyph edges.
    EXPECT_TRUE (area.expanded (0.5f).contains (glyphs.getBoundingBox (0, -1, false)))
        << glyphs.getBoundingBox (0, -1, false).toString() << " in " << area.toString();
}
