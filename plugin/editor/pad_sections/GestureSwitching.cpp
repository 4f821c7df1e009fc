// The "+" column that ends an open pad's gesture columns, and what stands
// behind it: switching gestures on (several at once for the create zone),
// the gesture-slot chooser for dropped samples, and the second layer that a
// gesture with one sampled layer offers in its insert gap.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/drag/RegularFiles.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/slots/SlotChooserPanel.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace pge = klom::pad_gesture_edit;

/** The mouse on screen, in whole pixels: where choosers open. */
juce::Point<int> chooserPosition()
{
    return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
}

// Both texts end up in addGestureBlock's message, alone or after "Some of them could not be
// switched on: ", so they have to read well as the tail of that sentence.
const char* const gestureHasTwoLayersText = "it already plays two sounds, which is the most a gesture layers";
const char* const gestureKitFullText = "that instrument's kit is full";
} // namespace

//==============================================================================
BlockNode InspectorPanel::addGestureLeaf (const juce::String& id, juce::Colour, const juce::ValueTree& pad,
                                          int padNumber)
{
    BlockNode column;
    column.width = 21;
    column.dashed = true;
    column.caption = " ";
    // The tint comes from the instrument's own node; the colour handed in as a parameter is
    // unnamed and plays no part.
    column.colour = liftLightness (juce::Colour (klom::instrumentColour (soundSourceById (id))));
    column.tooltip =
        "Pad " + juce::String (padNumber) + ": drop samples here to choose their gesture, or click to add a gesture";
    column.paint = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (6));
        g.setFont (klomui::font (0, false));
        g.drawText ("+", area, juce::Justification::centred, false);
    };
    // The handlers of this column hold a bare this, so the panel has to outlive the column. The
    // pad tree is a shared reference, which is why its widget id is read at the click and not when
    // the column is built.
    column.onClick = [this, id, pad]
    {
        const int padId = pad.getProperty (TF::widgetId, -1);
        // The chooser gets a callback instead of a result, because the choice arrives later, when
        // this click has long returned.
        klom::gesture_samples::openSlotChooser (processor, getLookAndFeel(), chooserPosition(), id, padId,
                                                switchGestureOn (id, padId), nullptr, 1);
    };
    column.acceptsDrop = [] (const juce::var& description)
    { return klom::pad_sections::firstSampleIsAudio (description) || klom::drag::isGestureSlot (description); };
    column.onDrop = [this, id, pad] (const juce::var& description)
    {
        const int padId = pad.getProperty (TF::widgetId, -1);

        // Slots are sorted out first and return early: they carry the place they come from
        // (instrument, pad, gesture, sound index), while samples carry only paths. A missing pad
        // id becomes -1, a missing gesture or sound index 0.
        if (klom::drag::isGestureSlot (description))
        {
            chooseCaseSlot (description.getProperty ("soundSourceId", {}).toString(),
                            (int)description.getProperty ("padId", -1), (int)description.getProperty ("gesture", 0),
                            (int)description.getProperty ("soundIndex", 0), id, padId);
            return;
        }

        // A description that yields no paths ends here, so the chooser is not opened with an empty
        // list.
        if (const auto files = klom::drag::sampleFilePaths (description); !files.isEmpty())
            chooseSampleSlot (id, padId, files);
    };
    column.onFilesDropped = [this, id, pad] (const juce::StringArray& paths)
    {
        // Files that are not audio are filtered out of a mixed drop; if nothing remains, the drop
        // does nothing.
        if (const auto files = klom::filterAudioFiles (paths); !files.isEmpty())
            chooseSampleSlot (id, (int)pad.getProperty (TF::widgetId, -1), files);
    };
    return column;
}

// Builds the callback for the slot chooser. It keeps ids and a SafePointer instead of a pad tree
// and a bare this, since the panel may be gone, or the pad replaced, by the time a gesture is
// picked. The callback's second number is ignored.
std::function<void (int, int)> InspectorPanel::switchGestureOn (const juce::String& instrumentId, int padId)
{
    return [panel = juce::Component::SafePointer<InspectorPanel> (this), instrumentId, padId] (int gesture, int)
    {
        if (panel == nullptr)
            return;

        const auto pad = panel->findPadNode (panel->soundSourceById (instrumentId), padId);

        // The test for an existing node matters: addGestureBlock reads a gesture that is already
        // on as a request for a second layer, so without it picking such a gesture would add an
        // empty sound to it.
        if (pad.isValid() && !klom::padGestureNode (pad, gesture).isValid())
            panel->addGestureBlock (instrumentId, pad, {gesture});

        panel->showNewPad (padId, instrumentId, gesture);
    };
}

