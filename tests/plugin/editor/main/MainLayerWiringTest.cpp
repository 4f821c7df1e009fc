/*
 * Drives a real plugin editor, opened on a test processor, through the callbacks its controls
 * expose, then reads the resulting state back from the components' fields. The fixture opens one
 * processor and one editor for a test; the last test stands outside it because it needs two
 * processors. Many cases write fields straight into a component and then call the callback or
 * update function that reacts to them, so the writes have to come first. Steps that finish
 * asynchronously are waited for with a message pump before anything is checked.
 */
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"

#include <cmath>

/* The main layer's connections as a user meets them: the header's buttons,
   the edit toggle that drags use, the instance focus, the full-size map, the
   tab card, the preset room's opening, the notices and fill screen. */

namespace wiring_test
{
// Builds a single, undragged left click at the centre of the target in its own coordinates. The
// press position equals the current position and the click count is 1, so a handler given this
// event sees a plain click.
juce::MouseEvent pressOn (juce::Component& target)
{
    const auto now = juce::Time::getCurrentTime();
    const auto at = target.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &target, &target, now, at, now, 1, false);
}

// Renders a component and its children into an image that starts fully transparent, so a pixel
// nothing painted keeps alpha 0 and can be told from a painted one. A component without a size
// still gives a 1 by 1 image.
juce::Image paintedFrame (juce::Component& frame)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, frame.getWidth()), juce::jmax (1, frame.getHeight()), true);
    juce::Graphics g (image);
    frame.paintEntireComponent (g, false);
    return image;
}

struct Wiring : public ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        editor = klom_test::openSoftwareEditor (*instance);
        ASSERT_NE (editor, nullptr);
        // Sizes are fixed here because several tests depend on them, such as the map reaching at
        // least 1216 - 16 = 1200 when full size.
        main().setSize (1216, 704);
    }

    // The editor refers to the processor it was opened on, so it has to go first. The explicit
    // order matters because members would be destroyed in the reverse of their declaration only
    // after this has run.
    void TearDown() override
    {
        editor.reset();
        instance.reset();
    }

    MainLayer& main() { return editor->mainLayer; }

    // Declared first, so the roots exist before SetUp creates the processor and outlive it at the
    // end.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace wiring_test

using wiring_test::Wiring;

TEST_F (Wiring, TheEditToggleFollowsShiftAtEntryFlashesOnceAndLeavesOnlyWhatItLatched)
{
    auto& layer = main();
    auto& lock = layer.modeSwitch;
    klom::input::FakeInputState keys;
    // Declared after keys, so the scope ends while the fake it refers to is still alive. Later
    // writes to keys.mods take effect without a new scope.
    const klom::input::ScopedInputState scope (keys);

    // Shift held at entry: latched, the map stays locked; leaving changes nothing on it.
    keys.mods = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    layer.inspector.onBeginPlayfieldMode();
    EXPECT_TRUE (lock.latched);
    EXPECT_FALSE (lock.editing);
    EXPECT_EQ (layer.editOverlay.editMode, 0);
    EXPECT_TRUE (layer.inspector.isPlayfieldModeOn());
    EXPECT_TRUE (layer.editOverlay.isEditToggleOn());
    layer.inspector.onEndPlayfieldMode();
    EXPECT_FALSE (lock.latched);
    EXPECT_EQ (layer.editOverlay.editMode, 0);

    // Without Shift the library's drag unlocks the map and the switch flashes for a second.
    keys.mods = {};
    const auto before = klomui::nowMs();
    layer.libraryPanel.onEnterEdit();
    EXPECT_TRUE (lock.latched);
    EXPECT_TRUE (lock.editing);
    EXPECT_EQ (layer.editOverlay.editMode, 1);
    // The end of the flash is bracketed rather than matched. If the switch latches at time t, then
    // before <= t <= now, so t + 1000 lies between the two bounds however long the call took.
    EXPECT_GE (lock.flashUntil, before + 1000.0);
    EXPECT_LE (lock.flashUntil, klomui::nowMs() + 1000.0);

    // Entering twice flashes once.
    const auto flash = lock.flashUntil;
    // Two other ways in, the overlay and the inspector, are used while the library's entry is
    // still latched. The end time must stay exactly the same, since a second flash would move it.
    layer.editOverlay.enterEditMode();
    layer.inspector.onBeginPlayfieldMode();
    EXPECT_EQ (lock.flashUntil, flash);

    // A click on the switch unlatches it; the drop's leave afterwards does nothing.
    lock.mouseDown (wiring_test::pressOn (lock));
    EXPECT_FALSE (lock.latched);
    EXPECT_EQ (layer.editOverlay.editMode, 0);
    // Turns editing on directly, without the latch, to set up a state that a leave must not undo.
    // If leaving ignored the latch, the map would be locked here.
    layer.editOverlay.setEditMode (true);
    layer.editOverlay.leaveEditMode();
    EXPECT_EQ (layer.editOverlay.editMode, 1) << "leave touches nothing it did not latch";
    EXPECT_FALSE (layer.inspector.isPlayfieldModeOn());
}

