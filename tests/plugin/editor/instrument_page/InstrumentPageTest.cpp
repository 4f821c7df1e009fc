/*
 * Checks one instrument page end to end: which pad, gesture and sound it shows, how it lays itself
 * out and paints, and how its edits reach the instrument's tree and the undo history. The tests
 * act on the page or on its child components' callbacks, then read the page's state, the pad nodes
 * or the last undo description. Pad, gesture and note depend on one another, so most checks begin
 * by selecting a pad. Clicks, drops and changes to the tree may take effect through posted calls,
 * and settle() has to run before their results are read.
 */
#include "plugin/editor/instrument_page/InstrumentPage.h"

#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/sound_editing/ParamControl.h"
#include "plugin/model/IDs.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

/* InstrumentPageWorld: one instance whose own element holds the instrument
   "inst_1" (sounds on notes 10 to 14; pads 7, 8 and 9) and one page
   wired to it as the inspector wires it. */

namespace instrument_page_test
{
namespace TF = vq_touchfield::IDs;
using klom_test::GroupBuilder;

// Gesture numbers as the page uses them; they are also the third value of focusText().
constexpr int touch = 0, leftEdge = 1;

struct InstrumentPageWorld : ::testing::Test
{
    // Pad 7 has one Touch layer and one Left Edge layer, pad 8 two Touch layers, pad 9 a Left Edge
    // alone. These three shapes lead the page to different choices of sound.
    void SetUp() override
    {
        ASSERT_NE (processor, nullptr);
        const auto wav = klom_test::writeToneWav (roots.temp.folder.getChildFile ("tone.wav"), 0.5f, 0.0, 480);
        GroupBuilder builder ("inst_1", 1);
        builder.sound (wav, 10).sound (wav, 11).sound (wav, 12).sound (wav, 13).sound (wav, 14);
        builder.pad (7, touch, {10}).pad (7, leftEdge, {13});
        builder.pad (8, touch, {11, 12});
        builder.pad (9, leftEdge, {14});
        group = builder.build();
        // The group joins the plugin's tree before the page gets it, so the page works on the live
        // instrument and not on a detached one.
        klom_test::ownPlugin (*processor).appendChild (group, nullptr);
        source = klom_test::soundSourceIn (group);
        page = std::make_unique<InstrumentPage> (*processor);
        page->setSize (420, 900);
        page->setInstrument (source, group, juce::Colours::orange);
        // Starts with an empty history, so that canUndo() and the undo description tell of the
        // test's own actions alone.
        processor->undoManager.clearUndoHistory();
    }

    void TearDown() override
    {
        // The handler can refer to a test's local variables, so it is taken out before the next
        // test runs.
        klomui::setFileDialogHandler (nullptr);
        // The page was built on the processor, so it has to go first.
        page.reset();
    }

    // Gives an invalid tree when no pad has the id. The result refers to the same node as the
    // group, so changes made later through the page can be read from it.
    juce::ValueTree padNode (int id) const
    {
        for (const auto& child : group)
            if (child.hasType (TF::PAD) && (int)child[TF::widgetId] == id)
                return child;

        return {};
    }

    // Writes the same tone whatever the extension, so a file called "Rim.aif" tests how the name
    // is judged, not the decoding of another format.
    juce::File audioFile (const juce::String& name) const
    {
        return klom_test::writeToneWav (roots.temp.folder.getChildFile (name), 0.5f, 0.0, 480);
    }

    /** Runs the posted calls of the message loop. */
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    // A pad or note of -1 means none, and "-" stands for no gesture. "7 13 1!" reads: pad 7, note
    // 13, Left Edge, chosen explicitly; without the mark the gesture was derived from the note.
    juce::String focusText() const
    {
        const auto gesture = page->focusedGesture();
        return juce::String (page->selectedPadId) + " " + juce::String (page->shownNote) + " " +
               (gesture ? juce::String (*gesture) : juce::String ("-")) + (page->explicitGesture ? "!" : "");
    }

