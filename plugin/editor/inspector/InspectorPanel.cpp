#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

InspectorPanel::InspectorPanel (PluginProcessor& processorToUse, vq_touchfield::TouchField&, EditOverlay&)
    : processor (processorToUse)
{
    pageHost.setVisible (false);
    addAndMakeVisible (bodyFrame);
    addChildComponent (foreignFrame);
    countPools();
    startTimer (tickMs);
}

InspectorPanel::~InspectorPanel() { stopTimer(); }

void InspectorPanel::countPools()
{
    const auto [notes, controllers] = processor.freeNotesAndControllers (processor.ownPluginNode());
    notesInUse = notes;
    controllersInUse = controllers;
}

void InspectorPanel::showForeignChannel (int channel)
{
    foreignChannel = channel;
    bodyFrame.setVisible (channel == 0);
    foreignFrame.setVisible (channel != 0);

    if (auto* content = scroller.getViewedComponent())
        content->setSize (scroller.getMaximumVisibleWidth(), content->getHeight());

    klomui::layout (chipBlock);
    rebuildInstrumentTable();
}

void InspectorPanel::expandPadBlock (int widgetId)
{
    if (widgetId < 0 || openPadBlocks.count (widgetId) != 0)
        return;

    openPadBlocks.insert (widgetId);
    blockFilter.clear();
    rebuildGlobalPool();
}

void InspectorPanel::applyFlushEdges (int edges)
{
    for (auto* frame : {&bodyFrame, &foreignFrame, &headerRow})
        frame->getProperties().set ("klomui.flushEdges", edges);

    if (onFlushEdges)
        onFlushEdges();
}

juce::ValueTree InspectorPanel::soundSourceById (const juce::String& id) const
{
    if (id.isEmpty())
        return {};

    std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& tree)
    {
        for (const auto& child : tree)
        {
            if (child.hasType (vq_touchfield::IDs::SOUND_SOURCE) &&
                child.getProperty (vq_touchfield::IDs::id).toString() == id)
                return child;

            if (auto found = find (child); found.isValid())
                return found;
        }

        return juce::ValueTree();
    };

    return find (ownPluginNode ? ownPluginNode() : processor.ownPluginNode());
}
