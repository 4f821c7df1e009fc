/*
 * Lists the known devices, lets the user pick or forget one, and keeps the map overlay's device
 * list and selection in step. A timer drives refresh(), which reads devices and session, lets the
 * selection follow connections, feeds the overlay and rebuilds the rows when the shown data
 * changed. Clicks and new connections both go through select(), which may add a frame to the
 * session map and ends with a rebuild. A rebuild destroys the Row objects, so their handlers post
 * work through later(). A block at the top tells a DAW REC instance which MIDI input to choose.
 */
#include "plugin/editor/library/DevicesPanel.h"

#include "plugin/editor/playfield/ViewportOverlay.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "ui_toolkit/panels/Panel.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/session/BridgeMidiPort.h"

#include <algorithm>
#include <optional>

namespace klom::devices_panel
{
namespace id = klomui::detail::id;

/** The port the bridge makes for the DAW, under the bridge's own name. */
constexpr const char* bridgePortName = "VANTORQUELL";

void setGap (juce::Component& frame, int slot) { frame.getProperties().set (id::gapSlot, slot); }

// A kerning above 0 also switches the second argument of klomui::font, so the heading (0.16) and
// the hint (0.0) differ in more than spacing.
void paintLine (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, float kerning)
{
    g.setColour (klomui::tone (8));
    g.setFont (klomui::font (3, kerning > 0.0f).withExtraKerningFactor (kerning));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}
} // namespace klom::devices_panel

using namespace klom::devices_panel;

DevicesPanel::DevicesPanel (PluginProcessor& processorToUse, ViewportOverlay& overlayToUse, Sources sourcesToUse)
    : sources (std::move (sourcesToUse))
    , processor (processorToUse)
    , overlay (overlayToUse)
{
    setVisible (false);
    klomui::column (*this);
    setGap (*this, 2);
    getProperties().set (id::flushEdges, 2);

    dawRecBlock.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    { klomui::fillPanel (g, area.withPosition (0, 0), false, true); };
    klomui::column (dawRecBlock);
    setGap (dawRecBlock, 3);
    klomui::place (*this, dawRecBlock).height (klomui::Size::natural());

    // Painter and measurer must use the same text and font: if they drift apart, the measured
    // height no longer fits the drawn lines.
    dawRecLine.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        klomui::wrappedLayout (dawRecText(), klomui::font (4, false), klomui::tone (7), (float)area.getWidth(),
                               juce::Justification::topLeft)
            .draw (g, area.toFloat());
    };
    dawRecLine.setInterceptsMouseClicks (false, false);
    // Two lines at least; the missing port's words take what they need.
    dawRecLine.measurer = [this] (klomui::SizeHint hint)
    {
        // Wrapping needs some width, so 240 stands in while the layout offers none.
        const auto width = hint.width > 0 ? hint.width : 240;
        return juce::Point<int> (
            width, std::max (30, klomui::wrappedHeight (dawRecText(), klomui::font (4, false), (float)width)));
    };
    klomui::place (dawRecBlock, dawRecLine).height (klomui::Size::natural());
    dawRecBlock.setVisible (false);

    mainBlock.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    { klomui::fillPanel (g, area.withPosition (0, 0), dawRecBlock.isVisible() == false, true); };
    klomui::column (mainBlock);
    setGap (mainBlock, 3);
    klomui::place (*this, mainBlock);

    klomui::column (listColumn);
    setGap (listColumn, 2);
    listColumn.getProperties().set (id::flush, true);
    klomui::place (mainBlock, listColumn);

    header.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    { paintLine (g, area, "PADWRIGHT DEVICES", 0.16f); };
    header.setInterceptsMouseClicks (false, false);
    klomui::place (listColumn, header).height (klomui::Size::fixed (16));

    hint.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        if (anyConnected())
            paintLine (g, area, "pick one: its connection, and its frame on the map", 0.0f);
    };
    hint.setInterceptsMouseClicks (false, false);
    klomui::place (listColumn, hint).height (klomui::Size::fixed (16));

    klomui::column (rowsColumn);
    setGap (rowsColumn, 2);
    rowsColumn.getProperties().set (id::flush, true);
    scroller.fillViewportHeight = false;
    scroller.setViewedComponent (&rowsColumn, false);
    klomui::place (listColumn, scroller);

    install = std::make_unique<Install>();
    connectButton.setTooltip ("Show how to install the Padwright app on a phone or tablet");
    connectButton.getProperties().set (id::role, 2);
    connectButton.getProperties().set (id::textSize, 3);
    connectButton.onClick = [this]
    {
        // The flag matters only while devices are known and none is connected; rebuildRows() turns
        // it into visibility.
        showInstall = !showInstall;
        rebuildRows();
    };
    klomui::place (rowsColumn, connectButton).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    klomui::place (rowsColumn, *install).height (klomui::Size::natural());

    closeButton.getProperties().set (id::role, 1);
    closeButton.setTooltip ("Back to EDIT (Esc)");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    klomui::place (*this, closeButton).height (klomui::Size::fixed (28));

    // The first pass runs inside the constructor, so `sources` and the overlay must be usable by
    // now. Devices connected at this point count as already there, not as newly connected.
    refresh();
    // Runs whether or not the panel is showing: the overlay's list, the notices and the selection
    // are kept up while it is closed too.
    startTimer (33);
}