    // The order matters: members are built from top to bottom, so the roots are in place when the
    // instance is created, and destroyed from bottom to top.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree group, source;
    std::unique_ptr<InstrumentPage> page;
};
} // namespace instrument_page_test

using namespace instrument_page_test;

TEST_F (InstrumentPageWorld, SelectionFollowsPadsGesturesAndNotes)
{
    // "pad id, shown note, focused gesture, ! when explicit" after each step.
    EXPECT_EQ (focusText(), "-1 10 0")
        << "a new instrument shows its first pad's first note, and that pad's gesture, as selecting it would";
    EXPECT_EQ ((int)page->selectedPadNode().getProperty (TF::widgetId, -1), 7);

    struct Step
    {
        std::function<void (InstrumentPage&)> act;
        const char* expected;
        const char* why;
    };

    // The steps run on one page and build on each other, so their order counts. An explicit
    // gesture is carried to the next pad if that pad has it: Left Edge goes from pad 7 to pad 9,
    // but pad 8 lacks it and falls back to Touch, whose two layers leave nothing chosen.
    const Step steps[] = {
        {[] (InstrumentPage& p) { p.setSelectedPad (7); }, "7 10 0!", "one-layer Touch is focused"},
        {[] (InstrumentPage& p) { p.setSelectedPad (7); }, "7 10 0!", "the same pad changes nothing"},
        {[] (InstrumentPage& p) { p.setSelectedPad (8); }, "8 -1 -", "two layers: no sound, no gesture"},
        {[] (InstrumentPage& p) { p.focusGestureSlot (touch, 5); }, "8 12 0!", "layer 5 is the last layer"},
        {[] (InstrumentPage& p) { p.focusGestureSlot (touch, -1); }, "8 11 0!", "layer -1 is the first"},
        {[] (InstrumentPage& p) { p.setSelectedPad (7); }, "7 10 0!", "Touch carried over"},
        {[] (InstrumentPage& p) { p.focusGestureSlot (leftEdge, 0); }, "7 13 1!", ""},
        {[] (InstrumentPage& p) { p.setSelectedPad (9); }, "9 14 1!", "Left Edge carried to a pad that has one"},
        {[] (InstrumentPage& p) { p.setSelectedPad (8); }, "8 -1 -", "no Left Edge: Touch with two layers"},
        {[] (InstrumentPage& p) { p.setSelectedPad (7); }, "7 10 0!", ""},
        {[] (InstrumentPage& p) { p.showNote (13); }, "7 13 1", "a note outside the gesture clears the focus"},
        {[] (InstrumentPage& p) { p.showNote (12); }, "7 12 -", "a note no gesture of the pad plays"},
        {[] (InstrumentPage& p) { p.setSelectedPad (-1); }, "-1 12 0", "no pad: the one that plays the note shows"},
        {[] (InstrumentPage& p) { p.focusGestureSlot (leftEdge, 0); }, "-1 -1 1!", "no pad: no notes"},
    };

    for (const auto& step : steps)
    {
        step.act (*page);
        EXPECT_EQ (focusText(), step.expected) << step.why;
    }

    // Children follow the state: a sound shows only for an exact note.
    page->setSelectedPad (7);
    EXPECT_TRUE (page->soundsTab.isVisible());
    EXPECT_TRUE (page->padInspector.isVisible());
    page->setSelectedPad (8);
    EXPECT_FALSE (page->soundsTab.isVisible());
    // No pad has the id 123, so there is nothing for the pad inspector to show.
    page->setSelectedPad (123);
    EXPECT_FALSE (page->padInspector.isVisible());
}