TEST_F (Wiring, PressingAnotherInstancesPadFocusesItUntilAnotherPressOrTheInspectorLeaves)
{
    auto& layer = main();
    auto& inspector = layer.inspector;
    // A default-constructed juce::Uuid is a fresh random id, not the null one, so it cannot be
    // mistaken for having no focus.
    const juce::Uuid peer;

    // The state of having no foreign focus, spread over the layer, the tabs and the inspector. It
    // is checked as a whole because each way back has to reset all of it; a missed part would
    // leave, say, a highlighted tab over the instance's own body.
    const auto expectOwn = [&] (const char* when)
    {
        EXPECT_TRUE (layer.focusedInstance.isNull()) << when;
        EXPECT_EQ (layer.instanceTabs.getHighlightedChannel(), 0) << when;
        EXPECT_EQ (inspector.foreignChannel, 0) << when;
        EXPECT_TRUE (inspector.bodyFrame.isVisible()) << when;
        EXPECT_FALSE (inspector.foreignFrame.isVisible()) << when;
    };

    expectOwn ("at start");
    const auto rebuilds = inspector.instrumentTableRebuilds;
    // The overlay reports a channel counted from 0, while tabs and inspector count from 1 and keep
    // 0 for no foreign channel. Channel 4 therefore shows up as 5.
    layer.editOverlay.onForeignPadPressed (4, peer);
    EXPECT_EQ (layer.focusedInstance, peer);
    EXPECT_EQ (layer.instanceTabs.getHighlightedChannel(), 5);
    EXPECT_EQ (inspector.foreignChannel, 5);
    EXPECT_FALSE (inspector.bodyFrame.isVisible());
    EXPECT_TRUE (inspector.foreignFrame.isVisible());
    EXPECT_EQ (inspector.instrumentTableRebuilds, rebuilds + 1);

    layer.editOverlay.onOwnAreaPressed();
    expectOwn ("after a press on the own area");
    EXPECT_EQ (inspector.instrumentTableRebuilds, rebuilds + 2);

    // Clearing again with nothing focused leaves the inspector's table alone.
    layer.editOverlay.onOwnAreaPressed();
    EXPECT_EQ (inspector.instrumentTableRebuilds, rebuilds + 2);

    // The lowest channel is the one that would go wrong without the shift by one: passed on as 0
    // it would read as no focus at all. It has to arrive as 1.
    layer.editOverlay.onForeignPadPressed (0, peer);
    EXPECT_EQ (layer.instanceTabs.getHighlightedChannel(), 1);
    inspector.onLeaveForeign();
    expectOwn ("after the inspector left its foreign view");
}

TEST_F (Wiring, TheFullSizeMapHidesEverythingElseAndGivesBackWhatIsOpen)
{
    auto& layer = main();

    struct Case
    {
        bool libraryOpen;
        bool devicesOpen;
    };

    for (const auto& c : {Case{true, false}, Case{false, true}, Case{false, false}})
    {
        layer.setLibraryOpen (c.libraryOpen);
        layer.setDevicesOpen (c.devicesOpen);

        // Measured afresh for this case, as the shared width depends on which columns are open.
        // The same value has to come back after leaving full size.
        const auto shared = layer.mapStack.getWidth();
        // The toggle state is set silently and the handler then called by hand, so it runs exactly
        // once, at once, and finds the button in its new state. Both directions use this order.
        layer.mapSizeButton.setToggleState (true, juce::dontSendNotification);
        layer.mapSizeButton.onClick();

        for (auto* hidden :
             std::initializer_list<juce::Component*>{&layer.headerCard, &layer.rightColumn, &layer.inspector.pageHost,
                                                     &layer.libraryColumn, &layer.pageBar, &layer.tooltipFooter})
            EXPECT_FALSE (hidden->isVisible()) << c.libraryOpen << c.devicesOpen;

        EXPECT_FALSE (layer.libraryBar.isVisible()) << "hidden while full, even with the library open";
        EXPECT_TRUE ((bool)layer.centreColumn.getProperties()["klomui.flush"]);
        EXPECT_EQ (layer.devicesPanel.isVisible(), c.devicesOpen);
        EXPECT_EQ (layer.inspector.isVisible(), !c.devicesOpen);
        EXPECT_GT (layer.mapStack.getWidth(), shared) << "the map takes the room of the hidden columns";
        EXPECT_GE (layer.mapStack.getWidth(), layer.getWidth() - 16);

        layer.mapSizeButton.setToggleState (false, juce::dontSendNotification);
        layer.mapSizeButton.onClick();

        for (auto* shown : std::initializer_list<juce::Component*>{
                 &layer.headerCard, &layer.rightColumn, &layer.libraryColumn, &layer.pageBar, &layer.tooltipFooter})
            EXPECT_TRUE (shown->isVisible()) << c.libraryOpen << c.devicesOpen;

        EXPECT_EQ (layer.libraryBar.isVisible(), c.libraryOpen);
        // A property that was removed reads as a void var, which converts to false, so clearing it
        // and setting it to false both pass.
        EXPECT_FALSE ((bool)layer.centreColumn.getProperties()["klomui.flush"]);
        EXPECT_EQ (layer.devicesPanel.isVisible(), c.devicesOpen);
        EXPECT_EQ (layer.mapStack.getWidth(), shared);
    }
}

