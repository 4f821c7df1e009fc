#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The inspector on the right of the main layer. For now it only keeps which
    device its hover last pointed at, which the editor clears when the playfield
    leaves edit mode. */
class InspectorPanel : public juce::Component
{
public:
    /** Forgets the hovered device. */
    void clearHoveredDevice() { hoveredDevice = {}; }

    juce::String hoveredDevice;
};