TEST_F (InstrumentPageWorld, LinkingTogglesTheKnobsAmountLook)
{
    page->setSelectedPad (7);
    // Counts the controls whose dial is in amount mode. The look is kept as a property of the
    // dial, so it can be read without painting.
    const auto amountKnobs = [this]
    {
        int n = 0;

        for (auto* control : page->soundsTab.editor.paramControls())
            n += (bool)control->knob.dial.getProperties()["klom.amountMode"] ? 1 : 0;

        return n;
    };

    page->toggleLinking (3);
    EXPECT_EQ (page->macroLinking(), 3);
    EXPECT_GT (amountKnobs(), 0);

    // Linking concerns knobs alone: a control of another kind must keep its normal look even while
    // its neighbours change.
    for (auto* control : page->soundsTab.editor.paramControls())
    {
        if (control->getRecord().kind != klom::sampler_params::knob)
        {
            EXPECT_FALSE ((bool)control->knob.dial.getProperties()["klom.amountMode"]) << control->getRecord().key;
        }
    }

    page->toggleLinking (3);
    EXPECT_EQ (page->macroLinking(), 0) << "the lit button again switches it off";
    EXPECT_EQ (amountKnobs(), 0);

    page->toggleLinking (2);
    page->setSelectedPad (8);
    EXPECT_EQ (page->macroLinking(), 0) << "no sound editor shows: linking stops";
    page->setSelectedPad (7);
    page->toggleLinking (2);
    // A component starts out invisible, so it has to be shown first; otherwise hiding it would be
    // no change and would not reach the page.
    page->setVisible (true);
    page->setVisible (false);
    EXPECT_EQ (page->macroLinking(), 0) << "hidden";
}

TEST_F (InstrumentPageWorld, PadNamesAndTheirUndo)
{
    page->setSelectedPad (9); // the third pad
    // Pad 9 is third in the group, and its default title comes from that place, not from its id.
    auto pad = padNode (9);
    EXPECT_EQ (page->padTitle(), "PAD 3");
    EXPECT_EQ (page->padName.getEditText(), "PAD 3");

    struct Case
    {
        const char* typed;
        const char* stored; // "-" for none
        const char* title;
    };

    // Names are trimmed, and one equal to the pad's own default is not stored, nor is an empty
    // one. The comparison is exact: "pad 3" differs in case and "PAD 4" is another pad's default,
    // so both are kept as real names.
    for (const auto& c :
         {Case{"  Kick  ", "Kick", "3 · Kick"}, Case{"PAD 3", "-", "PAD 3"}, Case{"pad 3", "pad 3", "3 · pad 3"},
          Case{"PAD 4", "PAD 4", "3 · PAD 4"}, Case{"Snare", "Snare", "3 · Snare"}, Case{"", "-", "PAD 3"}})
    {
        page->padName.onRename (c.typed);
        EXPECT_EQ (pad.hasProperty (klom::IDs::padName) ? pad[klom::IDs::padName].toString() : juce::String ("-"),
                   juce::String (c.stored))
            << c.typed;
        EXPECT_EQ (page->padTitle(), juce::String::fromUTF8 (c.title));
        EXPECT_EQ (processor->undoManager.getUndoDescription(), "Name pad");
    }

    // The last rename, to an empty name, removed "Snare". A single undo restores just that, which
    // shows that every rename is an undo step of its own. The name field follows without a refresh
    // call.
    processor->undoManager.undo();
    EXPECT_EQ (pad[klom::IDs::padName].toString(), "Snare") << "one step brings the name back";
    EXPECT_EQ (page->padName.getEditText(), "Snare");

    page->setSelectedPad (-1);
    page->padName.onRename ("Ghost");
    EXPECT_EQ (pad[klom::IDs::padName].toString(), "Snare") << "no pad: nothing";
}

