/*
 * Edits the gesture nodes of one pad and the notes they play. Touch and the edges are direct
 * children of the pad, whereas a shake is a direction node inside an axis node inside Touch, so it
 * depends on Touch and on a controller number stored there. Switching on first collects the ids in
 * use across the plugin tree, then draws new ones from that one set so that nodes made in the same
 * call cannot clash. The layer functions number the notes before adding or removing one, which
 * keeps a layer's number stable when its neighbour goes.
 */
#include "plugin/model/kit/PadGestureEdit.h"

#include "plugin/model/IDs.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <optional>

namespace klom::pad_gesture_edit
{
namespace TF = vq_touchfield::IDs;

namespace
{
    constexpr int firstController = 1;
    constexpr int lastController = 119;
    constexpr int lastGestureNote = 127;
    constexpr int threshold = 4;
    constexpr int velocity = 100;

    // Relies on the four shake constants being consecutive, 5 to 8.
    bool isShake (Gesture gesture) { return gesture >= gestures::shakeLeft && gesture <= gestures::shakeDown; }

    /** The node type of Touch or an edge; any number outside 1..4 is Touch. */
    const juce::Identifier& touchOrEdgeType (Gesture gesture)
    {
        switch (gesture)
        {
        case gestures::leftEdge:
            return TF::LEFT;
        case gestures::rightEdge:
            return TF::RIGHT;
        case gestures::topEdge:
            return TF::TOP;
        case gestures::bottomEdge:
            return TF::BOTTOM;
        default:
            return TF::TOUCH;
        }
    }

    bool isXShake (Gesture gesture) { return gesture == gestures::shakeLeft || gesture == gestures::shakeRight; }

    const juce::Identifier& shakeAxisProperty (Gesture gesture) { return isXShake (gesture) ? TF::ccx : TF::ccy; }

    const juce::Identifier& shakeAxisType (Gesture gesture) { return isXShake (gesture) ? TF::SHAKE_X : TF::SHAKE_Y; }

    const juce::Identifier& shakeDirectionType (Gesture gesture)
    {
        // The direction is relative to the axis: right and up are UP, left and down are DOWN.
        // Shake left is therefore DOWN inside SHAKE_X.
        return gesture == gestures::shakeRight || gesture == gestures::shakeUp ? TF::UP : TF::DOWN;
    }

    /** The lowest number from first up (to last, when given) that the set
        lacks, marked used; nothing when every one is taken. */
    std::optional<int> takeLowest (std::set<int>& used, int first, std::optional<int> last)
    {
        // Without a last number the search goes on until it finds a gap, so callers that pass
        // nullopt may dereference the result. With 1, 2 and 4 used and first 1, it returns 3, and
        // the next call returns 5.
        for (int n = first; !last.has_value() || n <= *last; ++n)
            if (used.count (n) == 0)
            {
                used.insert (n);
                return n;
            }

        return std::nullopt;
    }

    /** The ids of the instance: its gesture notes, controllers and every pipeline id. */
    instrument_placement::UsedIds usedIdsOf (const juce::ValueTree& plugin)
    {
        auto used = instrument_placement::collectUsedIds (plugin);

        for (const auto& child : plugin)
            instrument_placement::collectPipelineIds (child, used.pipelineIds);

        return used;
    }

    void appendNotes (juce::ValueTree node, const std::vector<int>& notes)
    {
        for (const auto note : notes)
            node.appendChild (makeNoteNode (note), nullptr);
    }

    void attachCanonically (juce::ValueTree parent, juce::ValueTree child, juce::UndoManager* undoManager)
    {
        // The child is still detached here, so its reordering needs no undo; the insertion below
        // is the one step the undo manager records.
        vq_touchfield::canonicalise (child, nullptr);
        parent.addChild (child, vq_touchfield::canonicalInsertionIndex (parent, child), undoManager);
    }

