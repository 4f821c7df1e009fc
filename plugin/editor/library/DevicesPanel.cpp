#include "plugin/editor/library/DevicesPanel.h"

#include "plugin/editor/main/ViewportOverlay.h"
#include "ui_toolkit/panels/Panel.h"

DevicesPanel::DevicesPanel (PluginProcessor&, ViewportOverlay& overlay)
    : viewportOverlay (overlay)
{
    setVisible (false);
}

void DevicesPanel::selectDevice (const juce::Uuid& device)
{
    selectedDevice = device;
    viewportOverlay.selectedDevice = device;
    viewportOverlay.repaint();
    repaint();
}

void DevicesPanel::paint (juce::Graphics& g) { klomui::fillPanel (g, getLocalBounds(), false, true); }