TEST_F (InstrumentPageWorld, QuantizeMenuWritesThePad)
{
    page->setSelectedPad (7);
    auto& combo = page->quantizeCombo;
    ASSERT_GE (combo.getNumItems(), 2);
    EXPECT_EQ (combo.getItemText (0), "instrument (" + klom::quant::gridName (processor->surfaceQuantizeGrid()) + ")");
    EXPECT_EQ (combo.getItemId (0), 1);
    EXPECT_EQ (combo.getItemText (1), "Off");
    EXPECT_EQ (combo.indexOfItemId (1000), -1) << "no Force off beside a default";
    EXPECT_EQ (combo.getSelectedId(), 1);

    auto pad = padNode (7);
    // An item's id is its grid plus 2, so grid 16 has the id 18, which the combo shows again after
    // the undo below. Id 1 is the instrument's default and 1000 is kept for "Force off".
    combo.setSelectedId (16 + 2, juce::sendNotificationSync);
    EXPECT_EQ ((int)pad[klom::IDs::quantizeGrid], 16);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Pad quantize");

    combo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (pad.hasProperty (klom::IDs::quantizeGrid)) << "the default removes it";

    // Undoing the choice of the default puts the stored grid of 16 back on the pad.
    processor->undoManager.undo();
    page->refreshQuantizeCombo();
    EXPECT_EQ (combo.getSelectedId(), 18) << "the combo reads the pad again";

    // Written without an undo manager, as this sets the stage and is not an edit under test. The
    // first item's text must now name the instrument's own grid.
    source.setProperty (klom::IDs::quantizeGrid, 12, nullptr);
    page->refreshQuantizeCombo();
    EXPECT_EQ (combo.getItemText (0), "instrument (1/8T)");

    // Filled without a default to fall back on, the combo offers "Force off" with its own id.
    juce::ComboBox plain;
    klom::quant::fillQuantizeCombo (plain, {}, 16);
    EXPECT_EQ (plain.getItemText (1), "Force off");
    EXPECT_EQ (plain.getItemId (1), 1000);
}

TEST_F (InstrumentPageWorld, TitleBandLayoutFromMeasuredWidths)
{
    page->setSelectedPad (7);
    const int c = page->comboNaturalWidth();
    // The combo asks for its natural width but for no less than 110 px.
    const int J = c < 110 ? 110 : c;

    // Wide: folder at the right, combo left of it, the label, then the title.
    page->setSize (420, 900);
    EXPECT_EQ (page->folderButton.getBounds(), juce::Rectangle<int> (420 - 26 - 12, 12, 26, 26));
    // Margins take 24 px, the folder button with its gap 30, and 150 are kept for the title, which
    // leaves the combo at most 216 of the 420 px.
    EXPECT_EQ (page->quantizeCombo.getWidth(), juce::jmin (J, juce::jmax (420 - 24 - 30 - 150, 110)));
    EXPECT_EQ (page->quantizeCombo.getRight(), 420 - 12 - 26 - 4);
    EXPECT_EQ (page->quantizeLabelRect.getRight(), page->quantizeCombo.getX() - 4);
    EXPECT_EQ (page->titleRect.getRight(), page->quantizeLabelRect.getX() - 8);

    // Narrow: the combo keeps its width, centred on what room is left; label and title get none.
    page->setSize (120, 900);
    // This leaves r = 66. The combo keeps its 110 px, 44 too many, and half of that goes to the
    // left: x = 12 - 22 = -10.
    const int r = 120 - 24 - 26 - 4;
    EXPECT_EQ (page->quantizeCombo.getWidth(), 110);
    EXPECT_EQ (page->quantizeCombo.getX(), 12 - (110 - r) / 2);
    EXPECT_EQ (page->quantizeLabelRect.getWidth(), 0);
    EXPECT_EQ (page->titleRect.getWidth(), 0);
}

TEST_F (InstrumentPageWorld, SplitGripWhenTheSoundDoesNotLeaveRoom)
{
    page->setSelectedPad (7);
    // U is what the sound needs at this width plus the 50-px title band, M what the macros would
    // like. Both are measured, so the cases hold whatever the controls' real sizes are.
    const int U = page->soundsTab.heightForWidth (420) + 50;
    const int M = page->macroNaturalHeight();

    struct Case
    {
        int height;
        bool grip;
    };

    // With the 8-px gap, U + 8 + M fits exactly. Up to 6 px too few are taken from the macros
    // without a grip; the seventh brings it up.
    for (const auto& c :
         {Case{U + 8 + M, false}, Case{U + 8 + M - 6, false}, Case{U + 8 + M - 7, true}, Case{300, true}})
    {
        // A value of -1 means that the height is automatic. Left over from a drag, a manual height
        // would override the formula checked below.
        page->manualMacroHeight = -1;
        page->setSize (420, c.height);
        EXPECT_EQ (page->splitGrip.isVisible(), c.grip) << c.height;
        // The macros get what the sound leaves, but at least 46 px and at most their natural
        // height.
        EXPECT_EQ (page->macroHeight, juce::jmin (M, juce::jmax (c.height - U - 8, 46)));
    }

    // Dragging the grip up gives the macros up to their natural height; a double-click is automatic again.
    const int automatic = page->macroHeight;
    page->splitGrip.onDrag (automatic + 40);
    EXPECT_EQ (page->macroHeight, juce::jmin (automatic + 40, M));
    page->splitGrip.onDrag (M + 100);
    EXPECT_EQ (page->macroHeight, M);
    page->splitGrip.onDrag (automatic - 10);
    EXPECT_EQ (page->macroHeight, automatic) << "never below the automatic height";
    page->splitGrip.onDoubleClick();
    EXPECT_EQ (page->manualMacroHeight, -1);
}

