// Emptying gesture slots: the layer, the whole gesture, or only the sample of
// the layer's sound, each as one named undo step.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"

namespace
{
namespace clearing
{
    /** The number of layers of the pad's gesture; 0 for a missing pad or a gesture that is off. */
    int layerCount (const juce::ValueTree& pad, int gesture)
    {
        if (!pad.isValid() || !klom::padGestureNode (pad, gesture).isValid())
            return 0;

        return (int)klom::pad_gesture_edit::gestureNotes (pad, gesture).size();
    }
} // namespace clearing
} // namespace

void InspectorPanel::vacateSlot (const juce::String& instrumentId, int padId, int gesture, int layer)
{
    // Takes away as little as the slot allows. One of several layers is removed by itself; the
    // only layer of another gesture switches that gesture off; the only layer of a Touch loses
    // just its sample, so the pad keeps its Touch.
    if (clearing::layerCount (padNodeById (padId), gesture) >= 2)
        removeGestureSound (instrumentId, padId, gesture, layer);
    else if (gesture != klom::pad_gesture_edit::gestures::touch)
        clearGesture (instrumentId, padId, gesture);
    else
        removeCaseSample (instrumentId, padId, gesture, layer);
}

void InspectorPanel::removeGestureSound (const juce::String& instrumentId, int padId, int gesture, int layer)
{
    const auto pad = padNodeById (padId);

    if (!pad.isValid())
        return;

    // The removal runs inside editPadGestures, which gets the instrument's id and a step name that
    // includes the gesture's.
    processor.editPadGestures (
        instrumentId, "Remove a sound from " + klom::pad_gesture_edit::gestureName (gesture),
        [&] { klom::pad_gesture_edit::removeLayerNote (pad, gesture, layer, &processor.undoManager); });
}

void InspectorPanel::clearGesture (const juce::String& instrumentId, int padId, int gesture)
{
    const auto pad = padNodeById (padId);
    processor.editPadGestures (instrumentId, "Clear " + klom::pad_gesture_edit::gestureName (gesture),
                               [&]
                               {
                                   // The false asks for the gesture to be off, and the empty list
                                   // gives it no notes.
                                   klom::pad_gesture_edit::ensureGesture (pad, processor.ownPluginNode(), gesture,
                                                                          false, {}, &processor.undoManager);
                               });
}

void InspectorPanel::removeCaseSample (const juce::String& instrumentId, int padId, int gesture, int layer)
{
    // vacateSlot comes here only with fewer than two layers, but a direct call may have more. The
    // layer is then removed whole, so that no empty one stays among the others.
    if (clearing::layerCount (padNodeById (padId), gesture) >= 2)
    {
        removeGestureSound (instrumentId, padId, gesture, layer);
        return;
    }

    auto sound = soundForSlot (instrumentId, padId, gesture, layer);

    if (!sound.isValid())
        return;

    processor.runEditTransaction ("Remove sample",
                                  [&]
                                  {
                                      // Only the sample's path and name go. The sound stays in the
                                      // kit with its note, so the slot still plays it and can take
                                      // another sample. Any other slot that plays this same sound
                                      // loses the sample too.
                                      sound.removeProperty (klom::SoundIDs::samplePath, &processor.undoManager);
                                      sound.removeProperty (klom::SoundIDs::name, &processor.undoManager);
                                  });
}