TEST_F (Wiring, TheLibraryOpensAtLeastAsWideAsItsHeaderAndKeepsItsWidthWhenFolded)
{
    auto& layer = main();
    // The floor follows the clear button's width, but the inner minimum keeps it at -54 + 158 =
    // 104 or more. The width of 10 written below is thus always too small and has to be raised on
    // opening.
    const auto least = std::max (LibraryPanel::clearButtonWidth(), -54) + 158;

    layer.libraryWidth = 10;
    layer.setLibraryOpen (true);
    EXPECT_EQ (layer.libraryWidth, std::max (10, least));
    EXPECT_EQ (layer.libraryPanel.getWidth(), layer.libraryWidth);

    // The drag start comes first because the distance passed to onDrag is measured from it. The
    // resulting width is read back, not computed, so the test holds even if the drag is limited.
    layer.libraryBar.onDragStart();
    layer.libraryBar.onDrag (40);
    const auto dragged = layer.libraryWidth;
    layer.setLibraryOpen (false);
    EXPECT_EQ (layer.libraryPanel.getWidth(), LibraryPanel::foldedWidth);
    EXPECT_FALSE (layer.libraryBar.isVisible());
    layer.setLibraryOpen (true);
    EXPECT_EQ (layer.libraryPanel.getWidth(), dragged) << "the width survives folding";

    // The inspector's wish for samples opens the SAMPLES page.
    layer.libraryPanel.showTab (1);
    // The library was left on page 1 before folding, so finding page 0 afterwards shows that the
    // request switches the page as well as unfolding.
    layer.setLibraryOpen (false);
    layer.inspector.onOpenLibraryPage();
    EXPECT_TRUE (layer.libraryOpen);
    EXPECT_EQ (layer.libraryPanel.page, 0);
    layer.setLibraryOpen (false);
    layer.inspector.onOpenBrowser();
    EXPECT_TRUE (layer.libraryOpen);
}