TEST_F (InstrumentPageWorld, ViewsAndWhatThePagePaints)
{
    // Paints the page alone, without its children, into a cleared image, so an alpha other than 0
    // means that the page itself drew at that point.
    const auto paintAt = [this] (juce::Point<int> point)
    {
        juce::Image image (juce::Image::ARGB, page->getWidth(), page->getHeight(), true);
        juce::Graphics g (image);
        page->paint (g);
        return image.getPixelAt (point.x, point.y);
    };

    page->view = InstrumentPage::View::pickPad;
    page->setSelectedPad (-1);
    // The view is assigned directly, which lays nothing out, so the layout is asked for by hand.
    page->resized();
    EXPECT_TRUE (page->titleBandRect.isEmpty());
    // The prompt begins below the 218 px of the macro strip with its list hidden, plus the 8-px
    // gap.
    EXPECT_EQ (page->pickPadRect, juce::Rectangle<int> (0, 218 + 8, 420, 74));
    EXPECT_FALSE (page->quantizeCombo.isVisible());
    EXPECT_NE (paintAt (page->pickPadRect.getTopLeft() + juce::Point<int> (12, 20)).getAlpha(), 0);

    page->view = InstrumentPage::View::sound;
    page->setSelectedPad (8);
    EXPECT_TRUE (page->soundArea.whole.isEmpty()) << "nothing focused";
    EXPECT_FALSE (page->folderButton.isVisible());
    // Focusing a gesture the pad lacks is allowed: it opens an empty sound area with a message,
    // which is also where a first sample can be dropped.
    page->focusGestureSlot (3, 0); // a gesture pad 8 does not have
    EXPECT_FALSE (page->soundArea.whole.isEmpty());
    EXPECT_EQ (page->soundArea.message, juce::Rectangle<int> (12, 50, 420 - 24, 56));
    EXPECT_TRUE (page->folderButton.isVisible());

    page->view = InstrumentPage::View::mapping;
    page->resized();
    EXPECT_EQ (page->padsArea.swatch, juce::Rectangle<int> (12, 12, 26, 26));
    EXPECT_EQ (page->padsArea.title, juce::Rectangle<int> (42, 12, 420 - 24 - 30, 26));
    EXPECT_TRUE (page->padScroller.isVisible());
    EXPECT_FALSE (page->soundScroller.isVisible());
    int swatches = 0;
    page->paintPadSwatch = [&swatches] (juce::Graphics&, juce::Rectangle<int> area, int id)
    {
        // The 26-px swatch at (12, 12), shrunk by 3 px on each side.
        EXPECT_EQ (area, juce::Rectangle<int> (15, 15, 20, 20));
        EXPECT_EQ (id, 8);
        ++swatches;
    };
    // Called for its painting alone; the returned pixel is of no interest here.
    paintAt ({0, 0});
    EXPECT_EQ (swatches, 1);
}

