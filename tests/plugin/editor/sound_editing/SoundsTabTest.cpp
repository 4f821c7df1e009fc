/*
 * Checks the tab by building a value tree, setting a tab on it and then calling the tab's methods
 * or sending it mouse events. Results are read from three places: the tab's own state, the tree it
 * edits and the names of the undo steps. Sounds sit on consecutive notes from 0, so an order is
 * written as name@note and a shifted note shows at once. A test that calls build again must also
 * call makeTab, because the old tab still holds the old tree. Button clicks arrive through the
 * message loop, while direct calls and mouse events take effect at once.
 */
#include "plugin/editor/sound_editing/SoundsTab.h"

#include "SoundsTabWorld.h"
#include "plugin/editor/drag/DragDescriptions.h"
#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "ui_toolkit/prompts/Menu.h"

/* The sounds tab on detached kits: tile geometry and texts, the editor
   presentation's heights, selection, the tile menu, moves and copies by
   dragging, the kit's capacity, a missing KIT, and sample choice. */

namespace sound_editing_test
{
namespace
{
    const juce::ModifierKeys altDrag{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier};
} // namespace

TEST (SoundsTabGeometry, TilesFillTheWidth)
{
    struct Case
    {
        int width, side, columns;
    };

    // Tiles are 6 apart and share the width: (400 - 3 * 6) / 4 gives 95 and (194 - 6) / 2 gives
    // 94. At 60 the single tile keeps a side of 88 and is wider than the space offered.
    for (const auto& c : {Case{400, 95, 4}, Case{100, 100, 1}, Case{60, 88, 1}, Case{194, 94, 2}})
    {
        const auto tiles = SoundsTab::layoutRows (c.width, 5);
        ASSERT_EQ (tiles.size(), 5u);
        EXPECT_EQ (tiles[0], juce::Rectangle<int> (0, 0, c.side, c.side)) << c.width;
        // With one column the second tile goes below the first, otherwise to its right, at the
        // same distance.
        const auto second = c.columns > 1 ? juce::Point<int> (c.side + 6, 0) : juce::Point<int> (0, c.side + 6);
        EXPECT_EQ (tiles[1].getPosition(), second) << c.width;
    }

    EXPECT_TRUE (SoundsTab::layoutRows (400, 0).empty());
}

TEST_F (SoundsTabWorld, TilesMeasureAndPlaceTheirButtons)
{
    build (5);
    makeTab (true);
    // Five tiles in four columns make two rows of 95 + 6, less the gap after the last row: 196.
    EXPECT_EQ (tab->heightForWidth (400), 2 * 101 - 6);
    ASSERT_EQ (tab->editButtons.size(), 5u);
    // Buttons lie in the tile inset by 6, which leaves 83 of its 95. The delete button sits in the
    // top right corner of that area and the edit button spans its bottom.
    EXPECT_EQ (tab->deleteButtons[1]->getBounds(), juce::Rectangle<int> (101 + 6 + 83 - 20, 6, 20, 20));
    EXPECT_EQ (tab->editButtons[1]->getBounds(), juce::Rectangle<int> (107, 6 + 83 - 22, 83, 22));
    EXPECT_EQ (tab->editButtons[0]->getButtonText(), "EDIT");
    EXPECT_FALSE (tab->editor.isVisible());

    int edited = -1;
    tab->onEditSound = [&] (int note) { edited = note; };
    tab->editButtons[3]->triggerClick();
    // triggerClick only posts the click, so the loop has to run before the callback can have been
    // called.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The callback receives the sound's note, not its index; the two agree here because build puts
    // sound i on note i.
    EXPECT_EQ (edited, 3);

    build (0);
    makeTab (true);
    EXPECT_EQ (tab->heightForWidth (400), 0);
}

TEST_F (SoundsTabWorld, EditorPresentationHeights)
{
    build (2);
    makeTab (false);
    // Border, editor, sample header, border: 449 in all.
    EXPECT_EQ (tab->heightForWidth (400), 10 + 383 + 46 + 10);
    EXPECT_TRUE (tab->chooseButton.isVisible());
    EXPECT_EQ (tab->chooseButton.getBounds(), juce::Rectangle<int> (10 + 380 - 136, 10 + 6, 136, 26));
    EXPECT_EQ (tab->editor.getBounds(), juce::Rectangle<int> (10, 10 + 46, 380, 383));

    // The counter runs on across tabs, so the test compares it with its value just before the
    // step.
    const auto before = changes;
    tab->editor.openSectionAt (2);
    // Opening this section makes the editor 90 taller, and onChanged fires once so that the host
    // can lay out again.
    EXPECT_EQ (tab->heightForWidth (400), 10 + 473 + 46 + 10);
    EXPECT_EQ (changes, before + 1);

    tab->sampleHeader = false;
    // The order is top, left, bottom, right. With no top border and no header, only the lower 12
    // is added to the editor's 383.
    tab->border = juce::BorderSize<int> (0, 12, 12, 12);
    tab->editor.openSectionAt (0);
    EXPECT_EQ (tab->heightForWidth (400), 383 + 12);

    build (0);
    makeTab (false);
    // An empty kit gets a message area of 48 in place of the editor and its header.
    EXPECT_EQ (tab->heightForWidth (400), 10 + 48 + 10);
    EXPECT_EQ (tab->emptyMessageArea, juce::Rectangle<int> (10, 10, 380, 48));
    EXPECT_FALSE (tab->editor.isVisible());
}

TEST_F (SoundsTabWorld, SelectionIsKeptOrFallsToTheFirstSound)
{
    build (3);
    makeTab (false);
    EXPECT_EQ (tab->getSelectedSound(), soundAt (0));

    tab->showNote (2);
    EXPECT_EQ (tab->getSelectedSound(), soundAt (2));
    EXPECT_EQ (tab->editor.getSound(), soundAt (2));
    EXPECT_EQ (tab->editor.envelopeGraph.playingNote, 2);
    // One change in total: setting the source in makeTab reported none, so only the new selection
    // counts.
    EXPECT_EQ (changes, 1);

    // The note already shown, a note without a sound and -1 are all ignored: no report and no
    // change of selection.
    tab->showNote (2);
    tab->showNote (40);
    tab->showNote (-1);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (tab->getSelectedSound(), soundAt (2));

    // Handing over the same source again, as after an outside edit, keeps the selection as long as
    // its sound is still in the kit.
    tab->setSoundSource (source, juce::Colours::red);
    EXPECT_EQ (tab->getSelectedSound(), soundAt (2));

    // The selected sound is removed behind the tab's back, so the next setSoundSource has to fall
    // back to the first one.
    kit().removeChild (2, nullptr);
    tab->setSoundSource (source, juce::Colours::red);
    EXPECT_EQ (tab->getSelectedSound(), soundAt (0));
}

TEST_F (SoundsTabWorld, PickedTileIsOutlinedUntilItGoes)
{
    build (3);
    makeTab (true);
    const auto centre = tab->rowBounds[1].getCentre().toFloat();
    tab->mouseDown (vq_test::mouseAt (*tab, centre));
    tab->mouseUp (vq_test::mouseAt (*tab, centre));
    EXPECT_EQ (tab->getPickedSound(), soundAt (1));
    // Picking a tile is separate from selecting a sound and does not report a change.
    EXPECT_EQ (changes, 0);

    kit().removeChild (1, nullptr);
    tab->setSoundSource (source, juce::Colours::red);
    // Unlike the selection, a pick whose sound has gone does not move to another sound.
    EXPECT_FALSE (tab->getPickedSound().isValid());
}

TEST_F (SoundsTabWorld, TileMenuDuplicatesAndDeletes)
{
    build (3);
    makeTab (true);
    const auto centre = tab->rowBounds[0].getCentre().toFloat();
    tab->mouseDown (vq_test::mouseAt (*tab, centre, rightButton));
    ASSERT_NE (klomui::openMenu(), nullptr);
    // An entry reads as its id, then e for enabled or d for disabled, then its text.
    EXPECT_EQ (klomui::describeMenu (*klomui::openMenu()), juce::StringArray ({"1 e- Duplicate", "2 e- Delete"}));
    ASSERT_TRUE (klomui::pickMenuItem (1));
    // The copy takes the note right after the original, and the later sounds move up by one: S2
    // goes from note 1 to 2 and S3 from 2 to 3.
    EXPECT_EQ (names(), juce::StringArray ({"S1@0", "S1@1", "S2@2", "S3@3"}));
    EXPECT_EQ (tab->getSelectedSound(), soundAt (1));
    EXPECT_EQ (undoNames()[0], "Duplicate sound");

    // Deleting the last sound selects the one before it; the only one, none.
    int deleted = 0;
    tab->onSoundDeleted = [&] { ++deleted; };
    tab->deleteSound (soundAt (3));
    EXPECT_EQ (tab->getSelectedSound(), soundAt (2));
    EXPECT_EQ (undoNames()[0], "Delete sound");

    build (1);
    makeTab (false);
    // makeTab created a new tab without this callback, so it is set again; the count carries on
    // from the first deletion.
    tab->onSoundDeleted = [&] { ++deleted; };
    tab->deleteSound (soundAt (0));
    EXPECT_FALSE (tab->getSelectedSound().isValid());
    EXPECT_EQ (deleted, 2);

    // A sound that is not among the rows changes nothing.
    tab->deleteSound (juce::ValueTree ("SOUND"));
    EXPECT_EQ (deleted, 2);
}

TEST_F (SoundsTabWorld, DragsMoveOrCopyBySlot)
{
    build (4);
    makeTab (true);
    // The pad's Touch plays note 0 (S1), its Left edge note 1 (S2).
    const auto touchNote = [this] { return (int)group.getChild (0).getChildWithName ("TOUCH").getChild (0)["note"]; };

    // Dropping on its own slot or the next one: no step.
    undo().clearUndoHistory();
    // A slot is a gap between tiles, counted before the dragged sound is taken out. Slots 1 and 2
    // are the two sides of sound 1, so neither drop moves it.
    tab->drop (1, 1);
    tab->drop (1, 2);
    // Adding the open transaction's actions to the finished steps catches an edit that was begun
    // but not yet closed.
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction() + (int)undoNames().size(), 0);

