#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/TimeSource.h"
#include "vq_networking/peer/SessionRooms.h"

#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"

namespace
{
const juce::KeyPress deleteKey (juce::KeyPress::deleteKey);
const juce::KeyPress backspaceKey (juce::KeyPress::backspaceKey);

juce::KeyPress arrow (int code, juce::ModifierKeys mods = {}) { return juce::KeyPress (code, mods, 0); }

/** An editor whose overlay and inspector read a small map of their own: a
    loose pad 1, an instrument "inst_1" with pads 2 and 3, and pad 4 with two
    touch notes and an X axis sent to a macro. */
struct KeysFixture : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
        editor.reset (dynamic_cast<PluginEditor*> (created.release()));
        ASSERT_NE (editor, nullptr);

        plugin = juce::ValueTree::fromXml (
            R"(<PLUGIN>
                 <PAD widgetId="1" x="0.1004" y="0.2" width="0.1" height="0.1"/>
                 <GROUP>
                   <PAD widgetId="2" x="0.5" y="0.5" width="0.01" height="0.05"/>
                   <PAD widgetId="3" x="0.6" y="0.5" width="0.1" height="0.1"/>
                   <PIPELINE><SOUND_SOURCE id="inst_1"/></PIPELINE>
                 </GROUP>
                 <PAD widgetId="4" x="0.3" y="0.3" width="0.1" height="0.1">
                   <TOUCH note="36" ccx="20">
                     <NOTE note="36" layer="0"/><NOTE note="37" layer="1"/>
                     <ACTION><SEND message="set-sampler-macro" on="ccx" destination="sound-source:inst_1"/></ACTION>
                   </TOUCH>
                 </PAD>
               </PLUGIN>)");
        ASSERT_TRUE (plugin.isValid());

        // The instrument's sound source sits in its pipeline; the overlay looks for it beside the pads.
        auto group = plugin.getChild (1);
        group.appendChild (juce::ValueTree ("SOUND_SOURCE").setProperty ("id", "inst_1", nullptr), nullptr);

        overlay().ownPluginNode = [this] { return plugin; };
        inspector().ownPluginNode = [this] { return plugin; };
        overlay().setEditMode (1);
        previousStep = klom::playfield::gridStep.load();
        klom::playfield::gridStep = 0.025f;
    }

    void TearDown() override
    {
        klom::playfield::gridStep = previousStep;
        editor.reset();
    }

    EditOverlay& overlay() { return editor->mainLayer.editOverlay; }
    InspectorPanel& inspector() { return editor->mainLayer.inspector; }

    juce::ValueTree pad (int id) { return overlay().padNodeById (id); }

    void selectPad (int id)
    {
        overlay().selectionKind = EditOverlay::SelectionKind::Pad;
        overlay().padId = id;
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<PluginEditor> editor;
    juce::ValueTree plugin;
    float previousStep = 0.025f;
    klomui::SteppedTimeSource clock{100000.0};
    klomui::ScopedTimeSource clockScope{clock};
};
} // namespace

