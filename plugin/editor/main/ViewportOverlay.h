#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The device frames over the map. For now it keeps what the DEVICES screen
    and the devices panel set on it: whether the screen is open and which
    device is selected. */
class ViewportOverlay : public juce::Component
{
public:
    /** The selected device; null for none. */
    juce::Uuid selectedDevice;
    /** True while the DEVICES screen is open. */
    bool devicesOpen = false;
};