    // Slot 3 lies before S4. Once S1 is taken out, that place has index 2, so S1 lands on note 2
    // and S2 and S3 move down.
    tab->drop (0, 3);
    EXPECT_EQ (names(), juce::StringArray ({"S2@0", "S3@1", "S1@2", "S4@3"}));
    EXPECT_EQ (tab->getSelectedSound(), soundAt (2));
    // The pad must go on playing S1, so its note is rewritten from 0 to 2 together with the move.
    EXPECT_EQ (touchNote(), 2);
    EXPECT_EQ (undoNames(), juce::StringArray ("Move sound"));

    tab->drop (3, 0);
    EXPECT_EQ (names(), juce::StringArray ({"S4@0", "S2@1", "S3@2", "S1@3"}));

    // An alt drag copies: the state at the release decides.
    const auto from = tab->rowBounds[0].getCentre().toFloat();
    // 30 to the right of the third tile's centre is past its middle, so the release means slot 3,
    // not slot 2.
    const auto to = tab->rowBounds[2].getCentre().toFloat().translated (30.0f, 0.0f);
    tab->mouseDown (vq_test::mouseAt (*tab, from));
    tab->mouseDrag (vq_test::mouseAt (*tab, to, juce::ModifierKeys::leftButtonModifier, from));
    tab->mouseUp (vq_test::mouseAt (*tab, to, altDrag, from));
    // S4 is copied into slot 3 between S3 and S1, and its original stays on note 0.
    EXPECT_EQ (names(), juce::StringArray ({"S4@0", "S2@1", "S3@2", "S4@3", "S1@4"}));
    EXPECT_EQ (undoNames()[0], "Duplicate sound");