TEST_F (KeysFixture, ArrowsNudgeToTheNextGridLineAndGSnaps)
{
    struct Row
    {
        const char* name;
        float startX;
        float step;
        juce::KeyPress key;
        float expectedX;
    };

    const Row rows[] = {
        {"just past a line", 0.1004f, 0.025f, arrow (juce::KeyPress::rightKey), 0.125f},
        {"on a line", 0.1f, 0.025f, arrow (juce::KeyPress::rightKey), 0.125f},
        {"just before a line", 0.0999f, 0.025f, arrow (juce::KeyPress::rightKey), 0.1f},
        {"back to the line before", 0.1004f, 0.025f, arrow (juce::KeyPress::leftKey), 0.1f},
        {"Shift goes four lines further", 0.1f, 0.025f,
         arrow (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier), 0.225f},
        {"Shift-left without a grid", 0.5f, 0.0f, arrow (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier),
         0.475f},
        {"right without a grid", 0.5f, 0.0f, arrow (juce::KeyPress::rightKey), 0.505f},
    };

    for (const auto& row : rows)
    {
        klom::playfield::gridStep = row.step;
        pad (1).setProperty ("x", row.startX, nullptr);
        selectPad (1);
        clock.advance (1000.0);
        EXPECT_TRUE (editor->keyPressed (row.key)) << row.name;
        EXPECT_NEAR ((double)pad (1)["x"], row.expectedX, 1e-6) << row.name;
        EXPECT_NEAR ((double)pad (1)["y"], 0.2, 1e-6) << row.name;
        EXPECT_NEAR ((double)pad (1)["width"], 0.1, 1e-6) << row.name;
    }

    // Down moves y only; Alt or Cmd leave the arrows to others; so does a locked playfield.
    klom::playfield::gridStep = 0.025f;
    EXPECT_TRUE (editor->keyPressed (arrow (juce::KeyPress::downKey)));
    EXPECT_NEAR ((double)pad (1)["y"], 0.225, 1e-6);
    EXPECT_FALSE (editor->keyPressed (arrow (juce::KeyPress::downKey, juce::ModifierKeys::altModifier)));
    EXPECT_FALSE (editor->keyPressed (arrow (juce::KeyPress::downKey, juce::ModifierKeys::commandModifier)));
    overlay().setEditMode (0);
    EXPECT_FALSE (editor->keyPressed (arrow (juce::KeyPress::downKey)));
    overlay().setEditMode (1);

    // G on a pad 0.01 wide at 0.5 keeps x and widens it to one step.
    selectPad (2);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('g')));
    EXPECT_NEAR ((double)pad (2)["x"], 0.5, 1e-6);
    EXPECT_NEAR ((double)pad (2)["width"], 0.025, 1e-6);
    EXPECT_NEAR ((double)pad (2)["height"], 0.05, 1e-6);
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Snap to grid");
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('G', juce::ModifierKeys::commandModifier, 0)));
    klom::playfield::gridStep = 0.0f;
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('G'))) << "no grid";

    // An instrument selection moves all its pads together.
    klom::playfield::gridStep = 0.025f;
    overlay().selectionKind = EditOverlay::SelectionKind::Instrument;
    overlay().instrumentId = "inst_1";
    EXPECT_TRUE (editor->keyPressed (arrow (juce::KeyPress::rightKey)));
    EXPECT_NEAR ((double)pad (2)["x"], 0.525, 1e-6);
    EXPECT_NEAR ((double)pad (3)["x"], 0.625, 1e-6);
}

TEST_F (KeysFixture, QuickNudgesUndoTogetherAndSlowOnesOneByOne)
{
    auto& undo = instance->undoManager;
    selectPad (3);

    struct Row
    {
        const char* name;
        double gapMs;
        double afterOneUndo;
    };

    const Row rows[] = {{"300 ms apart", 300.0, 0.6}, {"700 ms apart", 700.0, 0.625}};

    for (const auto& row : rows)
    {
        pad (3).setProperty ("x", 0.6, nullptr);
        undo.clearUndoHistory();
        clock.advance (5000.0);
        ASSERT_TRUE (editor->keyPressed (arrow (juce::KeyPress::rightKey))) << row.name;
        clock.advance (row.gapMs);
        ASSERT_TRUE (editor->keyPressed (arrow (juce::KeyPress::rightKey))) << row.name;
        EXPECT_NEAR ((double)pad (3)["x"], 0.65, 1e-6) << row.name;
        EXPECT_EQ (undo.getUndoDescription(), "Nudge") << row.name;

        undo.beginNewTransaction();
        ASSERT_TRUE (undo.undo()) << row.name;
        EXPECT_NEAR ((double)pad (3)["x"], row.afterOneUndo, 1e-6) << row.name;
    }
}

