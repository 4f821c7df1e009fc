#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class PluginProcessor;
class ViewportOverlay;

/** The DEVICES screen in the main layer's right column: the room's phones and
    tablets. For now it keeps the callbacks and state the main layer uses;
    hidden at construction. */
class DevicesPanel : public juce::Component
{
public:
    DevicesPanel (PluginProcessor& processor, ViewportOverlay& viewportOverlay);

    std::function<void()> onClose;
    std::function<void (const juce::String&)> onNotice;

    /** The note under the list; cleared when the screen opens. */
    juce::String noteText;
    int refreshCount = 0;

    /** One device the screen lists: its peer, name and whether it is online. */
    struct Listed
    {
        juce::Uuid uuid;
        juce::String name;
        bool online = false;
    };

    /** Where the screen's devices come from: the room's connected devices
        unless replaced. */
    std::function<std::vector<Listed>()> listDevices;

    /** Lists the devices anew and hands the list to the viewport overlay, whose
        frames follow it. */
    void refresh();

    /** True while the DEVICES screen shows the panel. */
    bool shown = false;
    /** The listed devices, in display order. */
    std::vector<juce::Uuid> devices;
    /** The selected device's row; null for none. */
    juce::Uuid selectedDevice = juce::Uuid::null();

    /** Selects a device's row and its frame on the map; null selects none. */
    void selectDevice (const juce::Uuid& device);

    void paint (juce::Graphics&) override;

private:
    PluginProcessor& processor;
    ViewportOverlay& viewportOverlay;
};
