#include "plugin/editor/main/MainLayer.h"

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_touchfield/messages/WindowMessage.h"

MainLayer::MainLayer (PluginProcessor& processorToUse, PluginEditor& editorToUse)
    : touchField (processorToUse)
    , routeSwitch (processorToUse)
    , instanceTabs (processorToUse, touchField)
    , processor (processorToUse)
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

    // Another instance's tab asks that instance to open its editor.
    touchField.addChildComponent (instanceTabs);
    instanceTabs.onOpen = [&p = processor] (juce::Uuid peer) { p.sendTcp (vq_touchfield::WindowMessage (0), peer); };

    auto& tooltips = editor.getTooltipDisplay();
    tooltips.themeSource = [&e = editor] { return e.getTheme(); };
    addAndMakeVisible (tooltips);
}

MainLayer::~MainLayer()
{
    roomsPanel.reset();
    editor.getTooltipDisplay().themeSource = nullptr;
    masterReference.clear();
}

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

    if (roomsPanel != nullptr)
        roomsPanel->setBounds (area);
}

void MainLayer::setRoomsOpen (bool open)
{
    if (roomOpen == open)
        return;

    roomOpen = open;

    if (!open)
    {
        roomsPanel.reset();
        return;
    }

    const auto closeLater = [weak = juce::WeakReference<MainLayer> (this)]
    {
        juce::MessageManager::callAsync (
            [weak]
            {
                if (auto* layer = weak.get())
                    layer->setRoomsOpen (false);
            });
    };

    roomsPanel = std::make_unique<klom::ui::RoomsPanel> (processor);
    roomsPanel->onRoomPicked = [&p = processor, closeLater] (int room)
    {
        p.setRoom (room);
        klom::writeLastRoom (room);
        closeLater();
    };
    roomsPanel->onClose = closeLater;
    roomsPanel->setBounds (touchField.getBounds());
    addAndMakeVisible (*roomsPanel);
}

void MainLayer::setDevicesOpen (bool open)
{
    if (devicesOpen == open)
        return;

    devicesOpen = open;

    if (onDevicesOpenChanged)
        onDevicesOpenChanged();
}