TEST_F (InstrumentPageWorld, DropsLandOnTheFocusedGesture)
{
    const auto wav = audioFile ("Clap.wav");
    const auto aif = audioFile ("Rim.aif");
    const auto text = roots.temp.folder.getChildFile ("notes.txt");
    text.replaceWithText ("x");

    page->setSelectedPad (8);
    EXPECT_FALSE (page->isInterestedInFileDrag ({wav.getFullPathName()})) << "no gesture focused";

    page->focusGestureSlot (leftEdge, 0);
    EXPECT_FALSE (page->isInterestedInFileDrag ({roots.temp.folder.getFullPathName()})) << "a folder";
    EXPECT_FALSE (page->isInterestedInFileDrag ({text.getFullPathName()})) << "another extension";
    // One audio file among the dragged ones is enough; the others are left out when the drop is
    // handled.
    EXPECT_TRUE (page->isInterestedInFileDrag ({text.getFullPathName(), wav.getFullPathName()}));

    const auto files = klom::filterAudioFiles ({text.getFullPathName(), aif.getFullPathName(), wav.getFullPathName()});
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0], aif) << "order kept";

    // Drop positions are in the page's coordinates, as is this rectangle. The first drop lands 2
    // px above the page's bottom, below the sound area, and must change nothing.
    const auto inside = page->soundArea.whole.getCentre();
    page->filesDropped ({wav.getFullPathName()}, 2, page->getHeight() - 2);
    EXPECT_FALSE (processor->undoManager.canUndo()) << "outside the sound area";

    page->filesDropped ({wav.getFullPathName()}, inside.x, inside.y);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Drop a sample on Left Edge");
    settle();
    EXPECT_EQ (page->focusedGesture().value_or (-1), leftEdge);
    // Pad 8 had no Left Edge sound before, so a valid node here means that the drop made one and
    // that the page moved to it.
    EXPECT_TRUE (page->soundNodeForNote (page->shownNote).isValid()) << "the new sound shows";
}

TEST_F (InstrumentPageWorld, FolderButtonRoutesAndTheChooserTakesAudioOnly)
{
    juce::File answer;
    int asked = 0;
    // The handler counts the dialogs and reads the answer by reference, so the test can change it
    // between clicks. An empty path plays a cancelled dialog.
    klomui::setFileDialogHandler (
        [&] (const klomui::FileDialogRequest& request, klomui::FileDialogResult done)
        {
            ++asked;
            EXPECT_EQ (request.title, "Choose a sample");
            done (answer.getFullPathName().isEmpty() ? juce::Array<juce::File>() : juce::Array<juce::File>{answer});
        });

    page->setSelectedPad (8);
    // triggerClick() posts the click, so nothing has happened until the message loop runs.
    page->folderButton.triggerClick();
    settle();
    EXPECT_EQ (asked, 0) << "neither a sound nor a focused gesture";

    page->focusGestureSlot (leftEdge, 0);
    answer = roots.temp.folder.getChildFile ("notes.txt");
    answer.replaceWithText ("x");
    page->folderButton.triggerClick();
    settle();
    EXPECT_EQ (asked, 1);
    // The dialog did open and return a file; the refusal comes afterwards, from the check of its
    // extension.
    EXPECT_FALSE (processor->undoManager.canUndo()) << "a text file does nothing";

    answer = audioFile ("Rim.aiff");
    page->folderButton.triggerClick();
    settle();
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Drop a sample on Left Edge");
    EXPECT_TRUE (page->soundNodeForNote (page->shownNote).isValid());

    // With a sound shown the sounds tab's own chooser sets that sound's sample.
    page->setInstrument (source, group, juce::Colours::orange);
    answer = audioFile ("Tom.wav");
    page->folderButton.triggerClick();
    settle();
    EXPECT_EQ (asked, 3);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Set sound sample");
}