TEST_F (Wiring, TheTabCardJoinsThePageOfTheSelectedInstrumentAndTheOpenScreens)
{
    auto& layer = main();
    auto& inspector = layer.inspector;
    juce::ValueTree instrument ("SOUND_SOURCE");
    instrument.setProperty ("id", "inst_a", nullptr).setProperty ("color", "ff2f6fdf", nullptr);
    // The strip is painted in the lifted colour, not the raw one from the tree, so the expected
    // value goes through the same two functions. The pixels below are compared exactly.
    const auto colour = liftLightness (juce::Colour (klom::instrumentColour (instrument)));
    const auto panel = klomui::tone (1);

    // One inspector state and the look expected from it. In the page and selection fields -1 means
    // none. The page joins when it shows something other than the selected item itself: page pad 2
    // with pad 3 selected joins, page pad 3 with pad 3 selected does not. A tint needs the join
    // and DEVICES closed.
    struct Case
    {
        const char* name;
        int selectionKind;
        int pageSlot, pagePad, selectionPad;
        bool cardVisible;
        bool devices;
        bool joined;
        bool tinted;
    };

    const Case cases[] = {
        {"instrument page with its card", 2, -1, -1, -1, true, false, true, true},
        {"the card hidden", 2, -1, -1, -1, false, false, false, false},
        {"the selected pad's own page", 2, -1, 3, 3, true, false, false, false},
        {"another pad of the instrument", 2, -1, 2, 3, true, false, true, true},
        {"a pad without a slot open", 1, -1, -1, -1, true, false, true, true},
        {"a pad with a slot open", 1, 0, -1, -1, true, false, false, false},
        {"DEVICES open", 2, -1, -1, -1, true, true, true, false},
    };

    for (const auto& c : cases)
    {
        // The screens first: opening them clears the selection the inspector follows.
        layer.setDevicesOpen (c.devices);
        // The fields are written directly, so nothing reacts until applyFlushEdges works out the
        // join from them. The page card is made anew for each case, so no visibility carries over
        // from the one before.
        inspector.contextKind = c.selectionKind;
        inspector.openInstrumentId = "inst_a";
        inspector.contextId = "inst_a";
        inspector.openSoundNote = c.pageSlot;
        inspector.openPad = c.pagePad;
        inspector.contextPad = c.selectionPad;
        inspector.pageCard = std::make_unique<InstrumentCard> (*instance);
        inspector.pageCard->setInstrument (instrument);
        inspector.pageCard->setVisible (c.cardVisible);
        inspector.applyFlushEdges();

        EXPECT_EQ (layer.tabGap.isVisible(), c.joined) << c.name;
        EXPECT_EQ ((int)layer.tabCard.getProperties()["klomui.flushEdges"], c.joined ? 8 : 0) << c.name;

        const auto image = wiring_test::paintedFrame (layer.tabCard);
        const auto h = image.getHeight();
        // Column 1 at half height lies inside the strip at the left edge and away from the rounded
        // corners, so it gives the strip's plain colour.
        const auto strip = image.getPixelAt (1, h / 2);
        EXPECT_EQ (strip.getARGB() == colour.getARGB(), c.tinted) << c.name << " " << strip.toDisplayString (true);

        if (!c.tinted)
        {
            EXPECT_EQ (strip.getARGB(), panel.getARGB()) << c.name;
        }

        // The image starts transparent, so the bottom left pixel is fully opaque only if the card
        // paints right into the corner. A rounded corner leaves it clear or partly covered.
        EXPECT_EQ (image.getPixelAt (0, h - 1).getAlpha() == 255, c.joined) << c.name << ": square bottom corners";
    }

    // Without a page card, or on another instrument's page, the card stands alone.
    layer.setDevicesOpen (false);
    inspector.pageCard.reset();
    inspector.applyFlushEdges();
    EXPECT_FALSE (layer.tabGap.isVisible());
    inspector.pageCard = std::make_unique<InstrumentCard> (*instance);
    inspector.pageCard->setInstrument (instrument);
    // The open page still belongs to inst_a while the selection now names inst_b. The visible card
    // is not enough then: both ids have to agree.
    inspector.contextId = "inst_b";
    inspector.applyFlushEdges();
    EXPECT_FALSE (layer.tabGap.isVisible());
}

TEST_F (Wiring, ThePresetRoomOpensOnTheListOfTheCurrentPresetScrolledToIt)
{
    // Arguments are row, current top and view height, with rows 64 high. Row 40 is outside 0 to
    // 500, so its middle is centred: 40 * 64 + 32 - 250 = 2342. Row 3 covers 192 to 256 and is in
    // view, so the top stays. Row 40 covers 2560 to 2624, inside 2300 to 2800. Row 1 would give 96
    // - 250 = -154, which is raised to 0. Row -1 means no row and keeps the top.
    EXPECT_EQ (PresetRoom::scrollTopFor (40, 0, 500), 2342);
    EXPECT_EQ (PresetRoom::scrollTopFor (3, 0, 500), 0) << "a row in view stays";
    EXPECT_EQ (PresetRoom::scrollTopFor (40, 2300, 500), 2300);
    EXPECT_EQ (PresetRoom::scrollTopFor (1, 400, 500), 0) << "never above the top";
    EXPECT_EQ (PresetRoom::scrollTopFor (-1, 120, 500), 120);

    auto& processor = *instance;
    juce::Array<juce::File> factoryFiles;

    for (int i = 0; i < 60; ++i)
    {
        // The number is padded to two digits so that name order equals number order, which makes
        // the file at index 40 the row at index 40. Unpadded, p10 would come before p2 in plain
        // text order.
        const auto file = processor.factoryFolder.getChildFile ("p" + juce::String (i).paddedLeft ('0', 2) + ".preset");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::ValueTree ("KLOM").toXmlString());
        factoryFiles.add (file);
    }

    const auto userFile = processor.userFolder.getChildFile ("Mine.preset");
    userFile.getParentDirectory().createDirectory();
    userFile.replaceWithText (juce::ValueTree ("KLOM").toXmlString());
    // The scan has to follow the writing of the files, since the room lists what the processor
    // found.
    processor.rescanPresets();

    auto& room = editor->presetRoom;
    auto& layer = main();

    // No current preset: the factory list, nothing offered, the current control off, no scrolling.
    processor.currentFile.reset();
    layer.presetSelector.onBrowse();
    EXPECT_TRUE (room.isVisible());
    EXPECT_TRUE (processor.snapshot.has_value());
    EXPECT_EQ (room.listSource, 0);
    EXPECT_FALSE (room.hasUnsaved);
    EXPECT_FALSE (room.exportButton.isEnabled());
    EXPECT_EQ (room.entries.size(), 60u);
    EXPECT_EQ (room.listScroller.getViewPositionY(), 0);
    EXPECT_EQ (room.getBounds(), room.getParentComponent()->getLocalBounds());
    // The column ends at the middle of the room: half the room's width less the column's own left
    // offset, but never under 360. In a room 1216 wide with the column starting at 24, that is 608
    // - 24 = 584.
    EXPECT_EQ (room.listColumn.getWidth(),
               std::max (360, room.getWidth() / 2 - room.getLocalPoint (&room.listColumn, juce::Point<int>()).x));
    room.setVisible (false);

    // Row 40 of the factory list is current: the view centres it.
    processor.currentFile = factoryFiles[40];
    // Back to the top first, because a row already in view is not moved and an earlier position
    // could hide a missing scroll.
    room.listScroller.setViewPosition (0, 0);
    layer.presetSelector.onBrowse();
    EXPECT_EQ (room.listSource, 0);
    EXPECT_TRUE (room.exportButton.isEnabled());
    EXPECT_EQ (room.currentIndex(), 40);
    const auto view = room.listScroller.getViewHeight();
    ASSERT_GT (view, 0);
    // The same centring as scrollTopFor, with the real view height. The 60 rows are 3840 high, so
    // a view up to 2496 high can reach this position without being stopped by the end of the list.
    EXPECT_EQ (room.listScroller.getViewPositionY(), std::max (0, 64 * 40 + 32 - view / 2));
    room.setVisible (false);

    // A changed user preset: the user list with the unsaved entry and its preview.
    processor.currentFile = userFile;
    // Marking the preset as changed is what adds the second entry. The current index then points
    // at the unsaved state, 1, and not at the file it came from, 0.
    processor.exchangeDirty (true);
    layer.presetSelector.onBrowse();
    EXPECT_EQ (room.listSource, 1);
    EXPECT_TRUE (room.hasUnsaved);
    EXPECT_TRUE (room.currentPreview.content.isValid());
    ASSERT_EQ (room.entries.size(), 2u) << "the preset, then its unsaved state";
    EXPECT_EQ (room.entries[0].path, userFile.getFullPathName());
    EXPECT_TRUE (room.entries[1].unsaved);
    EXPECT_EQ (room.currentIndex(), 1);
    room.setVisible (false);
}