TEST_F (KeysFixture, DeleteGoesThroughTheInspectorBeforeThePlayfield)
{
    auto& panel = inspector();
    juce::String message;
    instance->userMessageHook = [&] (const juce::String& text) { message = text; };

    // Nothing selected anywhere: the key goes back to the framework.
    overlay().selectionKind = EditOverlay::SelectionKind::None;
    EXPECT_FALSE (editor->keyPressed (deleteKey));

    // Pad 4 joins an instrument whose kit plays its second touch layer (note 37).
    auto padFour = pad (4);
    plugin.removeChild (padFour, nullptr);
    auto sound = juce::ValueTree ("SOUND")
                     .setProperty ("minNote", 37, nullptr)
                     .setProperty ("samplePath", "USER_LIB/kick.wav", nullptr);
    auto group = juce::ValueTree ("GROUP");
    group.appendChild (padFour, nullptr);
    auto kit = juce::ValueTree ("KIT");
    kit.appendChild (sound, nullptr);
    auto source = juce::ValueTree ("SOUND_SOURCE").setProperty ("id", "inst_2", nullptr);
    source.appendChild (kit, nullptr);
    group.appendChild (source, nullptr);
    plugin.appendChild (group, nullptr);

    // A focused slot with a sample: the sample goes, here with its layer, as the Touch has two.
    panel.focusKind = 1;
    panel.focusPadId = 4;
    panel.focusGesture = 0;
    panel.focusLayer = 1;
    instance->undoManager.clearUndoHistory();
    EXPECT_TRUE (editor->keyPressed (backspaceKey));
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Remove a sound from Touch");
    EXPECT_EQ (pad (4).getChildWithName ("TOUCH").getNumChildren(), 2); // one NOTE and the ACTION
    ASSERT_TRUE (instance->undoManager.undo());

    // Without a sample the slot goes; with two notes only its layer, and the focus moves to the layer before.
    sound.removeProperty ("samplePath", nullptr);
    instance->undoManager.clearUndoHistory();
    EXPECT_TRUE (editor->keyPressed (deleteKey));
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Remove a sound from Touch");
    EXPECT_EQ (pad (4).getChildWithName ("TOUCH").getNumChildren(), 2); // one NOTE and the ACTION
    ASSERT_EQ (panel.instrumentPage.focusedSlots.size(), 1u);
    EXPECT_EQ (panel.instrumentPage.focusedSlots.back(), std::make_pair (0, 0));
    EXPECT_EQ (panel.focusKind, 1);

    // The Touch's only layer carries the X axis: a message, nothing removed.
    panel.focusLayer = 0;
    instance->undoManager.clearUndoHistory();
    EXPECT_TRUE (editor->keyPressed (deleteKey));
    EXPECT_EQ (message, "TOUCH carries X axis - right-click it to remove them with it");
    EXPECT_FALSE (instance->undoManager.canUndo());

    // Without the axis the whole Touch goes; the focus is cleared and the pad stays selected.
    pad (4).getChildWithName ("TOUCH").removeProperty ("ccx", nullptr);
    EXPECT_TRUE (editor->keyPressed (deleteKey));
    EXPECT_FALSE (pad (4).getChildWithName ("TOUCH").isValid());
    EXPECT_EQ (panel.focusKind, 0);
    EXPECT_EQ (panel.focusPadId, -1);
    EXPECT_EQ (panel.selectionLevel, 2);
    EXPECT_EQ (panel.instrumentPage.focusedSlots.size(), 1u);
    ASSERT_TRUE (instance->undoManager.undo());
    pad (4).getChildWithName ("TOUCH").setProperty ("ccx", 20, nullptr);

    // A focused axis that is mapped: its mappings go in one named undo step.
    panel.focusKind = 2;
    panel.focusPadId = 4;
    panel.focusAxis = 0;
    panel.selectionLevel = 1;
    auto action = pad (4).getChildWithName ("TOUCH").getChildWithName ("ACTION");
    ASSERT_EQ (action.getNumChildren(), 1);
    EXPECT_TRUE (editor->keyPressed (deleteKey));
    EXPECT_FALSE (pad (4).getChildWithName ("TOUCH").getChildWithName ("ACTION").isValid());
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Remove the pad's axis");
    EXPECT_EQ (panel.focusKind, 0);
    EXPECT_EQ (panel.selectionLevel, 2);

    // An axis that is not mapped, or a slot whose pad is gone, falls to the playfield: nothing selected there.
    panel.focusKind = 2;
    panel.focusPadId = 4;
    EXPECT_FALSE (editor->keyPressed (deleteKey));
    panel.focusKind = 1;
    panel.focusPadId = 99;
    EXPECT_FALSE (editor->keyPressed (deleteKey));

    // ... and when the playfield has a selection, its pads go (from the instance's own map).
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->ownPluginNode().isValid(); }));
    overlay().ownPluginNode = nullptr;
    const auto made = instance->addEmptyInstrument ({0.5f, 0.5f});
    ASSERT_TRUE (made.isNotEmpty());
    overlay().selectInstrument (made);
    EXPECT_TRUE (editor->keyPressed (deleteKey));
    EXPECT_FALSE (klom::groupOfInstrument (instance->ownPluginNode(), made).isValid());
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Delete");
    overlay().ownPluginNode = [this] { return plugin; };

    // The inspector's own selection: a pad, then an instrument (neither is in the instance's map here).
    panel.focusKind = 0;
    panel.selectionLevel = 2;
    panel.padKind = 2;
    panel.padIndex = 3;
    EXPECT_TRUE (editor->keyPressed (deleteKey));

    panel.selectionLevel = 1;
    panel.selectedInstrument = "Kick";
    EXPECT_TRUE (editor->keyPressed (deleteKey));
    EXPECT_EQ (panel.selectionLevel, 0);
}

