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

    void refresh() { ++refreshCount; }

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
    ViewportOverlay& viewportOverlay;
};