TEST_F (Wiring, AMissingSampleNamesItsFileAndFolderAndAFoundOneGoesToTheBrowser)
{
    auto& layer = main();
    const auto folder = roots.temp / "Drums";
    folder.createDirectory();
    const auto present = folder.getChildFile ("Snare.wav");
    // The content need not be playable audio; for these checks the file just has to exist.
    present.replaceWithText ("RIFF");

    struct Case
    {
        juce::File file;
        juce::String notice;
    };

    // Kick.wav is never created. The folder does exist, yet counts as missing because it is not a
    // file. An empty File has no name, so the text stops after the colon. For /Kick.wav the parent
    // is the root, which has no name, so the part about the folder is dropped.
    const Case cases[] = {
        {folder.getChildFile ("Kick.wav"), "Sample missing: Kick.wav -- moved or deleted from \"Drums\""},
        {folder,
         "Sample missing: Drums -- moved or deleted from \"" + folder.getParentDirectory().getFileName() + "\""},
        {juce::File(), "Sample missing: "},
        {juce::File ("/Kick.wav"), "Sample missing: Kick.wav"},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (MainLayer::missingSampleNotice (c.file), c.notice);
        // Emptied before each call, so a notice left by the previous case cannot pass for the new
        // one.
        layer.tooltipFooter.notice.clear();
        layer.inspector.onRevealSample (c.file);
        EXPECT_EQ (layer.tooltipFooter.notice, c.notice);
    }

    // A present file reaches the browser only while the library shows SAMPLES.
    auto& browser = layer.libraryPanel.sampleBrowser;
    // Covers both ways in, playing and revealing, so one false result rules out either having got
    // through.
    const auto reached = [&] { return !browser.playedSamples.empty() || browser.lastRevealed.isNotEmpty(); };
    layer.tooltipFooter.notice.clear();
    layer.setLibraryOpen (false);
    layer.inspector.onRevealSample (present);
    layer.inspector.onSamplePlayed (present, juce::Colours::red, true);
    EXPECT_FALSE (reached());
    layer.setLibraryOpen (true);
    layer.libraryPanel.showTab (1);
    layer.inspector.onSamplePlayed (present, juce::Colours::red, false);
    EXPECT_FALSE (reached());
    layer.libraryPanel.showTab (0);
    layer.inspector.onRevealSample (present);
    EXPECT_EQ (browser.lastRevealed, present.getFullPathName());
    layer.inspector.onSamplePlayed (present, juce::Colours::red, false);
    EXPECT_EQ (browser.playedSamples.count (present.getFullPathName()), 1u);
    EXPECT_TRUE (layer.tooltipFooter.notice.isEmpty());
}