// Handles each listed gesture in one of two ways: one the pad lacks is created, one it has is
// filled up to two layers with new empty sounds. A gesture that fails does not stop the ones after
// it. An invalid pad or an empty list returns before any edit is opened.
void InspectorPanel::addGestureBlock (const juce::String& instrumentId, juce::ValueTree pad,
                                      const std::vector<int>& gestures)
{
    if (!pad.isValid() || gestures.empty())
        return;

    const auto plugin = processor.ownPluginNode();
    auto* undo = &processor.undoManager;
    juce::String failure;
    int done = 0;
    // Only the first reason is kept, so a long list of gestures still produces a single message.
    const auto fail = [&failure] (const juce::String& text)
    {
        if (failure.isEmpty())
            failure = text;
    };

    // All gestures go through one edit. The lambda captures by reference, and failure and done are
    // read after the call, so this relies on editPadGestures running it before it returns.
    processor.editPadGestures (
        instrumentId, "Add gestures to a pad",
        [&]
        {
            for (const auto gesture : gestures)
            {
                if (!klom::padGestureNode (pad, gesture).isValid())
                {
                    // Capacity is asked before anything is created, so a refused gesture leaves
                    // the pad as it was and brings its own reason.
                    if (const auto reason = klom::gestureCapacityMessage (pad, plugin, gesture); reason.isNotEmpty())
                        fail (reason);
                    else if (pge::ensureGesture (pad, plugin, gesture, true, {}, undo))
                        ++done;

                    continue;
                }

                // Taken before any note is added; the loop and the check after it both measure
                // growth against this starting count.
                const auto layers = (int)pge::gestureNotes (pad, gesture).size();

                if (layers >= pge::maxLayers)
                {
                    fail (gestureHasTwoLayersText);
                    continue;
                }

                // Each new layer plays a new empty sound: one for a single layer, two for none.
                auto kit = soundSourceById (instrumentId).getChildWithName (TF::KIT);
                bool full = false;

                // Runs until the gesture has more than max(layers, 1) notes. Starting from one
                // note, the first pass makes two and 2 <= 1 ends it; starting from none, the count
                // goes 0, 1, 2 in two passes. The limit on tries keeps the loop finite even if a
                // note does not get added.
                for (int tries = 0;
                     tries < pge::maxLayers && (int)pge::gestureNotes (pad, gesture).size() <= juce::jmax (layers, 1);
                     ++tries)
                {
                    // A missing kit and a kit that takes no more sounds both give an invalid tree
                    // here, and so lead to the same message.
                    const auto sound = kit.isValid() ? klom::kit_edit::addSound (kit, undo) : juce::ValueTree();

                    if (!sound.isValid())
                    {
                        full = true;
                        break;
                    }

                    // The note is tied to its sound through the sound's lowest note, so the sound
                    // has to exist first.
                    pge::addLayerNote (pad, gesture, (int)sound.getProperty (TF::minNote, 0), undo);
                }

                // Counts the notes again instead of trusting the loop: the gesture is a success
                // only if it really ended with more than max(layers, 1) notes.
                if (full || (int)pge::gestureNotes (pad, gesture).size() <= juce::jmax (layers, 1))
                    fail (gestureKitFullText);
                else
                    ++done;
            }
        });

    // Reported once the edit is over. With three gestures asked for and two done, the reason
    // follows the "Some of them" prefix; with none done it stands alone. Without a hook nothing is
    // shown.
    if (failure.isNotEmpty() && processor.userMessageHook)
        processor.userMessageHook (done == 0 ? failure : "Some of them could not be switched on: " + failure);
}