    bool switchShakeOn (juce::ValueTree pad, const juce::ValueTree& plugin, Gesture gesture,
                        const std::vector<int>& notes, juce::UndoManager* undoManager)
    {
        // Collected once and shared by the steps below, so a newly made Touch and the direction
        // node get different pipeline ids.
        auto used = usedIdsOf (plugin);
        auto touch = pad.getChildWithName (TF::TOUCH);

        if (!touch.isValid())
        {
            touch = createGestureNode (pad, TF::TOUCH, used, notes, undoManager);

            if (!touch.isValid())
                return false;
        }

        const auto& axisProperty = shakeAxisProperty (gesture);

        // Opposite shakes share one controller and one axis node. With shake left already on,
        // switching on shake right reuses both and adds just the UP node. A stored value of 0 or
        // less counts as no controller.
        if ((int)touch.getProperty (axisProperty, 0) <= 0)
        {
            const auto controller = takeLowest (used.controllers, firstController, lastController);

            if (!controller.has_value())
                return false;

            touch.setProperty (axisProperty, *controller, undoManager);
        }

        auto axis = touch.getChildWithName (shakeAxisType (gesture));

        if (!axis.isValid())
        {
            axis = juce::ValueTree (shakeAxisType (gesture));
            axis.setProperty (TF::threshold, threshold, nullptr);
            // The axis goes in front of the quantizer; without one the index is -1, which makes
            // addChild append.
            const auto before = quantizerIndex (touch);
            touch.addChild (axis, before, undoManager);
        }

        // A direction node gets a pipeline id but no gesture note of its own. No check for an
        // existing direction is made here, because ensureGesture returns early when the gesture is
        // already on.
        juce::ValueTree direction (shakeDirectionType (gesture));
        direction.setProperty (TF::pipelineId, *takeLowest (used.pipelineIds, 0, std::nullopt), nullptr);
        appendNotes (direction, notes);
        attachCanonically (axis, direction, undoManager);
        return true;
    }

