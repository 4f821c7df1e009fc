#pragma once

#include "ui_toolkit/layout/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;
class EditOverlay;

namespace vq_touchfield
{
class TouchField;
}

/** The inspector on the right of the main layer. For now it keeps which
    device its hover last pointed at (cleared when the playfield leaves edit
    mode), counts the instance's gesture notes and controllers in use on its
    33 ms tick, and holds the page host and header row the main layer places. */
class InspectorPanel : public juce::Component, private juce::Timer
{
public:
    InspectorPanel (PluginProcessor& processor, vq_touchfield::TouchField& touchField, EditOverlay& overlay);
    ~InspectorPanel() override;

    /** Forgets the hovered device. */
    void clearHoveredDevice() { hoveredDevice = {}; }

    /** Counts the gesture notes and controllers of the instance's own element. */
    void countPools();

    /** The host of the instrument page, placed by the main layer under the map. */
    class PageHost : public juce::Component
    {
    };

    juce::String hoveredDevice;
    int notesInUse = 0;
    int controllersInUse = 0;

    PageHost pageHost;
    klomui::Frame headerRow;

    static constexpr int tickMs = 33;

private:
    void timerCallback() override { countPools(); }

    PluginProcessor& processor;
};