//==============================================================================
void InspectorPanel::chooseSampleSlot (const juce::String& instrumentId, int padId,
                                       const juce::Array<juce::File>& files)
{
    // Has to be read before holdLock, which would otherwise make the lock look as if it had been
    // held all along. True means this call took the lock and must give it back; a lock somebody
    // already held stays held. Without an isLockHeld hook it is false.
    const bool releaseAfter = isLockHeld && !isLockHeld();

    if (holdLock)
        holdLock();

    juce::Component::SafePointer<InspectorPanel> panel (this);
    klom::gesture_samples::chooseSlot (
        processor, getLookAndFeel(), chooserPosition(), instrumentId, padId, files,
        [panel, instrumentId, padId] (int layer, int gesture)
        {
            // A negative layer means no slot was filled, so the view stays where it is.
            if (panel != nullptr && layer >= 0)
                panel->showNewPad (padId, instrumentId, gesture);
        },
        [panel, releaseAfter]
        {
            // The second callback gives the lock back, and only if this call took it. The hook is
            // tested again because it is read from the panel at that later moment.
            if (releaseAfter && panel != nullptr && panel->releaseLock)
                panel->releaseLock();
        });
}

//==============================================================================
void InspectorPanel::offerSecondLayer (BlockNode& column, const juce::String& instrumentId, const juce::ValueTree& pad,
                                       int gesture)
{
    // Read once here and captured, so the accept test and the drop work with the same pad id.
    const int padId = pad.getProperty (TF::widgetId, -1);

    column.acceptsLayerDrop = [padId, gesture] (const juce::var& description)
    {
        if (klom::pad_sections::firstSampleIsAudio (description))
            return true;

        if (!klom::drag::isGestureSlot (description))
            return false;

        // A slot of this very gesture would only come back to where it is.
        return (int)description.getProperty ("padId", -1) != padId ||
               (int)description.getProperty ("gesture", -1) != gesture;
    };
    column.onLayerDrop = [this, instrumentId, pad, padId, gesture] (const juce::var& description)
    {
        // A sample file that exists on disk becomes the new layer; otherwise the description is
        // treated as a slot to move.
        if (const auto file = klom::drag::firstSampleFile (description); file != juce::File() && file.existsAsFile())
        {
            addSecondLayer (instrumentId, pad, gesture, file);
            return;
        }

        // The target layer is 1, the second one, as layers count from 0. The Alt key is read at
        // the moment of the drop, not when the drag began.
        moveGestureSlot (description.getProperty ("soundSourceId", {}).toString(),
                         (int)description.getProperty ("padId", -1), (int)description.getProperty ("gesture", 0),
                         (int)description.getProperty ("soundIndex", 0), instrumentId, padId, gesture, 1,
                         klom::input::current().modifiers().isAltDown());
    };
    column.onLayerFilesDropped = [this, instrumentId, pad, gesture] (const juce::StringArray& paths)
    {
        // One layer is free, so only the first audio file of the drop is used.
        if (const auto files = klom::filterAudioFiles (paths); !files.isEmpty())
            addSecondLayer (instrumentId, pad, gesture, files.getFirst());
    };
}

void InspectorPanel::addSecondLayer (const juce::String& instrumentId, const juce::ValueTree& pad, int gesture,
                                     const juce::File& file)
{
    const int padId = pad.getProperty (TF::widgetId, -1);

    // A negative result means no layer was added, so the focus must not jump to a slot that is not
    // there.
    if (klom::gesture_samples::addLayer (processor, soundSourceById (instrumentId), pad, gesture, file) < 0)
        return;

    focusSlotLater (instrumentId, padId, gesture, 1);
}

// Moves the view to a slot after the current event has been handled, because callAsync queues the
// work on the message thread. The caller's drop handler has therefore returned before the
// selection changes, and the SafePointer covers a panel deleted in between.
void InspectorPanel::focusSlotLater (const juce::String& instrumentId, int padId, int gesture, int layer, bool rebuild)
{
    juce::MessageManager::callAsync (
        [panel = juce::Component::SafePointer<InspectorPanel> (this), instrumentId, padId, gesture, layer, rebuild]
        {
            if (panel == nullptr)
                return;

            panel->openInstrumentId = instrumentId;
            panel->openPad = -1;

            // A negative pad id leaves the selection alone. Selecting comes before
            // focusGestureSlot, which is given only a gesture and a layer and no pad.
            if (padId >= 0)
                panel->editOverlay.selectPad (padId, instrumentId);

            panel->instrumentPage.focusGestureSlot (gesture, layer);

            if (rebuild)
            {
                // The signature is emptied first so that the rebuild finds no earlier one to
                // match.
                panel->poolSignature.clear();
                panel->rebuildGlobalPool();
            }
        });
}