    // Released without alt after a copying drag: a move.
    tab->mouseDown (vq_test::mouseAt (*tab, from));
    tab->mouseDrag (vq_test::mouseAt (*tab, to, altDrag, from));
    tab->mouseUp (vq_test::mouseAt (*tab, to, juce::ModifierKeys::leftButtonModifier, from));
    // The same two points still fit, since the tiles kept their size and places. The first S4
    // moves next to its copy.
    EXPECT_EQ (names(), juce::StringArray ({"S2@0", "S3@1", "S4@2", "S4@3", "S1@4"}));
}

TEST_F (SoundsTabWorld, FullKitRefusesBothWays)
{
    struct Case
    {
        int highest;
        bool fits;
    };

    // Room is judged by the highest note in use, not by the number of sounds. Two sounds reaching
    // up to 126 leave note 127 free; reaching up to 127 they leave nothing, although the kit has
    // only two children.
    for (const auto& c : {Case{126, true}, Case{127, false}})
    {
        build (2);
        soundAt (1).setProperty ("maxNote", c.highest, nullptr);
        makeTab (true);
        messages.clear();

        const auto centre = tab->rowBounds[0].getCentre().toFloat();
        tab->mouseDown (vq_test::mouseAt (*tab, centre, rightButton));
        ASSERT_NE (klomui::openMenu(), nullptr);
        EXPECT_EQ (klomui::describeMenu (*klomui::openMenu())[0], c.fits ? "1 e- Duplicate" : "1 d- Duplicate");
        // The menu is closed without a choice, so the kit still has its two sounds when the next
        // call adds one.
        klomui::closeOpenMenu();

        tab->addEmptySoundToKit();
        EXPECT_EQ (kit().getNumChildren(), c.fits ? 3 : 2) << c.highest;

        if (c.fits)
        {
            EXPECT_EQ (soundAt (2)["minNote"].toString(), "127");
            EXPECT_EQ (tab->getSelectedSound(), soundAt (2));
            EXPECT_TRUE (messages.isEmpty());
            continue;
        }

        EXPECT_EQ (messages, juce::StringArray ("Can't add a sound: this instrument's kit is full (128 sounds)"));
        // The menu entry is disabled, but a direct call has to refuse too, with a message of its
        // own and no change to the kit.
        tab->duplicateBeside (soundAt (0));
        EXPECT_EQ (messages[1], "Can't duplicate: this instrument's kit is full (128 sounds)");
        EXPECT_EQ (kit().getNumChildren(), 2);
    }
}

