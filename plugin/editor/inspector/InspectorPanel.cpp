#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/processor/PluginProcessor.h"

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