    void switchShakeOff (juce::ValueTree pad, Gesture gesture, juce::UndoManager* undoManager)
    {
        auto touch = pad.getChildWithName (TF::TOUCH);
        auto axis = touch.getChildWithName (shakeAxisType (gesture));
        axis.removeChild (axis.getChildWithName (shakeDirectionType (gesture)), undoManager);

        // The opposite direction still needs the axis node and the controller, so both stay.
        if (axis.isValid() && axis.getNumChildren() > 0)
            return;

        touch.removeChild (axis, undoManager);

        const auto& axisProperty = shakeAxisProperty (gesture);

        // The axis node has to be gone before this check, or it would count as a user of the
        // controller itself. Mappings and the axis flag can still keep the controller. Touch stays
        // on even if switching on the shake created it.
        if (!pad_mapping::controllerInUse (touch, axisProperty, true))
            touch.removeProperty (axisProperty, undoManager);
    }
} // namespace

std::vector<int> gestureNotes (const juce::ValueTree& pad, Gesture gesture)
{
    std::vector<int> notes;

    for (const auto& node : gestureLayerNotes (padGestureNode (pad, gesture)))
        notes.push_back ((int)node.getProperty (TF::note, 0));

    return notes;
}

bool ensureGesture (juce::ValueTree pad, const juce::ValueTree& plugin, Gesture gesture, bool on,
                    const std::vector<int>& notes, juce::UndoManager* undoManager)
{
    if (!pad.isValid())
        return true;

    // A gesture already in the wanted state is left alone, so the given notes are ignored when it
    // is already on.
    if (padGestureNode (pad, gesture).isValid() == on)
        return true;

    if (on)
    {
        if (isShake (gesture))
            return switchShakeOn (pad, plugin, gesture, notes, undoManager);

        auto used = usedIdsOf (plugin);
        return createGestureNode (pad, touchOrEdgeType (gesture), used, notes, undoManager).isValid();
    }

    if (isShake (gesture))
        switchShakeOff (pad, gesture, undoManager);
    else
        pad.removeChild (pad.getChildWithName (touchOrEdgeType (gesture)), undoManager);

    return true;
}

juce::ValueTree createGestureNode (juce::ValueTree pad, const juce::Identifier& type,
                                   instrument_placement::UsedIds& usedIds, const std::vector<int>& notes,
                                   juce::UndoManager* undoManager)
{
    // Taken before anything is built, so a failure leaves the pad unchanged. This number
    // identifies the gesture node; the given notes go into its NOTE children.
    const auto gestureNote = takeLowest (usedIds.notes, 0, lastGestureNote);

    if (!gestureNote.has_value())
        return {};

    juce::ValueTree node (type);
    node.setProperty (TF::pipelineId, *takeLowest (usedIds.pipelineIds, 0, std::nullopt), nullptr);
    node.setProperty (TF::note, *gestureNote, nullptr);
    appendNotes (node, notes);
    attachCanonically (pad, node, undoManager);
    return node;
}

void numberLayers (juce::ValueTree gestureNode, juce::UndoManager* undoManager)
{
    int counter = 0;

    for (auto child : gestureNode)
    {
        if (!child.hasType (TF::NOTE))
            continue;

        if (!child.hasProperty (IDs::layer))
            child.setProperty (IDs::layer, counter, undoManager);

        // Notes that already have a layer are counted too, while other child types are not: two
        // unnumbered notes with a quantizer between them get 0 and 1.
        ++counter;
    }
}

juce::ValueTree makeNoteNode (int note)
{
    juce::ValueTree node (TF::NOTE);
    node.setProperty (TF::note, note, nullptr);
    node.setProperty (TF::velocity, velocity, nullptr);
    return node;
}

int quantizerIndex (const juce::ValueTree& node)
{
    for (int i = 0; i < node.getNumChildren(); ++i)
        if (node.getChild (i).hasType (TF::QUANTIZER))
            return i;

    return -1;
}

void addLayerNote (juce::ValueTree pad, Gesture gesture, int note, juce::UndoManager* undoManager)
{
    auto node = padGestureNode (pad, gesture);

    if (!node.isValid() || (int)gestureNotes (pad, gesture).size() >= maxLayers)
        return;

    // Makes implied layers explicit, so that the search for a free number and the comparison below
    // can rely on the property.
    numberLayers (node, undoManager);

    int layer = 0;

    // Finds the first gap, provided the pairs come in ascending layer order. If just layer 1 is
    // left, the new note takes 0; if just layer 0 is left, it takes 1.
    for (const auto& [existing, value] : padLayerNotes (pad, gesture))
        if (existing == layer)
            ++layer;

    // The new note goes before the first NOTE of a higher layer, otherwise right after the last
    // NOTE. With a NOTE of layer 0 followed by a quantizer, layer 1 is inserted at index 1, ahead
    // of the quantizer.
    int insertAt = 0;

    for (int i = 0; i < node.getNumChildren(); ++i)
    {
        const auto child = node.getChild (i);

        if (!child.hasType (TF::NOTE))
            continue;

        if ((int)child.getProperty (IDs::layer) > layer)
        {
            insertAt = i;
            break;
        }

        insertAt = i + 1;
    }

    auto added = makeNoteNode (note);
    added.setProperty (IDs::layer, layer, nullptr);
    node.addChild (added, insertAt, undoManager);
}

void setNoteOfLayer (juce::ValueTree pad, Gesture gesture, int layer, int note, juce::UndoManager* undoManager)
{
    // Here layer is a position in the ordered list, not the stored property: a lone note whose
    // property is 1 is reached as 0.
    const auto layers = gestureLayerNotes (padGestureNode (pad, gesture));

    if (layer < 0 || layer >= (int)layers.size())
        return;

    // A ValueTree is a handle to a shared node, so setting the property on this copy changes the
    // pad's own tree.
    auto target = layers[(size_t)layer];
    target.setProperty (TF::note, note, undoManager);
}

void removeLayerNote (juce::ValueTree pad, Gesture gesture, int layer, juce::UndoManager* undoManager)
{
    auto node = padGestureNode (pad, gesture);

    if (layer < 0 || layer >= (int)gestureLayerNotes (node).size())
        return;

    // Numbering first fixes the survivor's layer. Removing the first of two unnumbered notes
    // leaves the other on layer 1, and addLayerNote can then refill layer 0.
    numberLayers (node, undoManager);
    node.removeChild (gestureLayerNotes (node)[(size_t)layer], undoManager);
}

juce::String gestureName (Gesture gesture)
{
    // The order must follow the gesture constants, since the number is used as the index.
    static const char* const names[] = {"Touch",      "Left Edge",   "Right Edge", "Top Edge",  "Bottom Edge",
                                        "Shake Left", "Shake Right", "Shake Up",   "Shake Down"};

    if (gesture < 0 || gesture >= gestures::count)
        return {};

    return names[gesture];
}
} // namespace klom::pad_gesture_edit
