// The known devices as numbered chips (picked on click, forgotten from the
// popup menu of an offline one), the instrument table behind them, and the
// parts the panel keeps without placing them: the create zone and the
// authoring notes.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/Menu.h"

namespace
{
/** A phone outline centred in the area; online ones get a dot at the top right. */
void paintDevice (juce::Graphics& g, juce::Rectangle<int> area, bool online)
{
    const auto a = area.toFloat();
    // The outline takes 60 percent of the height, up to 22: an area 30 high gives 18 by about
    // 11.2.
    const auto h = juce::jmin (22.0f, 0.6f * a.getHeight());
    const auto w = 0.62f * h;
    g.setColour (klomui::tone (online ? 7 : 8));
    g.drawRoundedRectangle (juce::Rectangle<float> (w, h).withCentre (a.getCentre()), 2.0f, 1.0f);

    if (online)
    {
        g.setColour (klomui::tone (6));
        g.fillEllipse (a.getRight() - 5.0f, a.getY() - 5.0f, 5.0f, 5.0f);
    }
}

void captionPainter (klomui::Frame& frame, const juce::String& text, int tone, bool bold, int lines)
{
    // Everything is captured by value, because the painter runs long after this call has returned.
    frame.painter = [text, tone, bold, lines] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (tone));
        g.setFont (klomui::font (3, bold));
        g.drawFittedText (text, area, lines == 1 ? juce::Justification::centredLeft : juce::Justification::topLeft,
                          lines);
    };
}
} // namespace

void InspectorPanel::buildDeviceColumn()
{
    captionPainter (devicesCaption, "DEVICES", 7, true, 1);
    captionPainter (noDevicesNote, "No devices yet", 8, false, 3);
    devicesColumn.addAndMakeVisible (devicesCaption);
    // The note and the chip block are added hidden; rebuildDeviceRows shows one or the other.
    devicesColumn.addChildComponent (noDevicesNote);
    devicesColumn.addChildComponent (deviceChipBlock);
    klomui::place (devicesColumn, devicesCaption).height (klomui::Size::fixed (18));
    klomui::place (devicesColumn, noDevicesNote).height (klomui::Size::fixed (48));
    klomui::place (devicesColumn, deviceChipBlock).height (klomui::Size::natural());
    // The column asks for a fixed width of 64 and takes whatever height it is offered, with a
    // negative hint treated as 0.
    devicesColumn.measurer = [] (klomui::SizeHint hint) { return juce::Point<int> (64, juce::jmax (0, hint.height)); };

    createZone.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    createZone.setTooltip ("Drop a sample, an instrument or a gesture here to create it -- or a sound or a pad from an "
                           "instrument, to make it one of its own (Alt: a copy) -- or click to open the browser");
    createZone.onClick = [this]
    {
        if (onOpenBrowser)
            onOpenBrowser();
    };

    authoringBlock.onFoldChanged = [this] { klomui::layout (instrumentBody); };

    // The tree's dragged blocks may land on the zone (only while it shows).
    blockRows.isOverExternalTarget = [this] (juce::Point<int> screen)
    { return createZone.isShowing() && createZone.getScreenBounds().contains (screen); };
    blockRows.onExternalTargetHover = [this] (bool on) { createZone.setDragHover (on); };
    // While the overlay shows a drop preview the dragged image is hidden, so the two don't appear
    // together.
    blockRows.hidesDragImage = [this] { return editOverlay.dropPreview.has_value(); };
}

void InspectorPanel::refreshDevices()
{
    // Counted before the early return, so this tells how often a refresh was asked for, while
    // deviceRowRebuilds tells how often the chips were really rebuilt.
    ++deviceRefreshes;
    std::vector<DeviceEntry> devices;

    for (const auto& device : processor.rememberKnownDevice())
        devices.push_back ({device.uuid, device.name, device.connected});

    // An unchanged list keeps its chips. A different order, name or online state counts as a
    // change too.
    if (devices == knownDevices)
        return;

    knownDevices = std::move (devices);
    rebuildDeviceRows();
}

