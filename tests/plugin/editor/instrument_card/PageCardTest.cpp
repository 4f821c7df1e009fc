/*
 * Drives the inspector of a real editor over a hand-written plugin tree and checks the card at the
 * top of an instrument's page. The tests set the playfield overlay's selection, let the inspector
 * read it, and then call its card, navigation and save methods directly. Selection state is shared
 * between the overlay and the inspector, so the navigation checks look at both. File dialogs are
 * answered by a handler, so saving runs without a native window.
 */
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/editor/InstanceEditorFixture.h"

/* The inspector's page card: one card per open instrument, kept for the same
   instrument and replaced for another; opening, going to the pads and back;
   saving to a file of the user's choice. */

namespace page_card_test
{
namespace TF = vq_touchfield::IDs;

struct PageCardFixture : klom_test::InstanceEditorFixture
{
    void SetUp() override
    {
        InstanceEditorFixture::SetUp();
        // The two instruments differ where the tests need it: "kick" shares its group with pads 1
        // and 2 and has a name with characters that a file name can't hold, while the group of
        // "snare" has no pad.
        plugin = juce::ValueTree::fromXml (
            "<PLUGIN>"
            "<GROUP zOrder=\"1\"><PAD widgetId=\"1\" x=\"0\" y=\"0\" width=\"0.1\" height=\"0.1\"/>"
            "<PAD widgetId=\"2\" x=\"0.2\" y=\"0\" width=\"0.1\" height=\"0.1\"/>"
            "<PIPELINE><SOUND_SOURCE id=\"kick\" name=\"a/b:c\"/></PIPELINE></GROUP>"
            "<GROUP zOrder=\"2\"><PIPELINE><SOUND_SOURCE id=\"snare\" name=\"Snare\"/></PIPELINE></GROUP>"
            "</PLUGIN>");
        ASSERT_TRUE (plugin.isValid());
        // The panel and the overlay must read the same tree, or a selected id could mean nothing
        // to the other.
        panel().ownPluginNode = [this] { return plugin; };
        overlay().ownPluginNode = [this] { return plugin; };
        // With the panel's timer stopped, no tick of it can change the state between two steps of
        // a test.
        panel().stopTimer();
    }

    void TearDown() override
    {
        // The handler is set globally and may hold references to a test's local variables, so it
        // must not outlive the test.
        klomui::setFileDialogHandler (nullptr);
        InstanceEditorFixture::TearDown();
    }

    // Sets by hand what a click would lead to, then calls the async update directly instead of
    // waiting for the message loop, so the page and its card are up to date on return. A pad id of
    // -1 means that no pad is selected.
    void open (const juce::String& id)
    {
        overlay().selectionKind = EditOverlay::SelectionKind::Instrument;
        overlay().instrumentId = id;
        overlay().padId = -1;
        panel().openInstrumentId = id;
        panel().refreshContext();
        panel().handleAsyncUpdate();
    }

    InspectorPanel& panel() { return editor->mainLayer.inspector; }
    EditOverlay& overlay() { return editor->mainLayer.editOverlay; }

    juce::ValueTree plugin;
};
} // namespace page_card_test

using page_card_test::PageCardFixture;

TEST_F (PageCardFixture, OneCardPerOpenInstrument)
{
    auto& p = panel();
    open ("kick");
    ASSERT_NE (p.pageCard, nullptr);
    auto* first = p.pageCard.get();
    EXPECT_TRUE (first->isGridHeader);
    EXPECT_TRUE (first->isPageHeader);
    EXPECT_EQ (first->instrument.getProperty ("id").toString(), "kick");

    p.refreshPageCard (p.soundSourceById ("kick"));
    EXPECT_EQ (p.pageCard.get(), first) << "the same instrument keeps its card";

    p.refreshPageCard (p.soundSourceById ("snare"));
    ASSERT_NE (p.pageCard, nullptr);
    // The id is compared, not the address: a new card could be given the address of the one it
    // replaces.
    EXPECT_EQ (p.pageCard->instrument.getProperty ("id").toString(), "snare");

    // An invalid tree stands for "no instrument open" and takes the card away.
    p.refreshPageCard ({});
    EXPECT_EQ (p.pageCard, nullptr);
}

TEST_F (PageCardFixture, ThePageHeadersChevronGoesBackToTheMainPage)
{
    auto& p = panel();
    open ("kick");
    ASSERT_NE (p.pageCard, nullptr);
    auto& chevron = p.pageCard->backChevron;
    EXPECT_EQ (chevron.getButtonText(), "<");
    EXPECT_EQ (chevron.getTooltip(), "Back to the main page");
    EXPECT_EQ ((int)chevron.getProperties()["klomui.role"], 3);
    EXPECT_EQ ((int)chevron.getProperties()["klomui.chevron"], -1);
    EXPECT_EQ (chevron.getParentComponent(), &p.pageCard->topRow);
    EXPECT_EQ (p.openInstrumentId, "kick");

    ASSERT_TRUE (chevron.onClick != nullptr);
    chevron.onClick();
    EXPECT_TRUE (p.openInstrumentId.isEmpty());
    EXPECT_EQ (p.openSoundNote, -1);
}