TEST_F (Wiring, TheHelpClickRemembersHelpWasOpenedAndOpensTheHelpTab)
{
    auto& layer = main();
    auto settings = Settings::load();
    settings->tree.removeProperty ("helpOpened", nullptr);
    layer.helpButton.attention = true;

    // triggerClick posts the click to the message queue instead of running it at once, so the
    // result has to be pumped for.
    layer.helpButton.triggerClick();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return editor->settingsRoom.isVisible(); }));
    EXPECT_TRUE ((bool)settings->tree.getProperty ("helpOpened"));
    // The file is read as well as the tree: the flag has to be on disk by the time the room shows,
    // not just in memory.
    EXPECT_TRUE (Settings::getFile().loadFileAsString().contains ("helpOpened=\"1\""));
    EXPECT_FALSE (layer.helpButton.attention);
    auto& room = editor->settingsRoom;
    EXPECT_TRUE (room.helpShown);
    EXPECT_EQ (room.helpGroup.open, room.helpGroup.entries[0].first) << "no tour done: the first chapter";

    // The gear opens the settings page on the section unfolded last.
    room.openSectionAt (room.settingsGroup, SettingsRoom::sessionSection);
    // Closing keeps the unfolded section. The gear is then a fresh opening, which has to switch
    // from help to settings and find that same section body again, compared by address.
    room.close();
    layer.settingsButton.onClick();
    EXPECT_TRUE (room.isVisible());
    EXPECT_FALSE (room.helpShown);
    EXPECT_EQ (room.settingsGroup.open, &room.sectionBodies[SettingsRoom::sessionSection]);
}

TEST_F (Wiring, UndoAndRedoActOnlyWhenThereIsAStepAndTheLogoIsWhite)
{
    auto& layer = main();
    auto& undo = instance->undoManager;
    // With an empty history the next two clicks have no step to act on and must pass without
    // effect.
    undo.clearUndoHistory();
    layer.undoButton.onClick();
    layer.redoButton.onClick();

    juce::ValueTree tree ("T");
    undo.beginNewTransaction ("Set");
    tree.setProperty ("v", 1, &undo);
    // Closes the step that set v, so whatever is recorded next would not be joined to it. No
    // action follows, and the undo therefore still takes back the set.
    undo.beginNewTransaction();
    layer.undoButton.onClick();
    // The set added a property that was not there, so undoing it removes the property instead of
    // leaving an old value.
    EXPECT_FALSE (tree.hasProperty ("v"));
    layer.redoButton.onClick();
    EXPECT_EQ ((int)tree["v"], 1);

    auto logo = MainLayer::makeLogoDrawable();
    ASSERT_NE (logo, nullptr);
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (image);
        logo->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    int white = 0, dark = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); p.getAlpha() == 255)
                (p.getBrightness() > 0.99f ? white : dark)++;

    EXPECT_GT (white, 50);
    EXPECT_EQ (dark, 0);
}

