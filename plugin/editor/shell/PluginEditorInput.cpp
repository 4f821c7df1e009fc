// The editor's keyboard shortcuts and the files dropped on it from the system.

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/editor/shell/SoundSnapshot.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace ids = vq_touchfield::IDs;

bool isInstrumentFileName (const juce::File& file) { return file.getFileName().endsWithIgnoreCase (".instrument.xml"); }

/** A dropped folder is tested as a snapshot, never taken for a sample by its name. */
bool isDroppedAudioFile (const juce::File& file) { return !file.isDirectory() && PluginEditor::isAudioFileName (file); }

/** The axis sends of the pad's touch gesture for one axis (0 X, else Y). */
std::vector<juce::ValueTree> axisSends (const juce::ValueTree& pad, int axis)
{
    std::vector<juce::ValueTree> sends;
    const auto on = axis == 0 ? "ccx" : "ccy";
    const auto touch = klom::padGestureNode (pad, 0);

    for (const auto& action : touch)
        if (action.hasType (ids::ACTION))
            for (const auto& send : action)
                if (klom::pad_mapping::isAxisSend (send) && send[ids::on].toString() == on)
                    sends.push_back (send);

    return sends;
}

/** The one place that names the main layer's inspector member. */
InspectorPanel& inspectorIn (MainLayer& layer) { return layer.inspector; }

// Level 2 is also the level at which the Delete branch of keyPressed considers the pad itself, so
// after a slot or an axis is gone the pad remains the selected thing.
void clearFocus (InspectorPanel& inspector)
{
    inspector.clearFocus();
    inspector.selectionLevel = 2;
}
} // namespace

//==============================================================================
bool PluginEditor::isSnapshotFolder (const juce::File& folder)
{
    return klom::sound_snapshot::isSnapshotFolder (folder);
}

bool PluginEditor::isAudioFileName (const juce::File& file) { return klom::sound_snapshot::isAudioFileName (file); }

void PluginEditor::importSnapshotParameters (const juce::File& folder)
{
    klom::sound_snapshot::importParameters (processor, folder);
}

//==============================================================================
void PluginEditor::focusGained (FocusChangeType cause) { focusKeeper.editorTookKeys (cause); }

void PluginEditor::focusOfChildComponentChanged (FocusChangeType) { focusKeeper.keysMoved(); }

// Each branch returns true only once it has acted, or has told the user why it will not. A
// shortcut that finds nothing to do falls through to the later ones and finally returns false,
// which leaves the key to whoever handles it next.
bool PluginEditor::keyPressed (const juce::KeyPress& key)
{
    auto& inspector = inspectorIn (mainLayer);
    auto& overlay = mainLayer.editOverlay;
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        const auto focusPad = inspector.padNodeById (inspector.focusPadId);

        // Delete on a focused gesture works in stages, one per press: first the sample in the
        // slot, then, when no sample is left and nothing else hangs on the gesture, the slot
        // itself.
        if (inspector.focusKind == 1 && focusPad.isValid() &&
            klom::padGestureNode (focusPad, inspector.focusGesture).isValid())
        {
            const auto gesture = inspector.focusGesture;
            const auto layer = inspector.focusLayer;
            const auto instrumentId = inspector.instrumentIdOfPad (inspector.focusPadId);
            const auto sound = inspector.soundForSlot (instrumentId, inspector.focusPadId, gesture, layer);

            // A slot with a sample loses just that sample and stays focused, so a second press can
            // go on to the slot.
            if (sound.isValid() && sound[ids::samplePath].toString().isNotEmpty())
            {
                inspector.removeCaseSample (instrumentId, inspector.focusPadId, gesture, layer);
                inspector.repaint();
                return true;
            }

            // A gesture that still carries other things is not removed. The key is consumed all
            // the same, otherwise it would fall through to overlay.deleteSelection and delete
            // something else.
            if (const auto words = inspector.padSummaryWords (focusPad, gesture); !words.isEmpty())
            {
                if (processor.userMessageHook)
                    processor.userMessageHook ("TOUCH carries " + words.joinIntoString (", ") +
                                               " - right-click it to remove them with it");
                return true;
            }

            // Counted before the removal, since the slot to be removed is part of the number that
            // decides where the focus goes.
            const auto notes = klom::padLayerNotes (focusPad, gesture).size();
            inspector.removeGestureSlot (instrumentId, inspector.focusPadId, gesture, layer);

            if (notes >= 2)
                inspector.instrumentPage.focusGestureSlot (gesture, juce::jmax (layer, 1) - 1);
            else
                clearFocus (inspector);

            inspector.repaint();
            return true;
        }

        // An axis without sends does not enter here, so no empty edit transaction is made for it.
        if (inspector.focusKind == 2 && focusPad.isValid() && !axisSends (focusPad, inspector.focusAxis).empty())
        {
            const auto axis = inspector.focusAxis;
            // All sends of the axis are removed in one transaction through the processor's undo
            // manager. The lambda captures by reference and collects the sends anew when it runs.
            processor.runEditTransaction ("Remove the pad's axis",
                                          [&]
                                          {
                                              for (auto& send : axisSends (focusPad, axis))
                                                  klom::pad_mapping::removeAxisSend (send, &processor.undoManager);
                                          });
            clearFocus (inspector);
            inspector.repaint();
            return true;
        }

        // Pads and instruments are deleted only when neither a gesture nor an axis has the focus;
        // a focused part that could not be removed must not take its whole pad with it.
        if (inspector.focusKind != 1 && inspector.focusKind != 2)
        {
            if (inspector.selectionLevel == 2 && inspector.padKind == 2 && inspector.padIndex >= 0)
            {
                inspector.deletePad (inspector.padIndex);
                return true;
            }

            if (inspector.selectionLevel == 1 && inspector.selectedInstrument.isNotEmpty())
            {
                inspector.deleteInstrument (inspector.selectedInstrument);
                inspector.selectionLevel = 0;
                return true;
            }
        }

        if (overlay.deleteSelection())
            return true;
    }

    if (code == juce::KeyPress::escapeKey && !mods.isAnyModifierKeyDown())
    {
        // A room over the whole window goes first, the top one: back to the playfield.
        for (int i = overlayLayer.getNumChildComponents(); --i >= 0;)
        {
            const auto* child = overlayLayer.getChildComponent (i);

            if (child == &settingsRoom && settingsRoom.isVisible())
            {
                settingsRoom.close();
                return true;
            }

            if (child == &presetRoom && presetRoom.isVisible())
            {
                // Escape leaves the preset room by reverting, unlike the settings room, which is
                // simply closed.
                presetRoom.revertAndClose();
                return true;
            }
        }

        if (mainLayer.devicesOpen)
        {
            mainLayer.setDevicesOpen (false);
            return true;
        }

        if (mainLayer.roomsOpen)
        {
            mainLayer.setRoomsOpen (false);
            return true;
        }
    }

    // Upper-casing the key code lets one comparison match the letter whichever case the code
    // arrives in.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)code);

    if (mods.isCommandDown() && letter == 'D')
    {
        // The overlay's own selection has the first chance. Only if it duplicates nothing, and an
        // instrument is selected there, is the whole instrument copied.
        if (overlay.duplicateSelection())
            return true;

        if (overlay.selectionKind == EditOverlay::SelectionKind::Instrument && overlay.instrumentId.isNotEmpty())
        {
            inspector.duplicateInstrument (overlay.instrumentId);
            return true;
        }
    }

    const auto isArrow = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey ||
                         code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;

    // Shift is let through because it is handed to nudgeSelection as an argument; Alt and Command
    // leave the arrows to others.
    if (isArrow && !mods.isAltDown() && !mods.isCommandDown())
    {
        // Each comparison counts as 0 or 1, so right gives dx 1 and left gives -1. Down is
        // positive, as in screen coordinates.
        const auto dx = (code == juce::KeyPress::rightKey) - (code == juce::KeyPress::leftKey);
        const auto dy = (code == juce::KeyPress::downKey) - (code == juce::KeyPress::upKey);

        if (overlay.nudgeSelection (dx, dy, mods.isShiftDown()))
            return true;
    }

    if (letter == 'G' && !mods.isCommandDown() && overlay.snapSelectionToGrid())
        return true;

    return false;
}