TEST_F (PageCardFixture, ARollKeepsTheDiceTurningOnTheNewCard)
{
    auto& p = panel();
    // A roll begun 100 ms ago is still turning. The new card takes over the panel's start time, so
    // the dice goes on from where it was instead of starting again.
    p.rollStartTime = klomui::nowMs() - 100.0;
    p.refreshPageCard (p.soundSourceById ("kick"));
    ASSERT_NE (p.pageCard, nullptr);
    EXPECT_TRUE (p.pageCard->rollButton.isSpinTimerRunning());
    EXPECT_DOUBLE_EQ (p.pageCard->rollButton.spinStartMs, p.rollStartTime);

    // After 600 ms the turn is over, so the card made for the other instrument starts no timer.
    p.rollStartTime = klomui::nowMs() - 600.0;
    p.refreshPageCard (p.soundSourceById ("snare"));
    EXPECT_FALSE (p.pageCard->rollButton.isSpinTimerRunning());
}

TEST_F (PageCardFixture, OpenGoToPadsAndBack)
{
    auto& p = panel();
    EXPECT_EQ (p.firstPadOf ("kick"), 1);
    EXPECT_EQ (p.firstPadOf ("snare"), -1);

    // Opening from a card goes to the instrument's first pad; without one, as for "snare", it
    // selects the instrument itself.
    p.openFromCard ("kick");
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Pad);
    EXPECT_EQ (overlay().padId, 1);

    p.openFromCard ("snare");
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Instrument);
    EXPECT_EQ (overlay().instrumentId, "snare");

    // From a pad view, back leaves the pad too.
    overlay().selectionKind = EditOverlay::SelectionKind::Pad;
    overlay().instrumentId = "kick";
    overlay().padId = 2;
    p.refreshContext();
    p.openPad = 2;
    // Pad 2 belongs to "kick" already, so the focus does not jump to its first pad, 1.
    p.showPadsOfCard ("kick");
    EXPECT_EQ (overlay().padId, 2) << "the pad in focus stays";
    EXPECT_EQ (p.treeFocusLevel, 2);

    ASSERT_TRUE (p.showsPadView());
    p.backToMainPage();
    EXPECT_EQ (p.openPad, -1);
    EXPECT_FALSE (p.showsPadView()) << "up from the pad view";

    // A list of pads: the playfield selection is cleared.
    overlay().selectionKind = EditOverlay::SelectionKind::List;
    overlay().padIds = {1, 2};
    p.refreshContext();
    p.backToMainPage();
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::None);
}

TEST_F (PageCardFixture, SavingToAFileSuggestsALegalNameAndTellsAFailure)
{
    auto& p = panel();
    // The name is taken from the instrument's name, "a/b:c", with the slash and the colon dropped,
    // not from its id.
    EXPECT_EQ (p.suggestedInstrumentFile ("kick"), klom::userInstrumentsFolder().getChildFile ("abc.instrument.xml"));

    klomui::FileDialogRequest asked;
    // The folder does not exist, so writing this file has to fail. The handler holds the variable
    // by reference, so the later assignment changes its next answer.
    juce::File answer ("/nonexistent-folder-of-the-test/x.instrument.xml");
    klomui::setFileDialogHandler (
        [&asked, &answer] (const klomui::FileDialogRequest& request, klomui::FileDialogResult result)
        {
            asked = request;
            // An empty file list is how a dialog reports that it was cancelled.
            result (answer == juce::File() ? juce::Array<juce::File>() : juce::Array<juce::File>{answer});
        });

    p.promptSaveInstrument ("kick");
    // The handler answers within the call, so the request and the outcome can be checked without
    // running the message loop.
    EXPECT_EQ (asked.title, "Save instrument to library");
    EXPECT_EQ (asked.patterns, "*.instrument.xml");
    EXPECT_EQ (asked.kind, klomui::FileDialogRequest::Kind::saveFile);

    auto* modal = klomui::findModal (*editor);
    ASSERT_NE (modal, nullptr);
    EXPECT_TRUE (modal->isVisible());
    EXPECT_EQ (modal->options.title, "Save failed");
    EXPECT_EQ (modal->options.message, "The instrument couldn't be written to " + answer.getFullPathName() + ".");
    modal->close (true);

    // Cancelled: nothing is written and nothing shown.
    answer = juce::File();
    p.promptSaveInstrument ("kick");
    // The modal is asked again after it was closed, so this relies on closing hiding it rather
    // than deleting it.
    EXPECT_FALSE (modal->isVisible());
}
