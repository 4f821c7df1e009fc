// The look-ups the inspector's pad sections share. None of them keeps a pointer
// into the session tree: each one reads the live tree again, so a result taken
// before an edit must be looked up again after it.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/WidgetComponent.h"

namespace
{
namespace ids = vq_touchfield::IDs;

// Starts with the node itself, so a group passed in is its own answer. The handle is passed by
// value, so the climb moves only the local copy. An invalid node skips the loop and gives an
// invalid tree.
juce::ValueTree nearestGroup (juce::ValueTree node)
{
    for (; node.isValid(); node = node.getParent())
        if (node.hasType (ids::GROUP))
            return node;

    return {};
}

juce::ValueTree firstKit (const juce::ValueTree& soundSource) { return soundSource.getChildWithName (ids::KIT); }

// Depth first, testing each child before what lies below it. A widget with another id is still
// searched, so nested widgets are found too. The pointer is borrowed from the component tree, null
// when nothing matches.
vq_touchfield::WidgetComponent* findWidget (juce::Component& parent, int widgetId)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* widget = dynamic_cast<vq_touchfield::WidgetComponent*> (child);
            widget != nullptr && widget->widgetId == widgetId)
            return widget;

        if (auto* found = findWidget (*child, widgetId))
            return found;
    }

    return nullptr;
}
} // namespace

juce::ValueTree InspectorPanel::findPadUnder (const juce::ValueTree& tree, int widgetId)
{
    // A pad without the property reads as -1, so a search for -1 would match it.
    if (tree.hasType (ids::PAD) && (int)tree.getProperty (ids::widgetId, -1) == widgetId)
        return tree;

    for (const auto& child : tree)
        if (auto found = findPadUnder (child, widgetId); found.isValid())
            return found;

    return {};
}

// The search covers the nearest group only. The whole plugin node is searched just when the node
// has no group above it, so a pad missing from a valid group is not looked for elsewhere.
juce::ValueTree InspectorPanel::findPadNode (const juce::ValueTree& node, int widgetId) const
{
    auto start = nearestGroup (node);

    if (!start.isValid())
        start = pluginNode();

    return start.isValid() ? findPadUnder (start, widgetId) : juce::ValueTree();
}

std::vector<juce::ValueTree> InspectorPanel::padsOfInstrument (const juce::String& instrumentId) const
{
    // The stacking order, so that pad numbers agree with the pool tree's.
    return klom::padsOf (klom::enclosingGroup (soundSourceById (instrumentId)));
}

std::vector<int> InspectorPanel::padIdsOfInstrument (const juce::String& instrumentId) const
{
    std::vector<int> widgetIds;

    // A pad without an id still adds -1, so the positions here agree with those in
    // padsOfInstrument.
    for (const auto& pad : padsOfInstrument (instrumentId))
        widgetIds.push_back ((int)pad.getProperty (ids::widgetId, -1));

    return widgetIds;
}

// Goes from slot to note to sound: the gesture's notes are indexed by layer, and the kit's first
// sound with that minNote is the answer. With notes {36, 40}, layer 1 finds the sound at note 40.
juce::ValueTree InspectorPanel::soundForSlot (const juce::String& instrumentId, int widgetId, int gesture,
                                              int layer) const
{
    const auto pad = padNodeById (widgetId);

    if (!pad.isValid() || !klom::padGestureNode (pad, gesture).isValid())
        return {};

    const auto notes = klom::pad_gesture_edit::gestureNotes (pad, gesture);

    if (layer < 0 || layer >= (int)notes.size())
        return {};

    for (const auto& sound : firstKit (soundSourceById (instrumentId)))
        if (sound.hasType (ids::SOUND) && (int)sound.getProperty (ids::minNote, 0) == notes[(size_t)layer])
            return sound;

    return {};
}

// For a pad at x 0.2, y 0.4 and width 0.15, the new centre is (0.455, 0.475). 0.075 is half the
// default side, which turns a left or top edge into a centre.
std::optional<juce::Point<float>> InspectorPanel::newPadCentre (int widgetId) const
{
    const auto pad = padNodeById (widgetId);

    if (!pad.isValid())
        return std::nullopt;

    const auto x = (float)(double)pad.getProperty (ids::x, 0.0);
    const auto y = (float)(double)pad.getProperty (ids::y, 0.0);
    const auto width = (float)(double)pad.getProperty (ids::width, 0.15);

    // A default pad (0.15 square) 0.03 to the right, its top level with this pad's.
    return juce::Point<float> (width + x + 0.03f + 0.075f, y + 0.075f);
}

juce::String InspectorPanel::soundLabel (const juce::ValueTree& soundSource, int note)
{
    if (note < 0)
        return {};

    juce::ValueTree match;

    // The loop runs on after a match, so of several sounds on one note the last one counts, while
    // soundForSlot takes the first.
    for (const auto& sound : firstKit (soundSource))
        if (sound.hasType (ids::SOUND) && (int)sound.getProperty (ids::minNote, 0) == note)
            match = sound;

    const auto path = match.getProperty (ids::samplePath).toString();

    // No match leaves an invalid tree, whose path is empty too. A sound without a sample gets no
    // text even if it has a label.
    if (path.isEmpty())
        return {};

    auto text = match.getProperty (klom::SoundIDs::label).toString();

    if (text.isEmpty())
        text = match.getProperty (ids::name).toString();

    if (text.isEmpty())
    {
        // Stored paths may come from Windows: their last part is after a backslash.
        const auto name = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
        // Only the last extension goes: "snare_01.v2.wav" becomes "snare_01.v2", and then "snare
        // 01.v2" below.
        text = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    }

    return text.replaceCharacters ("_-", "  ");
}

vq_touchfield::WidgetComponent* InspectorPanel::padWidget (int widgetId) const
{
    return findWidget (touchField, widgetId);
}

juce::String InspectorPanel::instrumentIdOfPad (int widgetId) const
{
    // Climbs from the pad to its group, then searches down for a sound source. The result is empty
    // when the pad or its group is not found.
    const auto group = nearestGroup (padNodeById (widgetId));
    return group.isValid()
               ? klom::findChildOfTypeRecursively (group, ids::SOUND_SOURCE).getProperty (ids::id).toString()
               : juce::String();
}