DevicesPanel::~DevicesPanel()
{
    stopTimer();
    // The rows refer to this panel and sit in rowsColumn, so they go while both are still whole,
    // whatever the order of the members.
    rows.clear();
}

void DevicesPanel::paint (juce::Graphics& g) { g.fillAll (klomui::tone (0)); }

void DevicesPanel::resized()
{
    klomui::layout (*this);
    // Comes after the layout, which gives the scroller the bounds its content is fitted to.
    scroller.fitContent();
}

void DevicesPanel::timerCallback()
{
    // 15 ticks of 33 ms make one refresh about every 495 ms.
    if (++ticks % 15 == 0)
        refresh();
}

//==============================================================================
DevicesPanel::SessionState DevicesPanel::readSession() const
{
    // A supplied source replaces the whole reading; nothing is mixed in from the processor.
    if (sources.session)
        return sources.session();

    const auto daemons = processor.getDaemons();
    // Our own uuid is skipped, so only another daemon's report counts. With no daemons at all
    // nothing reports the port, and it is returned as missing.
    const auto portReported = std::any_of (daemons.begin(), daemons.end(),
                                           [this] (const juce::Uuid& daemon)
                                           {
                                               return daemon != processor.getUuid() &&
                                                      vq_touchfield::bridge_midi_port::reports (
                                                          processor.getPeerContextForUuid (daemon), bridgePortName);
                                           });
    return {processor.getConnectionMode(), processor.getOurPluginId(), !daemons.empty(), !portReported};
}

std::vector<PluginProcessor::DeviceInfo> DevicesPanel::readDevices()
{
    return sources.devices ? sources.devices() : processor.rememberKnownDevice();
}

juce::String DevicesPanel::dawRecHint (int pluginId)
{
    // Plugin ids count from 0 and channels from 1: id 0 reads "channel 1".
    return "In your DAW, set this track's MIDI input to VANTORQUELL, channel " + juce::String (pluginId + 1) + ".";
}

juce::String DevicesPanel::dawRecText() const
{
    return shownPortMissing ? portMissingText() : "DAW REC: " + dawRecHint (shownPluginId);
}

juce::String DevicesPanel::portMissingText()
{
    return "DAW REC: the MIDI port VANTORQUELL is missing: no bridge in this room could make it, so your DAW gets "
           "nothing. The bridge's window says why.";
}