TEST_F (SoundsTabWorld, AddingToAMissingKitKeepsTheKitOnUndo)
{
    build (0, false);
    makeTab (false);
    tab->addEmptySoundToKit();
    ASSERT_TRUE (kit().isValid());
    EXPECT_EQ (kit().getNumChildren(), 1);
    EXPECT_EQ (soundAt (0)["name"].toString(), "Sound 1");
    EXPECT_EQ (soundAt (0)["minNote"].toString(), "0");
    EXPECT_EQ (undoNames()[0], "Add sound");

    // Only the sound belongs to the undo step. The KIT created for it stays behind, empty.
    undo().undo();
    EXPECT_TRUE (kit().isValid());
    EXPECT_EQ (kit().getNumChildren(), 0);

    // No sound source: nothing.
    source = {};
    makeTab (false);
    tab->addEmptySoundToKit();
    // Without a source there is nowhere to put a KIT, so none is made.
    EXPECT_FALSE (tab->kitNode().isValid());
}

TEST_F (SoundsTabWorld, SampleChoiceThroughTheDialogSeam)
{
    build (1);
    // This folder does not exist, so the first chooser has to start in the user's music folder.
    soundAt (0).setProperty ("samplePath", "/gone/folder/old.wav", nullptr);
    soundAt (0).setProperty ("gainDb", -3.0, nullptr);
    makeTab (false);

    const auto shortFile = samples().getChildFile ("short.wav");
    const auto longFile = samples().getChildFile ("long.wav");
    // At 2000 Hz, 300 * 2000 frames last exactly five minutes and are accepted; one second more is
    // refused. The low rate keeps the files small.
    writeWav (shortFile, 300 * 2000, 2000.0);
    writeWav (longFile, 301 * 2000, 2000.0);

    juce::Array<juce::File> answer;
    klomui::FileDialogRequest asked;
    // The handler stands in for the file dialog: it keeps the request for inspection and answers
    // at once with whatever the test put into answer.
    klomui::setFileDialogHandler (
        [&] (const klomui::FileDialogRequest& request, klomui::FileDialogResult done)
        {
            asked = request;
            done (answer);
        });

    answer = {longFile};
    tab->chooseButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (asked.title, "Choose a sample");
    EXPECT_EQ (asked.patterns, "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a");
    EXPECT_EQ (asked.initial, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    EXPECT_EQ (messages, juce::StringArray ("long is longer than 5 minutes: not loaded"));
    EXPECT_EQ (soundAt (0)["samplePath"].toString(), "/gone/folder/old.wav");

    // The answer can name a file that the patterns exclude, so the tab has to check the choice
    // itself; the old path stays.
    answer = {samples().getChildFile ("notes.txt")};
    samples().getChildFile ("notes.txt").replaceWithText ("x");
    tab->chooseSample();
    EXPECT_EQ (soundAt (0)["samplePath"].toString(), "/gone/folder/old.wav");

    answer = {shortFile};
    tab->chooseSample();
    EXPECT_EQ (soundAt (0)["samplePath"].toString(), shortFile.getFullPathName());
    // The name follows the file without its extension, while the gain set before is kept.
    EXPECT_EQ (soundAt (0)["name"].toString(), "short");
    EXPECT_EQ ((double)soundAt (0)["gainDb"], -3.0);
    EXPECT_EQ (undoNames()[0], "Set sound sample");

    // Next time the chooser starts in the sample's folder.
    answer = {};
    tab->chooseSample();
    EXPECT_EQ (asked.initial, samples());

    // Path and name were set in one step, so a single undo brings both back.
    undo().undo();
    EXPECT_EQ (soundAt (0)["samplePath"].toString(), "/gone/folder/old.wav");
    EXPECT_EQ (soundAt (0)["name"].toString(), "S1");

    // A file dropped on the waveform lands the same way unless the host takes it.
    juce::File taken;
    tab->onSampleFileDropped = [&] (const juce::File& f) { taken = f; };
    tab->editor.waveform.onFileDropped (shortFile);
    EXPECT_EQ (taken, shortFile);
    // The handler refers to locals of this test, so it has to be removed before they go out of
    // scope.
    klomui::setFileDialogHandler ({});
}

TEST_F (SoundsTabWorld, SoundDragDescription)
{
    const auto description = klom::drag::makeSoundDragDescription ("inst_1", 38);
    EXPECT_TRUE (klom::drag::isSoundDrag (description));
    EXPECT_EQ (description["soundSourceId"].toString(), "inst_1");
    EXPECT_EQ ((int)description["note"], 38);
    auto* object = description.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& properties = object->getProperties();
    // The names, their number and their order are all fixed by this test, so adding a property to
    // the description means changing it here too.
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "klomSound");
    EXPECT_TRUE ((bool)properties.getValueAt (0));
    EXPECT_EQ (properties.getName (1).toString(), "soundSourceId");
    EXPECT_EQ (properties.getName (2).toString(), "note");
}

