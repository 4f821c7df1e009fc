/*
 * Walks the tree of a session map without changing it and turns each rule it breaks into a line of
 * text. findMapValidityProblems goes through the PLUGIN elements under TOUCHFIELD, gives each a
 * label and an empty PluginIdScope, and hands both to collectIdProblems, which descends
 * recursively and remembers the ids met so far. For elements with a `pluginId` a second pass
 * gathers the declared sound source ids, then compares the SEND destinations with them. Property
 * values are read through peerValueText and peerValueInt, because peers may send doubles that a
 * plain conversion cannot take.
 */
#include "vq_touchfield/map/MapValidity.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/map/NodeAddress.h"
#include "vq_touchfield/map/PeerValues.h"

#include <functional>

namespace vq_touchfield
{
namespace
{
    // The ids seen so far inside one plug-in element: ids only need to be
    // unique within their plug-in element.
    struct PluginIdScope
    {
        juce::String label;
        // Widgets, pipelines and groups are counted apart, so widget 4, pipeline 4 and group 4 can
        // stand in one plug-in element without a problem.
        juce::Array<int> widgetIds;
        juce::Array<int> pipelineIds;
        juce::Array<int> groupIds;
    };

    const juce::String quote{"\""};

    juce::String describeElement (const juce::ValueTree& tree)
    {
        if (!tree.isValid())
            return "<>";

        auto text = "<" + tree.getType().toString();

        // Only properties the element really has are printed, in this fixed order, so a missing id
        // shows up as absent instead of as an empty or zero value.
        for (const auto& property : {IDs::widgetId, IDs::pipelineId, IDs::groupId, IDs::note, IDs::x, IDs::y})
            if (tree.hasProperty (property))
                text << " " << property.toString() << "=" << quote << peerValueText (tree[property]) << quote;

        return text + ">";
    }

    // Visits the tree depth first, testing a child before its descendants. `path` describes the
    // nearest enclosing widget or group, or is the plug-in label at the top; `scope` is one object
    // for the whole plug-in element, so a repeat is found however far apart the two elements are.
    void collectIdProblems (const juce::ValueTree& tree, const juce::String& path, PluginIdScope& scope,
                            juce::StringArray& problems)
    {
        const auto& label = scope.label;

        for (const auto& child : tree)
        {
            const auto type = child.getType();
            const auto description = describeElement (child);
            // Pipeline elements and other types leave the path as it is, so a pipeline nested in a
            // pad is still reported as being in that pad.
            auto childPath = path;

            if (isWidgetType (type))
            {
                childPath = description;

                // Absence has to be tested before the value: a missing property would read as 0
                // and be taken for a real id 0. Of three widgets with id 5 the first is recorded
                // and the other two are reported.
                if (!child.hasProperty (IDs::widgetId))
                {
                    problems.add (label + ": " + description + " in " + path +
                                  " has no widgetId, so loadGroup skips it -- no widget, no pipeline, and it never "
                                  "plays");
                }
                else if (const int w = peerValueInt (child[IDs::widgetId]); scope.widgetIds.contains (w))
                {
                    problems.add (label + ": duplicate widgetId " + juce::String (w) + " on " + description + " in " +
                                  path + " -- `widgets` is a map, so only the first one is built");
                }
                else
                {
                    scope.widgetIds.add (w);
                }
            }
            else if (type == IDs::GROUP)
            {
                childPath = description;

                // The reserved id is tested before repeats and is not recorded, so two groups
                // using it give two texts about the reserved id and none about a duplicate. The
                // text below spells out -1 itself and has to follow any change of pluginGroupId.
                if (!child.hasProperty (IDs::groupId))
                {
                    problems.add (label + ": " + description + " in " + path +
                                  " has no groupId, so loadGroup never descends into it -- every pad inside is lost "
                                  "too");
                }
                else if (const int g = peerValueInt (child[IDs::groupId]); g == pluginGroupId)
                {
                    problems.add (label + ": " + description + " in " + path +
                                  " uses groupId -1, which is reserved for the PLUGIN's own top-level merge node");
                }
                else if (scope.groupIds.contains (g))
                {
                    problems.add (label + ": duplicate groupId " + juce::String (g) + " on " + description + " in " +
                                  path +
                                  " -- `groupNodes` is a map, so only the first merge node is kept and a `group:" +
                                  juce::String (g) + "` destination reaches just that one");
                }
                else
                {
                    scope.groupIds.add (g);
                }
            }
            else if (isPipelineElementType (type))
            {
                // Ids are compared after conversion to int, so the doubles 7.0 and 7.9 both count
                // as pipeline 7.
                if (!child.hasProperty (IDs::pipelineId))
                {
                    problems.add (label + ": " + description + " in " + path +
                                  " has no pipelineId, so it is never built and nothing can address its nodes");
                }
                else if (const int p = peerValueInt (child[IDs::pipelineId]); scope.pipelineIds.contains (p))
                {
                    problems.add (label + ": duplicate pipelineId " + juce::String (p) + " on " + description + " in " +
                                  path +
                                  " -- pad, group and step pipelines share one namespace, and addPipeline keeps the "
                                  "first");
                }
                else
                {
                    scope.pipelineIds.add (p);
                }
            }

            // Descends even when the child itself was reported, so problems inside a group without
            // a groupId are listed along with that of the group.
            collectIdProblems (child, childPath, scope, problems);
        }
    }