juce::String DevicesPanel::connectionText (const PluginProcessor::DeviceInfo& device)
{
    // `via` is checked first, so a device with one never gets the USB or Wi-Fi wording, whatever
    // `overUsb` says.
    if (device.via.isNotEmpty())
        return device.connected ? "Connected via " + device.via
                                : "Not connected: plug it into a computer running VANTORQUELL, on this network.";

    if (device.connected)
        return device.overUsb ? "Connected over USB" : "Connected over Wi-Fi";

    return "Not connected: put it on the same Wi-Fi as this computer, or plug it in with a cable.";
}

std::set<juce::Uuid> DevicesPanel::framedDevices() const
{
    // One pass over the frames, where asking the overlay for each device
    // would parse every frame's peer once per device.
    std::set<juce::Uuid> framed;

    // Without a VIEWPORTS child the tree is invalid and has no children, so the set comes back
    // empty.
    for (const auto& frame : processor.getSessionMap().getChildWithName (vq_touchfield::IDs::VIEWPORTS))
        if (frame.hasType (vq_touchfield::IDs::VIEWPORT))
            framed.insert (juce::Uuid (frame[vq_touchfield::IDs::peerUuid].toString()));

    return framed;
}

bool DevicesPanel::anyConnected() const
{
    return std::any_of (devices.begin(), devices.end(), [] (const auto& device) { return device.connected; });
}

//==============================================================================
void DevicesPanel::refresh()
{
    devices = readDevices();
    const auto session = readSession();
    const auto dawRec = session.connectionMode == vq_touchfield::SystemicProcessor::daemon;

    // Everything a row or the DAW REC block shows: the rows are rebuilt only
    // when it changes. Raw bytes, as the timer builds it twice a second.
    std::string key;
    key.reserve (devices.size() * 64 + 16);
    const auto framed = framedDevices();
    // The separator keeps neighbouring texts apart: without it, name "ab" with via "c" and name
    // "a" with via "bc" would give the same key.
    const auto addText = [&key] (const juce::String& text)
    {
        key += text.toRawUTF8();
        key += '\x1f';
    };

    for (const auto& device : devices)
    {
        // The length is given because raw uuid bytes may include zeros, which would end a C string
        // early.
        key.append (reinterpret_cast<const char*> (device.uuid.getRawData()), 16);
        addText (device.name);
        addText (device.via);
        key += device.connected ? '1' : '0';
        key += device.overUsb ? '1' : '0';
        key += framed.count (device.uuid) != 0 ? '1' : '0';
        key += ';';
    }

    key += dawRec ? '1' : '0';
    key += session.bridgeInRoom ? '1' : '0';
    // Counts only in DAW REC, so a port that comes or goes in another mode does not rebuild the
    // rows.
    key += dawRec && session.bridgePortMissing ? '1' : '0';
    key += "ch" + std::to_string (session.pluginId >= 0 ? session.pluginId + 1 : -1);

    // Set before any layout below, because the DAW REC line is measured and painted from these two
    // fields.
    shownPluginId = session.pluginId;
    shownPortMissing = dawRec && session.bridgePortMissing;
    // Called on each pass, ahead of the key check, as it keeps its own memory of the last mode and
    // channel.
    postDawRecNotice (session);

    // Connections: the order devices connected in, and the newest one.
    std::set<juce::Uuid> nowConnected;
    std::optional<juce::Uuid> newlyConnected;

    for (const auto& device : devices)
    {
        if (!device.connected)
            continue;

        nowConnected.insert (device.uuid);

        if (connectedIds.count (device.uuid) == 0)
        {
            connectionOrder.push_back (device.uuid);

            // If several devices connect within one pass, the last in list order wins. On the very
            // first pass none counts as new, though all connected ones enter the order.
            if (refreshedOnce)
                newlyConnected = device.uuid;
        }
    }

    // Erasing keeps the others in sequence, so back() stays the latest arrival that is still
    // connected.
    std::erase_if (connectionOrder, [&] (const juce::Uuid& uuid) { return nowConnected.count (uuid) == 0; });

    // True only on the pass where the selected device drops out, so picking a device that is
    // already offline does not move the selection away. It compares with the previous pass and
    // must therefore come before connectedIds is replaced.
    const auto selectedGone =
        !selected.isNull() && connectedIds.count (selected) != 0 && nowConnected.count (selected) == 0;
    connectedIds = std::move (nowConnected);
    refreshedOnce = true;

    if (newlyConnected.has_value())
        showInstall = false;

    // The selection follows connections.
    if (newlyConnected.has_value() && *newlyConnected != selected)
    {
        // The key does not hold the selection; clearing it makes the comparison below fail, so
        // layout and rows are redone.
        changeKey.clear();
        select (*newlyConnected);
    }
    else if (newlyConnected.has_value())
    {
        // The selected device itself came back: the selection stands and only the redraw is
        // forced.
        changeKey.clear();
    }
    else if (selectedGone && !connectionOrder.empty())
    {
        changeKey.clear();
        select (connectionOrder.back());
    }

    overlay.devices.clear();

    for (const auto& device : devices)
        overlay.devices.push_back ({device.uuid, device.name, device.connected});

    overlay.repaint();

    // Past this point comes only work for changed data; the overlay above is fed on each pass
    // regardless.
    if (key == changeKey)
        return;

    changeKey = key;
    // Without a plugin id there is no channel to name, so the block stays hidden even in DAW REC.
    const auto blockShown = dawRec && session.pluginId >= 0;
    dawRecBlock.setVisible (blockShown);
    dawRecBlock.getProperties().set (id::flushEdges, 2);
    mainBlock.getProperties().set (id::flushEdges, blockShown ? 0 : 2);
    dawRecLine.repaint();
    klomui::layout (dawRecBlock);
    klomui::layout (*this);
    hint.repaint();

    // The key is stored even while the panel is closed, so a change seen then is not rebuilt by a
    // later refresh with the same key.
    if (open)
        rebuildRows();
}

