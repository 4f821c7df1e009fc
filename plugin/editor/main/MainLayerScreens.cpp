// The right column's DEVICES and ROOM screens: opening and closing them, the
// rooms panel's place, and the watcher that closes DEVICES on a press
// elsewhere in the layer.

#include "plugin/editor/main/MainLayer.h"

#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"

namespace
{
/** True when the component is the container or lies inside it. */
bool isWithin (const juce::Component& container, const juce::Component& component)
{
    return &container == &component || container.isParentOf (&component);
}
} // namespace

//==============================================================================
void MainLayer::setRoomsOpen (bool open)
{
    if (roomsOpen == open)
        return;

    if (open && devicesOpen)
        setDevicesOpen (false);

    roomsOpen = open;

    if (open)
    {
        // The panel reports from inside its own callbacks: its closing is
        // posted, and does nothing once the layer is gone.
        const auto closeLater = [safe = juce::Component::SafePointer<MainLayer> (this)]
        {
            juce::MessageManager::callAsync (
                [safe]
                {
                    if (auto* layer = safe.getComponent())
                        layer->setRoomsOpen (false);
                });
        };

        auto panel = std::make_unique<klom::ui::RoomsPanel> (processor);
        panel->onRoomPicked = [safe = juce::Component::SafePointer<MainLayer> (this), closeLater] (int room)
        {
            auto* layer = safe.getComponent();

            if (layer == nullptr)
                return;

            layer->processor.setRoom (room);
            // The room the peer holds now, which is the old one when it refused the move.
            klom::writeLastRoom (layer->processor.getRoom());
            layer->refreshTabs();
            closeLater();
        };
        panel->onClose = closeLater;
        roomsPanel = std::move (panel);
        roomsHost.addAndMakeVisible (*roomsPanel);
        roomsPanel->setBounds (roomsHost.getLocalBounds());
    }
    else
    {
        roomsPanel.reset();
    }

    inspector.setVisible (!devicesOpen && !roomsOpen);
    roomsHost.setVisible (roomsOpen);
    refreshTabs();
    klomui::layout (bodyRow);

    if (roomsPanel != nullptr)
        roomsPanel->setBounds (roomsHost.getLocalBounds());

    placeResizerBars();
}

//==============================================================================
void MainLayer::setDevicesOpen (bool open)
{
    const auto wasOpen = devicesOpen;

    if (open)
    {
        if (roomsOpen)
            setRoomsOpen (false);

        if (!devicesOpen)
        {
            savedSelection = {editOverlay.selectionKind, editOverlay.instrumentId, editOverlay.padId,
                              editOverlay.padIds};
            savedPageInstrumentId = inspector.openInstrumentId;
        }

        devicesOpen = true;
        devicesLatchedToggle = !modeSwitch.latched;

        // The frames are edited on an unlocked map; the switch flashes to
        // say so. With Shift held it latches but the map stays locked.
        if (!modeSwitch.latched)
            modeSwitch.enterEdit();

        // The devices take the stage: nothing stays selected under them.
        ++editOverlay.programmaticSelectionDepth;
        editOverlay.clearSelection();
        editOverlay.repaint();
        --editOverlay.programmaticSelectionDepth;
    }
    else
    {
        devicesOpen = false;

        if (devicesLatchedToggle && modeSwitch.latched)
            modeSwitch.leaveEdit();

        devicesLatchedToggle = false;
    }

    auto& desktop = juce::Desktop::getInstance();

    if (devicesOpen)
        desktop.addGlobalMouseListener (&devicesOutsideClick);
    else
        desktop.removeGlobalMouseListener (&devicesOutsideClick);

    inspector.setVisible (!devicesOpen && !roomsOpen);
    devicesPanel.setVisible (devicesOpen);
    devicesPanel.open = devicesOpen;
    viewportOverlay.devicesOpen = devicesOpen;
    viewportOverlay.repaint();

    if (devicesOpen)
    {
        devicesPanel.changeKey.clear();
        devicesPanel.refresh();

        const auto& listed = devicesPanel.devices;
        const auto kept = devicesPanel.selected;
        const auto keep = !kept.isNull() && std::any_of (listed.begin(), listed.end(),
                                                         [&] (const auto& device) { return device.uuid == kept; });
        devicesPanel.select (keep ? kept : (listed.empty() ? juce::Uuid::null() : listed.front().uuid));
    }

    if (wasOpen && !devicesOpen)
    {
        const auto saved = std::exchange (savedSelection, {});
        const auto savedPage = std::exchange (savedPageInstrumentId, {});

        // What was selected before comes back only when nothing else was
        // selected meanwhile.
        if (editOverlay.selectionKind == EditOverlay::SelectionKind::None)
        {
            ++editOverlay.programmaticSelectionDepth;
            editOverlay.selectionKind = saved.selectionKind;
            editOverlay.instrumentId = saved.instrumentId;
            editOverlay.padId = saved.padId;
            editOverlay.padIds = saved.padIds;
            editOverlay.pruneSelection();

            if (editOverlay.onSelectionChanged)
                editOverlay.onSelectionChanged();

            editOverlay.repaint();
            --editOverlay.programmaticSelectionDepth;

            if (editOverlay.instrumentId.isNotEmpty() && editOverlay.instrumentId == savedPage &&
                inspector.soundSourceById (savedPage).isValid())
            {
                inspector.openInstrumentId = savedPage;
                inspector.openSoundNote = -1;
                inspector.refreshContext();
            }
        }
    }

    refreshTabs();
    klomui::layout (bodyRow);
    klomui::layout (mapStack);
    placeResizerBars();

    if (onDevicesToggled)
        onDevicesToggled();
}

void MainLayer::devicesClickedAround (const juce::MouseEvent&)
{
    // The press is still being delivered: the screen closes after it.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<MainLayer> (this)]
        {
            if (auto* layer = safe.getComponent(); layer != nullptr && layer->devicesOpen)
                layer->setDevicesOpen (false);
        });
}

//==============================================================================
MainLayer::DevicesOutsideClick::~DevicesOutsideClick()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void MainLayer::DevicesOutsideClick::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.originalComponent;

    if (pressed == nullptr || layer == nullptr || !layer->devicesOpen)
        return;

    // Presses in other windows, and the layer's own background, are not ours.
    if (!layer->isParentOf (pressed))
        return;

    // The frames on the map stay editable, the panel usable, and the tabs
    // answer for themselves.
    for (const juce::Component* kept :
         std::initializer_list<const juce::Component*>{&layer->mapStack, &layer->devicesPanel, &layer->tabRow})
        if (isWithin (*kept, *pressed))
            return;

    layer->devicesClickedAround (e);
}