    // Both walks below take a node's own children first and then descend, so
    // that results come in the same order as the loading meets them.
    void collectDeclaredSoundSourceIds (const juce::ValueTree& tree, juce::StringArray& ids)
    {
        // Ids are collected as text, so a number 7 and the text "7" declare the same sound source.
        // The comparison is case-sensitive.
        for (const auto& child : tree)
            if (child.getType() == IDs::SOUND_SOURCE && child.hasProperty (IDs::id))
                ids.addIfNotAlreadyThere (peerValueText (child[IDs::id]));

        for (const auto& child : tree)
            collectDeclaredSoundSourceIds (child, ids);
    }

    void forEachSendDestination (const juce::ValueTree& tree, const std::function<void (const juce::String&)>& visit)
    {
        for (const auto& child : tree)
            if (child.getType() == IDs::SEND && child.hasProperty (IDs::destination))
                visit (peerValueText (child[IDs::destination]));

        for (const auto& child : tree)
            forEachSendDestination (child, visit);
    }

    // Expects an element that has a `pluginId`; without one the own id would read as 0. Returns
    // the destination texts as written, each once: in plug-in 2, "sound-source:kick" and
    // "plugin:2:sound-source:kick" are two entries although they name the same source.
    juce::StringArray undeclaredSoundSourceDestinationsIn (const juce::ValueTree& plugin)
    {
        const int ownPluginId = peerValueInt (plugin[IDs::pluginId]);

        // The declarations are gathered completely before any destination is looked at, so a SEND
        // may stand ahead of the SOUND_SOURCE it names.
        juce::StringArray declared;
        collectDeclaredSoundSourceIds (plugin, declared);

        juce::StringArray undeclared;

        forEachSendDestination (plugin,
                                [&] (const juce::String& destination)
                                {
                                    const auto address = NodeAddress::fromString (destination);

                                    if (!address.has_value())
                                        return;

                                    // Gives null when the address holds one of the other three
                                    // types, which are not checked here.
                                    const auto* soundSource = std::get_if<SoundSourceAddress> (&*address);

                                    // Another plug-in element's sound sources are checked where they are declared.
                                    if (soundSource == nullptr ||
                                        (soundSource->plugin != -1 && soundSource->plugin != ownPluginId))
                                        return;

                                    if (!declared.contains (soundSource->id))
                                        undeclared.addIfNotAlreadyThere (destination);
                                });

        return undeclared;
    }
} // namespace

juce::StringArray findMapValidityProblems (const juce::ValueTree& map)
{
    juce::StringArray problems;
    // A map without a TOUCHFIELD child gives an empty list.
    const auto touchField = map.getChildWithName (IDs::TOUCHFIELD);

    if (!touchField.isValid())
        return problems;

    juce::Array<int> pluginIds;
    // Counts PLUGIN elements only, from 0: other children are skipped before the increment, so
    // "#1" is the second PLUGIN whatever stands between.
    int index = 0;

    for (const auto& plugin : touchField)
    {
        if (plugin.getType() != IDs::PLUGIN)
            continue;

        const auto hasPluginId = plugin.hasProperty (IDs::pluginId);
        juce::String label;

        if (hasPluginId)
        {
            const int p = peerValueInt (plugin[IDs::pluginId]);
            label = "PLUGIN pluginId=" + juce::String (p);

            // A repeated id is reported, but the element's contents are still checked below.
            if (pluginIds.contains (p))
                problems.add (label + " (#" + juce::String (index) +
                              ") repeats a pluginId already used -- the two share one widget namespace and one MIDI "
                              "channel");
            else
                pluginIds.add (p);
        }
        else
        {
            // With no id to name it by, the element is identified by its position and peerUuid.
            // The 0 it loads as is not added to pluginIds, so a later PLUGIN with id 0 is not
            // reported as a repeat.
            label = "PLUGIN #" + juce::String (index) + " (peerUuid=" + quote + peerValueText (plugin[IDs::peerUuid]) +
                    quote + ")";
            problems.add (label +
                          " has no pluginId, so it loads as plugin 0 -- colliding with whichever PLUGIN really is 0, "
                          "and putting its pads on MIDI channel 1");
        }

        // A new scope for each PLUGIN lets two of them both hold a widget 1.
        PluginIdScope scope{label, {}, {}, {}};
        collectIdProblems (plugin, label, scope, problems);

        if (hasPluginId)
            for (const auto& destination : undeclaredSoundSourceDestinationsIn (plugin))
                problems.add (label + ": SEND destination " + quote + destination + quote +
                              " names a sound source id no SOUND_SOURCE node in this plugin declares");

        ++index;
    }

    return problems;
}
} // namespace vq_touchfield