TEST_F (KeysFixture, EscapeClosesScreensAndCmdDDuplicates)
{
    auto& layer = editor->mainLayer;
    // The ROOM screen exists only with session rooms.
    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (true));
    instance->sessionRoomsWatcher.poll();

    layer.setDevicesOpen (true);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)))
        << "Escape with Shift held";
    EXPECT_TRUE (layer.devicesOpen);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (layer.devicesOpen);

    // At most one screen is open: ROOM replaces DEVICES.
    layer.setDevicesOpen (true);
    layer.setRoomsOpen (true);
    EXPECT_FALSE (layer.devicesOpen);
    EXPECT_TRUE (layer.roomsOpen);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (layer.roomsOpen);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    // Cmd+D: the overlay duplicates nothing yet, so a selected instrument is duplicated by the inspector.
    overlay().selectionKind = EditOverlay::SelectionKind::Instrument;
    overlay().instrumentId = "inst_1";
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('d')));
    selectPad (1);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('D', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('x')));
}

TEST_F (KeysFixture, EveryRoomOverTheWindowLeadsBackToThePlayfieldByItsButtonAndByEscape)
{
    struct Case
    {
        const char* name;
        std::function<void()> open;
        juce::Component* room;
        juce::Button* back;
    };

    auto& settingsRoom = editor->settingsRoom;
    auto& presetRoom = editor->presetRoom;
    const Case cases[]{
        {"settings", [&] { settingsRoom.refreshUpdates (0); }, &settingsRoom, &settingsRoom.closeButton},
        {"help", [&] { editor->mainLayer.openHelp(); }, &settingsRoom, &settingsRoom.closeButton},
        {"presets", [&] { editor->mainLayer.openPresetRoom(); }, &presetRoom, &presetRoom.closeButton},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const auto byEscape : {false, true})
        {
            c.open();
            ASSERT_TRUE (c.room->isVisible());
            EXPECT_EQ (c.room->getBounds(), editor->getLocalBounds()) << "the room takes the whole window";

            // The button shows on the room, inside it, with its label.
            EXPECT_TRUE (c.back->isVisible());
            EXPECT_TRUE (c.room->isParentOf (c.back));
            EXPECT_FALSE (c.back->getBounds().isEmpty());
            EXPECT_TRUE (c.room->getLocalBounds().contains (c.room->getLocalArea (c.back, c.back->getLocalBounds())));
            EXPECT_EQ (c.back->getButtonText(), "CLOSE");

            if (byEscape)
                EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            else
                c.back->triggerClick();

            EXPECT_TRUE (vq_test::pumpUntil ([&] { return !c.room->isVisible(); })) << "escape " << byEscape;
            EXPECT_TRUE (editor->mainLayer.isVisible());
        }
    }

    // With no room open, Escape is the playfield's again.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (KeysFixture, DroppedFilesPlaceTheInstrumentAndHandTheSamplesOverInOneCall)
{
    vq_test::TemporaryFolder temp ("klom-drop");
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->ownPluginNode().isValid(); }));
    const auto instrument = temp / "KIT.INSTRUMENT.XML";
    instrument.replaceWithText (
        R"(<KLOM_INSTRUMENT version="1"><LAYOUT anchor="0.5 0.5"/><GROUP groupId="7"><PAD widgetId="1" x="0" y="0" )"
        R"(width="0.1" height="0.1"><TOUCH pipelineId="50" note="0"/></PAD><PIPELINE pipelineId="3">)"
        R"(<SOUND_SOURCE id="inst_9" name="Kit" type="kick"/></PIPELINE></GROUP></KLOM_INSTRUMENT>)");
    const auto kick = temp / "KICK.WAV";
    const auto snare = temp / "SNARE.FLAC";
    kick.replaceWithText ("RIFF");
    snare.replaceWithText ("fLaC");
    const auto text = temp / "notes.txt";
    text.replaceWithText ("x");
    const juce::StringArray files{instrument.getFullPathName(), kick.getFullPathName(), text.getFullPathName(),
                                  snare.getFullPathName()};

    EXPECT_TRUE (editor->isInterestedInFileDrag (files));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({text.getFullPathName()}));

    // Hovering: the audio files are counted; moving only moves the point.
    auto& over = overlay();
    over.setEditMode (0);
    int dragReports = 0;
    over.onDragOverChanged = [&] (bool) { ++dragReports; };
    const auto centre = over.getBounds().getCentre();
    editor->fileDragEnter (files, centre.x, centre.y);
    EXPECT_TRUE (over.externalFileDrag);
    EXPECT_EQ (over.dropPreviewCount, 2);
    EXPECT_EQ (dragReports, 1);
    const auto first = over.dropPreview;
    editor->fileDragMove (files, centre.x + 40, centre.y);
    EXPECT_EQ (dragReports, 1);
    ASSERT_TRUE (over.dropPreview && first);
    EXPECT_GT (over.dropPreview->x, first->x);

    juce::StringArray many;
    for (int i = 0; i < 40; ++i)
        many.add (temp.folder.getChildFile ("s" + juce::String (i) + ".wav").getFullPathName());
    editor->fileDragMove (many, centre.x, centre.y);
    EXPECT_EQ (over.dropPreviewCount, 16);

    editor->fileDragMove (files, -5, centre.y);
    EXPECT_FALSE (over.externalFileDrag) << "outside the overlay";
    EXPECT_EQ (dragReports, 2);
    editor->fileDragMove (files, centre.x, centre.y);
    editor->fileDragExit (files);
    EXPECT_FALSE (over.externalFileDrag);
    EXPECT_FALSE (over.dropPreview.has_value());
    EXPECT_EQ (dragReports, 4);

    // The drop: the instrument at the point; the two samples (not the text) reach the sample drop,
    // which unlocks the map once.
    over.ownPluginNode = nullptr;
    int unlocks = 0;
    over.enterEditMode = [&] { ++unlocks; };
    const auto groupsBefore = instance->ownPluginNode().getNumChildren();
    editor->fileDragMove (files, centre.x, centre.y);
    editor->filesDropped (files, centre.x, centre.y);
    EXPECT_FALSE (over.externalFileDrag);
    EXPECT_GE (instance->ownPluginNode().getNumChildren(), groupsBefore + 1);
    EXPECT_EQ (unlocks, 1);
}
