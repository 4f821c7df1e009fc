/*
 * Finds this plugin instance's own part of the session map and reaches the sound sources inside
 * it. Ownership rests on one test: a node's peerUuid must equal this processor's uuid. The search
 * for the plugin node, the check of a node's owner and the visit to the sources beneath it all go
 * through that test.
 */
#include "plugin/processor/PluginProcessor.h"

#include "vq_touchfield/IDs.h"

namespace TF = vq_touchfield::IDs;

juce::ValueTree PluginProcessor::ownPluginNode() const
{
    const auto touchfield = sessionMap.getChildWithName (TF::TOUCHFIELD);

    for (const auto& child : touchfield)
        if (child.hasType (TF::PLUGIN) && isOwnPluginNode (child))
            return child;

    return {};
}

bool PluginProcessor::isOwnPluginNode (const juce::ValueTree& tree) const
{
    return tree.isValid() && tree.hasProperty (TF::peerUuid) &&
           juce::Uuid (tree.getProperty (TF::peerUuid).toString()) == getUuid();
}

// The nearest PLUGIN ancestor decides and the walk ends there. It starts at the parent, so the own
// plugin node itself gives false.
bool PluginProcessor::isUnderOwnPlugin (const juce::ValueTree& tree) const
{
    for (auto node = tree.getParent(); node.isValid(); node = node.getParent())
        if (node.hasType (TF::PLUGIN))
            return isOwnPluginNode (node);

    return false;
}

namespace
{
void visitSoundSources (const juce::ValueTree& node, const std::function<void (const juce::ValueTree&)>& function)
{
    // Parents come before children, and the descent goes on below a match; a source without an id
    // is skipped, but its children are not.
    if (node.hasType (TF::SOUND_SOURCE) && node.hasProperty (TF::id))
        function (node);

    for (int i = 0; i < node.getNumChildren(); ++i)
        visitSoundSources (node.getChild (i), function);
}
} // namespace

void PluginProcessor::forEachSoundSourceNode (const std::function<void (const juce::ValueTree&)>& function) const
{
    for (const auto& plugin : sessionMap.getChildWithName (TF::TOUCHFIELD))
        if (plugin.hasType (TF::PLUGIN) && isOwnPluginNode (plugin))
            visitSoundSources (plugin, function);
}

bool PluginProcessor::hasDistinctInstrumentZOrders() const { return klom::hasDistinctZOrders (ownPluginNode()); }

std::vector<klom::InstrumentStackEntry> PluginProcessor::instrumentsInStackOrder (const juce::ValueTree& plugin) const
{
    return klom::instrumentsInStackOrder (plugin);
}
