#include "plugin/editor/library/DevicesPanel.h"

#include "plugin/editor/main/ViewportOverlay.h"
#include "ui_toolkit/panels/Panel.h"

DevicesPanel::DevicesPanel (PluginProcessor&, ViewportOverlay& viewportOverlay)
    : overlay (viewportOverlay)
{
    setVisible (false);
}

void DevicesPanel::selectDevice (const juce::Uuid& uuid)
{
    selectedDevice = uuid;
    overlay.selectedDevice = uuid;
    overlay.repaint();
    repaint();
}

void DevicesPanel::paint (juce::Graphics& g) { klomui::fillPanel (g, getLocalBounds(), false, true); }
