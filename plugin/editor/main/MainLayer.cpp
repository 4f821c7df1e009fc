#include "plugin/editor/main/MainLayer.h"

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"

MainLayer::MainLayer (PluginProcessor& processor, PluginEditor& editorToUse)
    : touchField (processor)
    , editOverlay (processor, touchField)
    , routeSwitch (processor)
    , editor (editorToUse)
{
    addAndMakeVisible (touchField);
    addAndMakeVisible (editOverlay);
    addAndMakeVisible (inspectorPanel);
    addAndMakeVisible (viewportOverlay);
    addAndMakeVisible (timeOfDayDial);
    viewportOverlay.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (routeSwitch);
    addChildComponent (sessionWaitPopup);
    connectEditOverlay();

    auto& tooltips = editor.getTooltipDisplay();
    tooltips.themeSource = [&e = editor] { return e.getTheme(); };
    addAndMakeVisible (tooltips);
}

MainLayer::~MainLayer() { editor.getTooltipDisplay().themeSource = nullptr; }

void MainLayer::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (headerHeight);
    routeSwitch.setBounds (header.removeFromLeft (routeSwitch.naturalWidth()));
    editor.getTooltipDisplay().setBounds (header.reduced (8, 0));

    touchField.setBounds (area);
    editOverlay.setBounds (area);
    viewportOverlay.setBounds (area);
    const auto popupSize = sessionWaitPopup.getNaturalSize ({});
    sessionWaitPopup.setBounds (area.withSizeKeepingCentre (popupSize.x, popupSize.y));
}

void MainLayer::setDevicesOpen (bool open)
{
    if (devicesOpen == open)
        return;

    devicesOpen = open;

    if (onDevicesOpenChanged)
        onDevicesOpenChanged();
}
