#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/processor/PluginProcessor.h"

InspectorPanel::InspectorPanel (PluginProcessor& processorToUse, vq_touchfield::TouchField&, EditOverlay&)
    : processor (processorToUse)
{
    pageHost.setVisible (false);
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