TEST_F (InstrumentPageWorld, MacroStripSitsUnderTheSoundWithTheInstrumentsMacros)
{
    // Macros are numbered from 1 but the strip's arrays from 0, so macro 3 is found at index 2
    // below.
    klom::macros::addMacro (source, 3, nullptr).setProperty ("name", "Drive", nullptr);
    page->setSelectedPad (7);
    auto& strip = page->macroStrip;

    EXPECT_EQ (page->macroScroller.getViewedComponent(), &strip);
    EXPECT_EQ (strip.source, source);
    EXPECT_EQ (page->macroScroller.getY(), page->soundArea.whole.getBottom() + 8);
    EXPECT_EQ (page->macroHeight, 218) << "list hidden";
    EXPECT_TRUE (strip.linkButtonsShown) << "a sound editor shows";
    EXPECT_TRUE (strip.linkButtons[2]->isVisible());
    EXPECT_EQ (strip.padAxisMacros, std::vector<int>());

    // The strip's knob follows the instrument's macro after its coalesced refresh.
    klom::macros::findMacro (source, 3).setProperty ("value", 0.25f, nullptr);
    // The strip gathers changes of the tree and applies them later, so its knob still has the old
    // value until the loop has run.
    settle();
    EXPECT_FLOAT_EQ ((float)strip.knobs[2]->dial.getValue(), 0.25f);
    EXPECT_EQ (strip.names[2], "Drive") << "the instrument's own macro names";

    // The shown list: 230 plus the room it takes, 30 for its message alone.
    strip.setListShown (true);
    EXPECT_FALSE (strip.listMessage().isEmpty());
    EXPECT_EQ (page->macroNaturalHeight(), 230 + 30);
    // The limit comes from the page, which knows how much room the sound leaves.
    EXPECT_EQ (strip.listMaxHeight, page->macroListMaxHeight);

    page->setSelectedPad (8);
    EXPECT_FALSE (strip.linkButtonsShown) << "no sound editor: no link buttons";
}