void DevicesPanel::postDawRecNotice (const SessionState& session)
{
    const auto dawRec = session.connectionMode == vq_touchfield::SystemicProcessor::daemon;
    const auto shown = session.pluginId >= 0 ? session.pluginId + 1 : -1;

    // Nothing is announced at start-up, nor when a DAW REC instance first
    // learns its channel.
    if (!channelPrimed)
    {
        // Outside DAW REC the first call primes at once. In DAW REC with id -1 it keeps waiting;
        // when the id turns 2, channel 3 is stored without a notice.
        channelPrimed = !dawRec || shown > 0;

        if (channelPrimed)
        {
            lastDawRec = dawRec;
            lastChannel = shown;
        }

        return;
    }

    if (dawRec && shown > 0 && onNotice)
    {
        // The full instruction goes out on entering DAW REC or on getting a channel back after
        // having none; a move from channel 3 to 5 gets the shorter wording.
        if (!lastDawRec || lastChannel <= 0)
            onNotice (session.bridgePortMissing ? portMissingText() : "DAW REC: " + dawRecHint (session.pluginId));
        else if (shown != lastChannel)
            onNotice ("This track's channel is now " + juce::String (shown) +
                      ": set its MIDI input in your DAW to VANTORQUELL, channel " + juce::String (shown) + ".");
    }

    // Stored even when no notice went out, so a change that happens while `onNotice` is unset is
    // not announced later.
    lastDawRec = dawRec;
    lastChannel = shown;
}

