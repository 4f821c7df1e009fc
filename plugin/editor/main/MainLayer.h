#pragma once

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/main/EditOverlay.h"
#include "plugin/editor/rooms/InstanceTabs.h"
#include "plugin/editor/rooms/RoomsPanel.h"
#include "plugin/editor/shell/RouteSwitch.h"
#include "plugin/editor/shell/SessionWaitPopup.h"
#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PluginProcessor;
class PluginEditor;

/** The main screen under everything else: the playfield, its header with the
    route switch, the tooltip strip, the edit overlay and the inspector. For now
    it holds these and the state the editor reads, and does nothing more. */
class MainLayer : public juce::Component
{
public:
    MainLayer (PluginProcessor& processor, PluginEditor& editor);
    ~MainLayer() override;

    void resized() override;

    /** Opens or closes the DEVICES screen and tells onDevicesOpenChanged. */
    void setDevicesOpen (bool open);

    std::function<void()> onDevicesOpenChanged;

    /** Opens (making the rooms panel) or closes (destroying it) the ROOM screen. */
    void setRoomsOpen (bool open);

    bool devicesOpen = false;
    bool roomOpen = false;
    /** Set while the lock switch holds the DEVICES screen open across edit mode. */
    bool modeSwitchHold = false;

    vq_touchfield::TouchField touchField;
    EditOverlay editOverlay;
    InspectorPanel inspectorPanel;
    juce::Component viewportOverlay;
    juce::Component timeOfDayDial;
    RouteSwitch routeSwitch;
    SessionWaitPopup sessionWaitPopup;
    InstanceTabs instanceTabs;
    std::unique_ptr<klom::ui::RoomsPanel> roomsPanel;

    static constexpr int headerHeight = 28;

private:
    PluginProcessor& processor;
    PluginEditor& editor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainLayer)
    JUCE_DECLARE_NON_COPYABLE (MainLayer)
};