TEST_F (Wiring, ClearingTheSelectionDropsTheMapsOnlyWhenTheInspectorHasOne)
{
    auto& layer = main();
    auto& overlay = layer.editOverlay;
    int changes = 0;
    overlay.onSelectionChanged = [&] { ++changes; };

    // Written straight into the fields, so setting up the selection does not itself raise the
    // count of changes.
    overlay.selectionKind = EditOverlay::SelectionKind::Pad;
    overlay.padId = 5;
    layer.inspector.slotInstrumentId = "inst_a";
    layer.inspector.slotPad = 5;
    layer.inspector.contextKind = 0;
    // The slot is dropped in either case, while the map's selection goes only if the inspector's
    // context kind is not 0.
    layer.libraryPanel.onClearSelection();
    EXPECT_TRUE (layer.inspector.slotInstrumentId.isEmpty());
    EXPECT_EQ (layer.inspector.slotPad, -1);
    EXPECT_EQ (overlay.padId, 5) << "nothing selected in the inspector: the map keeps its own";
    EXPECT_EQ (changes, 0);

    layer.inspector.contextKind = 1;
    overlay.padIds = {5, 6};
    layer.libraryPanel.onClearSelection();
    EXPECT_EQ (overlay.selectionKind, EditOverlay::SelectionKind::None);
    EXPECT_EQ (overlay.padId, -1);
    EXPECT_TRUE (overlay.padIds.empty());
    // The depth is raised while code changes the selection and has to be back at 0, or later
    // changes would still be taken for the program's own.
    EXPECT_EQ (overlay.programmaticSelectionDepth, 0);
    EXPECT_EQ (changes, 1);

    // The played pad's block opens once; a negative id opens nothing.
    auto& inspector = layer.inspector;
    // A marker: a rebuild replaces the signature, so a value that survives shows that none ran.
    // The second marker, snare, is planted after the first rebuild for the same purpose.
    inspector.poolSignature = "kick";
    const auto rebuilds = inspector.globalPoolRebuilds;
    layer.autoSelectPad (7);
    EXPECT_EQ (inspector.unfoldedPads, std::set<int> ({7}));
    EXPECT_NE (inspector.poolSignature, "kick") << "the pool was rebuilt";
    inspector.poolSignature = "snare";
    // Pad 7 is already unfolded and -1 is no pad, so neither call may rebuild the pool. The count
    // stays one above its start.
    layer.autoSelectPad (7);
    layer.autoSelectPad (-1);
    EXPECT_EQ (inspector.globalPoolRebuilds, rebuilds + 1);
    EXPECT_EQ (inspector.poolSignature, "snare");

    // The AUTO button's moves reach the inspector, which asks the button whether it follows.
    ASSERT_TRUE (layer.autoSelectButton.onAutoSelect != nullptr);
    layer.autoSelectButton.onAutoSelect (9);
    EXPECT_EQ (inspector.unfoldedPads, std::set<int> ({7, 9}));
    ASSERT_TRUE (inspector.revealPlayed != nullptr);
    layer.autoSelectButton.setToggleState (false, juce::dontSendNotification);
    EXPECT_FALSE (inspector.revealPlayed());
    layer.autoSelectButton.setToggleState (true, juce::dontSendNotification);
    // Compared with the button's own answer and not with true, because being switched on need not
    // mean that it follows at this moment.
    EXPECT_EQ (inspector.revealPlayed(), layer.autoSelectButton.isFollowing());

    // The inspector's current instrument reaches the library once per change.
    const auto refreshes = layer.libraryPanel.auditionRefreshes;
    inspector.onInstrumentShown ("inst_a", "Kick", juce::Colours::red);
    // Same id and name with another colour does not count as a change: the library keeps red and
    // refreshes once.
    inspector.onInstrumentShown ("inst_a", "Kick", juce::Colours::blue);
    EXPECT_EQ (layer.libraryPanel.focusInstrumentName, "Kick");
    EXPECT_EQ (layer.libraryPanel.focusInstrumentColour, juce::Colours::red);
    EXPECT_EQ (layer.libraryPanel.auditionRefreshes, refreshes + 1);
}

TEST_F (Wiring, FillScreenInsideAHostWindowUsesTheUserAreaLessTheHostsFrame)
{
    auto& layer = main();
    auto& shell = *editor;
    shell.setBounds (0, 0, 1216, 704);

    struct Case
    {
        juce::Rectangle<int> total, user;
        int width, height;
    };

    // The size is the user area less 16 across and 80 down, but at least 1216 by 704. First case:
    // 1440 - 16 = 1424 and 875 - 80 = 795. Second: 1264 fits, but 775 - 80 = 695 is raised to 704.
    // Third: 1184 and 600 are both too small, so the design size stands.
    for (const auto& c :
         {Case{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 1424, 795}, Case{{0, 0, 1280, 800}, {0, 0, 1280, 775}, 1264, 704},
          Case{{0, 0, 1200, 700}, {0, 0, 1200, 680}, 1216, 704}})
    {
        // Captured by value because the shell keeps the function beyond this iteration.
        shell.fillDisplays = [c] { return std::vector<PluginEditor::FillDisplay>{{c.total, c.user}}; };
        layer.fillScreenButton.onClick();
        EXPECT_EQ (shell.getWidth(), c.width) << c.user.toString();
        EXPECT_EQ (shell.getHeight(), c.height) << c.user.toString();
        EXPECT_TRUE (shell.windowFilled);
        EXPECT_EQ (shell.boundsBeforeFill, juce::Rectangle<int> (0, 0, 1216, 704));
        EXPECT_EQ (layer.fillScreenButton.iconName, "shrink");

        layer.fillScreenButton.onClick();
        EXPECT_EQ (shell.getBounds(), juce::Rectangle<int> (0, 0, 1216, 704));
        EXPECT_FALSE (shell.windowFilled);
        EXPECT_EQ (layer.fillScreenButton.iconName, "expand");
    }

    // The way back is the design size at the scale, not the saved bounds.
    shell.fillDisplays = [] { return std::vector<PluginEditor::FillDisplay>{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}; };
    layer.fillScreenButton.onClick();
    // Changed while filled, so the saved bounds of 1216 by 704 no longer match the scale. Leaving
    // gives 1216 * 1.25 = 1520 and 704 * 1.25 = 880.
    shell.uiScale = 1.25f;
    layer.fillScreenButton.onClick();
    EXPECT_EQ (shell.getWidth(), 1520);
    EXPECT_EQ (shell.getHeight(), 880);

    // Without displays nothing happens.
    shell.fillDisplays = [] { return std::vector<PluginEditor::FillDisplay>{}; };
    layer.fillScreenButton.onClick();
    EXPECT_FALSE (shell.windowFilled);
    EXPECT_EQ (shell.getWidth(), 1520);
}