TEST_F (SoundsTabWorld, AmountEventsReachTheHostForKnobsOnly)
{
    build (2);
    makeTab (false);
    juce::StringArray events;
    tab->onAmountDragStarted = [&] (const klom::macros::ParamRef& r) { events.add ("start " + r.toString()); };
    tab->onAmountDragged = [&] (const klom::macros::ParamRef& r, float a)
    { events.add (r.toString() + " " + juce::String (a)); };
    tab->onAmountDragEnded = [&] { events.add ("end"); };
    tab->onAmountReset = [&] (const klom::macros::ParamRef& r) { events.add ("reset " + r.toString()); };

    // The editor's callbacks are called directly, as if its controls had been dragged. The first
    // sound is selected and has id 1, which the tab puts in front of the parameter's name.
    tab->editor.onAmountDragStarted (*klom::sampler_params::findParam ("gainDecay"));
    tab->editor.onAmountDragged (*klom::sampler_params::findParam ("gainDecay"), 0.5f);
    // filterType leaves no trace in the list: its start is held back, unlike that of gainDecay.
    tab->editor.onAmountDragStarted (*klom::sampler_params::findParam ("filterType"));
    tab->editor.onAmountReset (*klom::sampler_params::findParam ("pan"));
    tab->editor.onAmountDragEnded();
    EXPECT_EQ (events, juce::StringArray ({"start 1/gainDecay", "1/gainDecay 0.5", "reset 1/pan", "end"}));
}
} // namespace sound_editing_test
