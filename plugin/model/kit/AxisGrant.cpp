/*
 * Switches on the X or Y axis of a pad's TOUCH child, giving it a controller number when it has
 * none, and words the refusal when that cannot work. Both entry points read the numbers in use
 * afresh through collectUsedIds and share hasController and the range 1 to 119.
 * axisCapacityMessage writes nothing and foretells when giveAxis would run out of numbers, so the
 * two conditions have to change together.
 */
#include "plugin/model/kit/AxisGrant.h"

#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace axis_grant
{
    namespace TF = vq_touchfield::IDs;

    constexpr int firstController = 1;
    constexpr int lastController = 119;
    constexpr int gestureNoteCount = 128;

    const juce::Identifier& controllerOf (int axis) { return axis == 0 ? TF::ccx : TF::ccy; }

    int countInRange (const std::set<int>& numbers, int low, int high)
    {
        int count = 0;

        for (const auto n : numbers)
            count += n >= low && n <= high ? 1 : 0;

        return count;
    }

    // Only numeric values count, and only when the cast leaves at least 1: a stored 0.5 becomes 0
    // and text such as "12" is no number here, so giveAxis replaces both.
    bool hasController (const juce::ValueTree& touch, int axis)
    {
        const auto value = touch.getProperty (controllerOf (axis));
        return (value.isInt() || value.isInt64() || value.isDouble()) && (int)value > 0;
    }
} // namespace axis_grant
} // namespace

bool klom::pad_mapping::giveAxis (juce::ValueTree pad, const juce::ValueTree& plugin, int axis,
                                  juce::UndoManager* undoManager)
{
    using namespace axis_grant;

    if (!pad.isValid())
        return false;

    auto touch = pad.getChildWithName (TF::TOUCH);

    if (!touch.isValid())
    {
        if (!pad_gesture_edit::ensureGesture (pad, plugin, pad_gesture_edit::gestures::touch, true, {}, undoManager))
            return false;

        touch = pad.getChildWithName (TF::TOUCH);

        if (!touch.isValid())
            return false;
    }

    const auto& key = controllerOf (axis);

    if (!hasController (touch, axis))
    {
        // Collected after the Touch exists, so any numbers it brought along under the plugin node
        // are counted. With 1, 2 and 4 in use the loop stops at 3.
        const auto used = instrument_placement::collectUsedIds (plugin);
        int free = -1;

        for (int n = firstController; n <= lastController && free < 0; ++n)
            if (used.controllers.count (n) == 0)
                free = n;

        if (free < 0)
            return false;

        touch.setProperty (key, free, undoManager);
    }

    touch.setProperty (axisProperty (key), true, undoManager);
    return true;
}

juce::String klom::pad_mapping::axisCapacityMessage (const juce::ValueTree& pad, const juce::ValueTree& plugin,
                                                     int axis)
{
    using namespace axis_grant;
    const auto touch = pad.getChildWithName (TF::TOUCH);

    if (touch.isValid() && hasController (touch, axis))
        return {};

    const auto used = instrument_placement::collectUsedIds (plugin);

    if (!touch.isValid() && countInRange (used.notes, 0, gestureNoteCount - 1) >= gestureNoteCount)
        return "No gesture note left: all " + juce::String (gestureNoteCount) + " of this plugin's are taken";

    // A set holds each number once and the range starts at 1, so a count of 119 means that no
    // controller is left.
    if (countInRange (used.controllers, firstController, lastController) >= lastController)
        return "No controller left: all " + juce::String (lastController) + " of this plugin's are taken";

    return {};
}
