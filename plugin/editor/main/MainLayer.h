#pragma once

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/main/EditOverlay.h"
#include "plugin/editor/main/ModeSwitch.h"
#include "plugin/editor/shell/RouteSwitch.h"
#include "plugin/editor/shell/SessionWaitPopup.h"
#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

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

    /** Opens or closes the ROOM screen; nothing when unchanged. */
    void setRoomsOpen (bool open) { roomOpen = open; }

    bool devicesOpen = false;
    bool roomOpen = false;
    /** Set while the lock switch holds the DEVICES screen open across edit mode. */
    bool modeSwitchHold = false;

    vq_touchfield::TouchField touchField;
    EditOverlay editOverlay;
    ModeSwitch modeSwitch{editOverlay};
    /** The room's other instance a press on its pad focused; none otherwise. */
    std::optional<juce::Uuid> focusedInstance;
    InspectorPanel inspectorPanel;
    juce::Component viewportOverlay;
    juce::Component timeOfDayDial;
    RouteSwitch routeSwitch;
    SessionWaitPopup sessionWaitPopup;

    static constexpr int headerHeight = 28;

private:
    /** Places the lock switch and installs the edit overlay's hooks. */
    void connectEditOverlay();

    PluginEditor& editor;

    JUCE_DECLARE_NON_COPYABLE (MainLayer)
};