//==============================================================================
bool PluginEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable path is enough to accept the whole drag; filesDropped sorts the paths again and
    // passes over those that fit no kind.
    for (const auto& path : files)
    {
        const juce::File file (path);

        if (isSnapshotFolder (file) || isInstrumentFileName (file) || isDroppedAudioFile (file))
            return true;
    }

    return false;
}

void PluginEditor::fileDragEnter (const juce::StringArray& files, int x, int y) { fileDragMove (files, x, y); }

// Only audio files are counted, so dragging a snapshot folder or an instrument file reports 0 to
// the overlay. The count is also 0 while the pointer is outside it.
void PluginEditor::fileDragMove (const juce::StringArray& files, int x, int y)
{
    int count = 0;

    for (const auto& path : files)
        if (isDroppedAudioFile (juce::File (path)))
            ++count;

    auto& overlay = mainLayer.editOverlay;
    const auto point = overlay.getLocalPoint (this, juce::Point<float> ((float)x, (float)y));
    // The right and bottom edges are exclusive: in an overlay 800 wide, x 799.5 is inside and x
    // 800 is outside.
    const auto inside =
        point.x >= 0.0f && point.y >= 0.0f && point.x < overlay.getWidth() && point.y < overlay.getHeight();
    overlay.setFileDragState (inside ? count : 0, point);
}

void PluginEditor::fileDragExit (const juce::StringArray&) { mainLayer.editOverlay.setFileDragState (0, {}); }

void PluginEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    auto& overlay = mainLayer.editOverlay;
    overlay.setFileDragState (0, {});

    auto& field = mainLayer.touchField;
    // The drop point goes from editor coordinates to the touch field's and from there to map
    // coordinates, which both the instruments and the samples are placed by.
    const auto mapPoint = field.viewToMap (field.getLocalPoint (this, juce::Point<float> ((float)x, (float)y)));
    juce::StringArray audio;

    for (const auto& path : files)
    {
        const juce::File file (path);

        // The snapshot test comes before the audio test, and instruments and snapshots are handled
        // at once, in the order of the list. Audio paths are gathered instead, so the overlay
        // receives them together in a single call.
        if (isInstrumentFileName (file))
            processor.addInstrumentFromFile (file, {mapPoint.x, mapPoint.y}, 1.0f, 0.0f, false);
        else if (isSnapshotFolder (file))
            importSnapshotParameters (file);
        else if (isDroppedAudioFile (file))
            audio.add (path);
    }

    if (!audio.isEmpty())
        overlay.dropSampleFiles (audio, mapPoint);
}