TEST_F (InstrumentPageWorld, LinkingMacroThreeTintsTheSoundKnobs)
{
    page->setSelectedPad (7);
    const int soundId = page->soundNodeForNote (10).getProperty (TF::soundId);
    // A mapping names a sound and one of its parameters, so the sound's id is read from the node
    // on note 10 instead of being assumed.
    klom::macros::mapParameter (source, 3, {soundId, "gainAttack"}, nullptr, 0.5f);
    settle();

    const auto controlOf = [this] (const juce::String& key) -> ParamControl&
    {
        for (auto* control : page->soundsTab.editor.paramControls())
            if (control->getRecord().key == key)
                return *control;

        // A reference can't be empty, so a missing key throws and the failure names it.
        throw std::runtime_error (key.toStdString());
    };
    const auto highlight = [&] (const juce::String& key)
    {
        const auto value = controlOf (key).knob.dial.getProperties()["klom.highlight"];
        // The dial holds no such property while it is not tinted. Widening to 64 bits keeps opaque
        // orange, FFFFA500, positive; read as a negative number it would print with more digits
        // than the expected text.
        return value.isVoid() ? juce::String ("-") : juce::String::toHexString ((juce::int64)value).toUpperCase();
    };
    const auto orange = juce::Colours::orange;
    const auto hex = [] (juce::Colour c) { return juce::String::toHexString ((juce::int64)c.getARGB()).toUpperCase(); };

    EXPECT_EQ (highlight ("gainAttack"), hex (orange.withAlpha ((juce::uint8)0xCC))) << "driven, nothing linked";
    EXPECT_EQ (highlight ("gainDecay"), "-");
    EXPECT_EQ (controlOf ("gainAttack").knob.modulations.size(), 1u);

    page->macroStrip.linkButtons[2]->onClick(); // the strip's link button 3
    EXPECT_EQ (page->macroLinking(), 3);
    EXPECT_TRUE (page->macroStrip.linkButtons[2]->getToggleState());
    EXPECT_TRUE (page->macroStrip.linkingText().startsWith ("LINKING ")) << page->macroStrip.linkingText();
    // While macro 3 is being linked, a parameter it drives has the full colour and one it could
    // drive a fainter one, 0x73. Outside linking, a driven parameter has 0xCC and the others no
    // tint.
    EXPECT_EQ (highlight ("gainAttack"), hex (orange));
    EXPECT_EQ (highlight ("gainDecay"), hex (orange.withAlpha ((juce::uint8)0x73)));
    EXPECT_TRUE ((bool)controlOf ("gainAttack").knob.dial.getProperties()["klom.amountMode"]);
    EXPECT_TRUE ((bool)controlOf ("gainDecay").knob.dial.getProperties()["klom.amountMode"]);
    EXPECT_TRUE (controlOf ("gainAttack").knob.modulations.front().focused);

    page->macroStrip.linkButtons[2]->onClick();
    EXPECT_EQ (page->macroLinking(), 0);
    EXPECT_FALSE (page->macroStrip.linkButtons[2]->getToggleState());
    EXPECT_EQ (highlight ("gainDecay"), "-");
    EXPECT_FALSE ((bool)controlOf ("gainAttack").knob.dial.getProperties()["klom.amountMode"]);

    // The pad plays the mapped sound: macro 3 is highlighted as the pad's (the
    // strip's live poll asks for this while it is on screen).
    page->refreshMacroHighlights();
    EXPECT_EQ (page->macroStrip.padSoundMacros, std::vector<int> ({3}));

    // References read as the macros read them; only the first MACRO of a number counts.
    auto holder = source.getChildWithName ("MACROS");
    // Builds the node by hand, which allows repeated numbers and malformed references. New nodes
    // go at the end, so the order of the calls decides which of two equal numbers comes first.
    const auto addMacro = [&holder] (int n, const juce::String& parameter)
    {
        juce::ValueTree macro ("MACRO", {{"id", n}});

        if (parameter.isNotEmpty())
            macro.appendChild (juce::ValueTree ("MAPPING", {{"parameter", parameter}, {"amount", 0.5}}), nullptr);

        holder.appendChild (macro, nullptr);
    };
    const auto id = juce::String (soundId);
    addMacro (5, "0" + id + "/gainDecay"); // a leading zero still names the sound
    addMacro (6, "x" + id + "/gainDecay"); // not a reference
    addMacro (2, "/gainDecay");            // nor this
    addMacro (7, {});                      // the first macro 7 drives nothing...
    addMacro (7, id + "/gainDecay");       // ...so this one does not count
    addMacro (9, id + "/gainDecay");       // no such macro number
    addMacro (8, "99/gainDecay," + id);    // another sound
    page->refreshMacroHighlights();
    // Macro 3 comes from the mapping made at the start; of those added by hand, just 5 names this
    // pad's sound in a valid way.
    EXPECT_EQ (page->macroStrip.padSoundMacros, std::vector<int> ({3, 5}));
    // Pad 9 plays note 14 alone, a sound that none of the macros drives.
    page->setSelectedPad (9);
    EXPECT_EQ (page->macroStrip.padSoundMacros, std::vector<int>());
}

TEST_F (InstrumentPageWorld, MappingViewShowsThePadInspector)
{
    page->view = InstrumentPage::View::mapping;
    page->setSelectedPad (7);
    // The view was assigned directly; the layout moves the children to their places for it.
    page->relayout();

    EXPECT_EQ (page->padScroller.getViewedComponent(), &page->padInspector);
    EXPECT_TRUE (page->padScroller.isVisible());
    EXPECT_EQ (page->padInspector.pad, padNode (7));
    EXPECT_EQ (page->padInspector.soundSource, source);
    EXPECT_EQ (page->padInspector.colour, (int)juce::Colours::orange.getARGB());
    // The scroller starts under the 50-px title band.
    EXPECT_EQ (page->padScroller.getY(), 50);
    // The inspector gets the full height it asks for at this width, and the scroller shows the
    // part that fits.
    EXPECT_EQ (page->padInspector.getHeight(), page->padInspector.getNaturalSize ({420, -1}).y);
    EXPECT_EQ (page->macroScroller.getY(), page->padsArea.whole.getBottom() + 8);
    EXPECT_FALSE (page->macroStrip.linkButtonsShown);

    // Its "show the macro card" opens the strip's list.
    page->padInspector.onShowMacroCard (2);
    EXPECT_TRUE (page->macroStrip.listShown);
    // With its list open the strip needs at least 230 px, so the page must have made room for it
    // at once.
    EXPECT_GE (page->macroHeight, 230);
}