// Makes one device the selection here and in the overlay; a null uuid clears it. While the panel
// is open, a device without a frame on the map gets one first. The rebuild at the end destroys the
// rows, so a row must not call this directly from its own handler.
void DevicesPanel::select (const juce::Uuid& uuid)
{
    selected = uuid;

    if (open && !uuid.isNull() && !overlay.viewportNodeOf (uuid).isValid())
    {
        // Stands in for a uuid the overlay does not list; its empty name turns into "Device"
        // below.
        ViewportOverlay::Device device{uuid, {}, false};

        for (const auto& listed : overlay.devices)
            if (listed.uuid == uuid)
                device = listed;

        const auto rect = overlay.frameOf (device);
        PluginProcessor::DeviceInfo info;
        info.uuid = uuid;

        {
            // One edit, so that the new frame goes to the room.
            const vq_touchfield::SystemicProcessor::ScopedSessionEdit scope (processor);
            processor.updateDeviceViewport (info, device.name.isNotEmpty() ? device.name : juce::String ("Device"),
                                            true, {rect.getX(), rect.getY()}, {rect.getWidth(), rect.getHeight()});
        }

        overlay.repaint();
    }

    overlay.selectedDevice = uuid;
    overlay.repaint();
    rebuildRows();
}

// Each row copies its device and its selected state when built, so a change to either shows only
// through new rows. The old ones are destroyed here.
void DevicesPanel::rebuildRows()
{
    ++rebuildCount;

    while (!rows.isEmpty())
        rows.removeLast();

    rows.minimiseStorageOverheads();

    for (const auto& device : devices)
    {
        auto* row = rows.add (std::make_unique<Row> (*this, device, device.uuid == selected));
        klomui::place (rowsColumn, *row).height (klomui::Size::natural());
    }

    // Placed again, so that both follow the rows.
    klomui::place (rowsColumn, connectButton).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    klomui::place (rowsColumn, *install).height (klomui::Size::natural());

    const auto connected = anyConnected();
    // Three cases: no known devices show the install help alone; known but none connected show the
    // button, with the help on request; any connection hides both and shows the hint.
    connectButton.setVisible (!devices.empty() && !connected);
    install->setVisible (devices.empty() || (!connected && showInstall));
    hint.setVisible (connected);

    // The visibilities set above change what the column has to place, so layout comes after them
    // and the scroller's fit comes last.
    klomui::layout (listColumn);
    scroller.fitContent();
    hint.repaint();
}

// Runs `fn` from the message loop, after the current event handler has returned, so it may delete
// the row that asked for it. If the panel is gone by then, nothing happens.
void DevicesPanel::later (std::function<void (DevicesPanel&)> fn)
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<DevicesPanel> (this), fn = std::move (fn)]
        {
            if (auto* panel = safe.getComponent())
                fn (*panel);
        });
}

void DevicesPanel::forget (const juce::Uuid& uuid)
{
    // The uuid is captured by value: the caller's reference may point into a row, which the
    // rebuild in select() destroys.
    later (
        [uuid] (DevicesPanel& panel)
        {
            // Deselected before the processor forgets it, so panel and overlay no longer point at
            // it; another device's selection is left alone.
            if (uuid == panel.selected)
                panel.select (juce::Uuid::null());

            panel.processor.forgetKnownDevice (uuid);
            // Makes the refresh that follows rebuild, whatever its key.
            panel.changeKey.clear();
            panel.refresh();
        });
}

void DevicesPanel::showForgetMenu (juce::Uuid uuid, juce::Rectangle<int> screenArea)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, "Forget");
    // The answer arrives later, when the row or even the panel may be gone; hence the safe pointer
    // and the uuid by value.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                      [safe = juce::Component::SafePointer<DevicesPanel> (this), uuid] (int result)
                      { forgetMenuChosen (safe, uuid, result); });
}

void DevicesPanel::forgetMenuChosen (juce::Component::SafePointer<DevicesPanel> panel, juce::Uuid uuid, int result)
{
    // A menu closed without a choice gives 0, so only the "Forget" item, 1, goes on.
    if (auto* owner = panel.getComponent(); owner != nullptr && result == 1)
        owner->forget (uuid);
}