TEST_F (Wiring, FillScreenInAWindowOfItsOwnFillsTheUserAreaAndLeavesAtThreeQuartersOfWhatFits)
{
    auto& layer = main();
    auto& shell = *editor;
    juce::DocumentWindow window ("KLOM", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (false);
    // The window does not own the editor, which belongs to the fixture. It is resized to fit the
    // content here, and the editor is detached again before the window goes.
    window.setContentNonOwned (&shell, true);
    window.setTopLeftPosition (2700, 200);
    const auto start = window.getBounds();

    // The later display wins a tie; the window lies on the second display.
    const std::vector<PluginEditor::FillDisplay> displays{{{0, 0, 2560, 1440}, {0, 0, 2560, 1400}},
                                                          {{2560, 0, 2560, 1440}, {2560, 30, 2560, 1380}}};
    shell.fillDisplays = [displays] { return displays; };

    layer.fillScreenButton.onClick();
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (2560, 30, 2560, 1380));
    EXPECT_TRUE (shell.windowFilled);
    EXPECT_EQ (shell.boundsBeforeFill, start);
    EXPECT_FALSE (shell.guard) << "the guard is given back";
    EXPECT_TRUE (layer.windowFillsScreen());
    EXPECT_EQ (layer.fillScreenButton.iconName, "shrink");

    // What the window's frame and title bar add around the editor. It is taken off before the
    // scale is worked out and added again afterwards, since only the content scales.
    const auto border = juce::Point<int> (window.getWidth() - shell.getWidth(), window.getHeight() - shell.getHeight());
    // Three quarters of the largest scale at which the design size fits the user area, but not
    // below the current scale, and otherwise at most 3. Ignoring the border: 2560 / 1216 = 2.105
    // and 1380 / 704 = 1.960, so 1.960 * 0.75 = 1.470, giving about 1788 by 1035.
    auto s = std::min ((2560.0 - border.x) / 1216.0, (1380.0 - border.y) / 704.0) * 0.75;
    s = s < shell.uiScale ? shell.uiScale : std::min (s, 3.0);
    const auto w = (int)std::nearbyint (1216 * s) + border.x;
    const auto h = (int)std::nearbyint (704 * s) + border.y;

    layer.fillScreenButton.onClick();
    // Centred on the user area, whose middle is 2560 + 1280 = 3840 across and 30 + 690 = 720 down.
    // The halves are integer divisions: a height of 1035 puts the top at 720 - 517 = 203.
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (2560 + 1280 - w / 2, 30 + 690 - h / 2, w, h));
    EXPECT_FALSE (shell.windowFilled);
    EXPECT_FALSE (layer.windowFillsScreen());
    EXPECT_EQ (layer.fillScreenButton.iconName, "expand");

    window.clearContentComponent();
}

TEST (MainLayerWindowRequest, ATabClickAsksTheOtherInstanceToOpenItsEditor)
{
    // Declared before both processors so that it outlives them; the editor, declared last, goes
    // before the processor it shows.
    klom_test::InstanceRoots roots;
    auto first = klom_test::createInstance();
    auto second = klom_test::createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);

    // Discovery runs in both directions and takes time, so both have to know each other before the
    // first asks the second for anything.
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            return first->getPeerAddresses().count (second->getUuid()) > 0 &&
                   second->getPeerAddresses().count (first->getUuid()) > 0;
        },
        60000));

    auto editor = klom_test::openSoftwareEditor (*first);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (second->detachedWindow, nullptr);

    editor->mainLayer.instanceTabs.onOpen (second->getUuid());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return second->detachedWindow != nullptr; }, 30000));
    EXPECT_TRUE (second->detachedWindow->isVisible());
    EXPECT_NE (dynamic_cast<PluginEditor*> (second->detachedWindow->getContentComponent()), nullptr);
    // Closing the window makes the second request prove itself, as the next wait would otherwise
    // succeed at once on the old one.
    second->detachedWindow.reset();

    // The inspector's open-foreign asks the focused instance the same way.
    auto& layer = editor->mainLayer;
    // onOpenForeign takes no id and goes by the focused instance, so the focus has to be set
    // first.
    layer.editOverlay.onForeignPadPressed (1, second->getUuid());
    layer.inspector.onOpenForeign();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return second->detachedWindow != nullptr; }, 30000));
    second->detachedWindow.reset();
}
