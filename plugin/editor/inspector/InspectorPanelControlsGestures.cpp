// The gestures a gesture block dropped on the main page asks a new pad for.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/pad_sections/PadSectionTools.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"

// Each gesture ends in one of three ways: already there and skipped, switched on, or refused. A
// refusal doesn't stop the others, so the pad may end up with part of the list.
void InspectorPanel::addGestureBlock (const juce::String& instrumentId, int widgetId, const std::vector<int>& gestures)
{
    namespace pge = klom::pad_gesture_edit;
    auto pad = padNodeById (widgetId);

    if (!pad.isValid())
        return;

    juce::StringArray refused;
    processor.editPadGestures (instrumentId, "Add gestures to a pad",
                               [&]
                               {
                                   const auto plugin = pluginNode();

                                   for (const auto gesture : gestures)
                                   {
                                       // A gesture the pad already has is no refusal and stays out
                                       // of the message.
                                       if (klom::padGestureNode (pad, gesture).isValid())
                                           continue;

                                       // Capacity is asked anew for each gesture, after the
                                       // earlier ones were added. The || stops at a capacity
                                       // message, so ensureGesture isn't tried for a gesture that
                                       // has no room.
                                       if (klom::gestureCapacityMessage (pad, plugin, gesture).isNotEmpty() ||
                                           !pge::ensureGesture (pad, plugin, gesture, true, {}, &processor.undoManager))
                                           refused.addIfNotAlreadyThere (pge::gestureName (gesture));
                                   }
                               });

    if (!refused.isEmpty() && processor.userMessageHook)
        processor.userMessageHook ("Some of them could not be switched on: " + refused.joinIntoString (", "));
}