//==============================================================================
DevicesPanel::Row::Row (DevicesPanel& owner, PluginProcessor::DeviceInfo device, bool isSelected)
    : panel (owner)
    , info (std::move (device))
    , selected (isSelected)
{
    // paint() picks its background by isMouseOver(), so entering and leaving must trigger a
    // repaint.
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    forgetButton.setTooltip ("Forget this device");
    forgetButton.getProperties().set (id::role, 1);
    forgetButton.getProperties().set (id::textSize, 3);
    forgetButton.onClick = [this] { panel.forget (info.uuid); };
    addChildComponent (forgetButton);
    // Offered only on a selected row whose device is offline; getNaturalSize() and resized() go by
    // this visibility.
    forgetButton.setVisible (selected && !info.connected);

    setTooltip (connectionText (info));
}

juce::Point<int> DevicesPanel::Row::getNaturalSize (klomui::SizeHint hint)
{
    // 34 holds the name line. Selected, the text starts at 36 and is 28 high, plus 8 below: 72.
    // The button starts there, 22 high plus 8 below: 102. These must change together with
    // resized() and paint().
    const auto height = !selected ? 34 : (forgetButton.isVisible() ? 102 : 72);
    return {juce::jmax (0, hint.width), height};
}

void DevicesPanel::Row::resized()
{
    if (forgetButton.isVisible())
        forgetButton.setBounds (8, 72, juce::jmin (getWidth(), 84) - 16, 22);
}

void DevicesPanel::Row::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto box = getLocalBounds().toFloat();

    if (selected)
    {
        g.setColour (klomui::tone (3));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (klomui::tone (6));
        g.fillRect (0, 3, 2, juce::jmax (h - 6, 0));
    }
    else if (info.connected)
    {
        g.setColour (isMouseOver() ? klomui::tone (2).interpolatedWith (klomui::tone (3), 0.5f) : klomui::tone (2));
        g.fillRoundedRectangle (box, 6.0f);
    }
    else if (isMouseOver())
    {
        g.setColour (klomui::tone (2));
        g.fillRoundedRectangle (box, 6.0f);
    }

    // The icon's cell is 22 wide, less in a very narrow row: (22 - 16) / 2 + 8 puts the 16-pixel
    // icon at x 11.
    const auto c = juce::jmin (w - 16, 22);
    const auto icon = info.via.isNotEmpty() ? "grid" : (info.overUsb ? "usb" : "wifi");
    g.setColour (info.connected ? juce::Colour (0xFF5FD68A) : klomui::tone (8));
    drawIcon (g, icon, juce::Rectangle<float> ((float)((c - 16) / 2 + 8), 9.0f, 16.0f, 16.0f));

    // The gap shrinks before the name gets a negative width: at width 200 the name starts at 38
    // and has 154; at width 40 the gap is 2 and the name has 0.
    const auto m = juce::jmin (w - 16 - c, 8);
    g.setColour (klomui::tone (info.connected ? 6 : 8));
    g.setFont (klomui::font (2, false));
    g.drawText (info.name, c + 8 + m, 6, w - 16 - c - m, 22, juce::Justification::centredLeft, true);

    if (selected)
    {
        g.setColour (klomui::tone (info.connected ? 7 : 8));
        g.setFont (klomui::font (3, false));
        // At most two lines in the 28 pixels; the scale of 1.0 keeps the letters from being
        // squeezed to fit.
        g.drawFittedText (connectionText (info), 8, 36, w - 16, 28, juce::Justification::topLeft, 2, 1.0f);
    }
}

void DevicesPanel::Row::mouseDown (const juce::MouseEvent& e)
{
    // Such a click never selects; on a connected device it does nothing, as the menu is for
    // offline ones.
    if (e.mods.isCtrlDown() || e.mods.isPopupMenu())
    {
        if (!info.connected)
            panel.showForgetMenu (info.uuid, juce::Rectangle<int> (1, 1).withPosition (e.getScreenPosition()));

        return;
    }

    // In a selected row only the name strip, y 0 to 27, selects again; the connection text and the
    // space around the button ignore clicks.
    if (selected && e.y >= 28)
        return;

    // Posted with a copy of the uuid, since select() rebuilds the rows and destroys this one.
    panel.later ([uuid = info.uuid] (DevicesPanel& owner) { owner.select (uuid); });
}
