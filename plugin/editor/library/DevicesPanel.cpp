#include "plugin/editor/library/DevicesPanel.h"

#include "plugin/editor/main/ViewportOverlay.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/panels/Panel.h"

DevicesPanel::DevicesPanel (PluginProcessor& processorToUse, ViewportOverlay& overlay)
    : processor (processorToUse)
    , viewportOverlay (overlay)
{
    setVisible (false);
}

void DevicesPanel::refresh()
{
    ++refreshCount;

    std::vector<Listed> listed;

    if (listDevices)
        listed = listDevices();
    else
        for (const auto& device : processor.connectedDevices())
            listed.push_back ({device.uuid, device.name, device.connected});

    devices.clear();
    viewportOverlay.devices.clear();

    for (const auto& device : listed)
    {
        devices.push_back (device.uuid);
        viewportOverlay.devices.push_back ({device.uuid, device.name, device.online});
    }

    viewportOverlay.repaint();
    repaint();
}

void DevicesPanel::selectDevice (const juce::Uuid& device)
{
    selectedDevice = device;
    viewportOverlay.selectedDevice = device;
    viewportOverlay.repaint();
    repaint();
}

void DevicesPanel::paint (juce::Graphics& g) { klomui::fillPanel (g, getLocalBounds(), false, true); }