void InspectorPanel::rebuildDeviceRows()
{
    ++deviceRowRebuilds;

    while (!deviceChips.isEmpty())
        deviceChips.removeLast();

    deviceChips.clear (true);

    for (size_t i = 0; i < knownDevices.size(); ++i)
    {
        // A copy, since the handlers below outlive this loop and knownDevices is replaced on the
        // next changed refresh.
        const auto entry = knownDevices[i];
        auto* chip = deviceChips.add (new Chip());
        // The number is the position in the list plus one, so it isn't tied to the device:
        // forgetting the first makes the second chip number 1.
        chip->label = juce::String ((int)i + 1);
        chip->accent = klomui::tone (12);
        chip->setTooltip (entry.name + (entry.online ? " - online" : " - offline"));
        chip->isSelected = [this, id = entry.id] { return !hoveredDevice.isNull() && hoveredDevice == id; };
        chip->paintContent = [online = entry.online] (juce::Graphics& g, juce::Rectangle<int> area)
        { paintDevice (g, area, online); };

        if (!entry.online)
            chip->setAlpha (0.6f);

        chip->onClick = [this, entry]
        {
            // A click on the picked chip unpicks it by setting the null id, which isSelected above
            // treats as no device.
            if (hoveredDevice != entry.id)
                setHoveredDevice (entry.id, entry.name);
            else
                setHoveredDevice (juce::Uuid::null(), {});
        };

        // The raw chip pointer holds here because the handler is a member of that same chip and
        // goes with it.
        if (!entry.online)
            chip->onPopupClick = [this, chip, id = entry.id] { showDeviceChipMenu (id, chip->getScreenBounds()); };

        chip->setVisible (true);
        deviceChipBlock.grid.addAndMakeVisible (chip);
    }

    // Exactly one of the two shows, depending on whether a device is known.
    noDevicesNote.setVisible (knownDevices.empty());
    deviceChipBlock.setVisible (!knownDevices.empty());

    scroller.fitContent();
    deviceChipBlock.layoutChips();
    rebuildInstrumentTable();
    deviceChipBlock.layoutChips();
    scroller.repaint();
}

void InspectorPanel::showDeviceChipMenu (juce::Uuid device, juce::Rectangle<int> screenArea)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, "Forget");
    // The menu answers later, when the panel may already be gone; the SafePointer then reads as
    // null. A result of 0 means it was dismissed without a choice.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                      [weak = juce::Component::SafePointer<InspectorPanel> (this), device] (int result)
                      {
                          if (weak == nullptr || result != 1)
                              return;

                          // The pick is dropped first, so hoveredDevice doesn't go on naming a
                          // device that is being forgotten. The refresh comes last, to read the
                          // list without it.
                          if (weak->hoveredDevice == device)
                              weak->setHoveredDevice (juce::Uuid::null(), {});

                          weak->processor.forgetKnownDevice (device);
                          weak->refreshDevices();
                      });
}

void InspectorPanel::setHoveredDevice (juce::Uuid device, const juce::String&)
{
    hoveredDevice = device;

    // Just the part of the body inside the panel's bounds is repainted, and nothing if they don't
    // meet. The chips need their own repaint, as their selected state is read from hoveredDevice.
    if (const auto area = bodyArea.getIntersection (getLocalBounds()); !area.isEmpty())
        repaint (area);

    for (auto* chip : deviceChips)
        chip->repaint();
}

void InspectorPanel::clearHoveredDevice()
{
    // With nothing picked, the repaints are spared.
    if (!hoveredDevice.isNull())
        setHoveredDevice (juce::Uuid::null(), {});
}

void InspectorPanel::rebuildInstrumentTable()
{
    ++instrumentTableRebuilds;

    // The cards and the table rows are not kept in this design: the table
    // ends with one empty column per instrument.
    std::vector<juce::Component*> header;
    // One empty column per id, so three instruments give three; instrumentIds must be up to date
    // before this is called.
    std::vector<std::vector<juce::Component*>> columns (instrumentIds.size());
    instrumentTable.setCells (header, columns);
}
