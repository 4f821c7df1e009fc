/*
 * Flattens a session map into a plain list of pad outlines. makeContent walks the touch fields and
 * their plug-ins, collectPads descends through groups and gathers visible pads with their sort
 * keys, and one sort fixes the stacking before the drawn properties are copied into new trees. The
 * map is only read, and the result shares no node with it.
 */
#include "vq_touchfield/preview/RoomPreviewContent.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/TouchFieldConstants.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace vq_touchfield::room_preview
{
namespace
{
    struct FoundPad
    {
        int pluginId = 0;
        int groupZOrder = 0;
        int zOrder = 0;
        int widgetId = 0;
        juce::ValueTree pad;
    };

    int intOf (const juce::ValueTree& element, const juce::Identifier& property)
    {
        return (int)element.getProperty (property, 0);
    }

    void collectPads (const juce::ValueTree& element, int pluginId, int groupZOrder, std::vector<FoundPad>& found)
    {
        for (const auto& child : element)
        {
            if (child.hasType (IDs::PAD))
            {
                // A pad without the property counts as visible; it takes an explicit false to
                // leave it out.
                if (child.hasProperty (IDs::visible) && !(bool)child.getProperty (IDs::visible))
                    continue;

                found.push_back (
                    {pluginId, groupZOrder, intOf (child, IDs::zOrder), intOf (child, IDs::widgetId), child});
            }
            else if (child.hasType (IDs::GROUP))
            {
                // A nested group stacks by its own z-order, not a sum.
                collectPads (child, pluginId, intOf (child, IDs::zOrder), found);
            }
        }
    }
} // namespace

juce::ValueTree makeContent (const juce::ValueTree& sessionMap)
{
    std::vector<FoundPad> found;

    for (const auto& touchField : sessionMap)
        if (touchField.hasType (IDs::TOUCHFIELD))
            for (const auto& plugin : touchField)
                if (plugin.hasType (IDs::PLUGIN))
                    collectPads (plugin, intOf (plugin, IDs::pluginId), 0, found);

    // Keys compare left to right: a pad with z-order 9 in a group at 1 comes before a pad with
    // z-order 0 in a group at 2. Pads equal in all four keys keep their map order, so the same map
    // gives the same content.
    std::stable_sort (found.begin(), found.end(),
                      [] (const FoundPad& a, const FoundPad& b)
                      {
                          return std::tie (a.pluginId, a.groupZOrder, a.zOrder, a.widgetId) <
                                 std::tie (b.pluginId, b.groupZOrder, b.zOrder, b.widgetId);
                      });

    juce::ValueTree content (IDs::PADS);

    for (const auto& entry : found)
    {
        juce::ValueTree pad (IDs::PAD);

        // A property the source lacks stays absent instead of getting a default here.
        for (const auto& property : drawnProperties)
            if (entry.pad.hasProperty (property))
                pad.setProperty (property, entry.pad.getProperty (property), nullptr);

        content.appendChild (pad, nullptr);
    }

    return content;
}
} // namespace vq_touchfield::room_preview
