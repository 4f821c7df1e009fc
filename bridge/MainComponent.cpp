/*
 * Connects a room's peers to a MIDI output for the DAW and draws the bridge's window. Incoming
 * "/midi" goes through handleMidi into the jitter buffer slot, while window requests are queued by
 * handleWindow and carried out later by showWindow. The constructor opens the output before it
 * registers the handlers that feed it, and the destructor removes those handlers before it closes
 * the buffer. Flipping the session-rooms switch only writes the flag; the watcher then reports the
 * change, and sessionRoomsChanged updates room, tiles and layout.
 */
#include "MainComponent.h"

#include "bridge/main/DaemonReport.h"
#include "bridge/main/MainLayout.h"
#include "bridge/midi/CompleteMidiMessage.h"
#include "bridge/midi/JuceMidiSink.h"
#include "bridge/midi/SystemMidiPorts.h"
#include "bridge/midi/VirtualMidiSource.h"
#include "bridge/shell/BridgeSettings.h"
#include "bridge/usb/BridgeUsbOptions.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/rooms/RoomTile.h"
#include "vq_touchfield/session/BridgeMidiPort.h"

namespace
{
using vq_networking::Diagnostics;

void log (const juce::String& line)
{
    if (Diagnostics::isEnabled())
        Diagnostics::log (line);
}

// "0.8.3" becomes {0, 8, 3}, while "0.8" has two parts and becomes {0, 0, 0}.
vq_networking::VersionNumber versionFromText (const juce::String& text)
{
    // Three numbers or nothing: a version of another shape is no version.
    const auto parts = juce::StringArray::fromTokens (text, ".", {});

    if (parts.size() != 3)
        return {0, 0, 0};

    return {parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue()};
}

// Fills own only when the caller gave no ports, so given ports stay the caller's to delete. The
// constructor passes systemMidiPorts as own, which works because that member is declared, and so
// built, before the midiPorts reference.
MidiPorts& portsToUse (MidiPorts* given, std::unique_ptr<MidiPorts>& own)
{
    if (given != nullptr)
        return *given;

    own = std::make_unique<SystemMidiPorts>();
    return *own;
}

// Written as 0xAARRGGBB, each fully opaque.
constexpr juce::uint32 backgroundColour = 0xff0f0f10;
constexpr juce::uint32 panelColour = 0xff18181a;
constexpr juce::uint32 headerTextColour = 0xffe2e2e6;
} // namespace

//==============================================================================
MainComponent::NoteReleaser::NoteReleaser (MainComponent& ownerToUse)
    : owner (ownerToUse)
{
}

void MainComponent::NoteReleaser::onPeerMessagesMayBeLost (const juce::Uuid& peer)
{
    owner.jitterBuffer.releasePeer (peer, false);
}

void MainComponent::NoteReleaser::onPeerDisconnected (const juce::Uuid& peer)
{
    owner.jitterBuffer.releasePeer (peer, true);
}

//==============================================================================
MainComponent::MainComponent()
    : MainComponent (Services{})
{
}

MainComponent::MainComponent (Services services)
    : BridgeIdentity{{daemonPeerName, versionFromText (services.version), false}}
    , midiPorts (portsToUse (services.midiPorts, systemMidiPorts))
    , midiListener (*this, [this] (const auto& message, const auto& sender) { handleMidi (message, sender); })
    , windowListener (*this, [this] (const auto& message, const auto& sender) { handleWindow (message, sender); })
    , usbHost (makeBridgeUsbOptions(), std::move (services.usbBackends))
    , sessionRoomsWatcher ([this] (bool enabled) { sessionRoomsChanged (enabled); })
    , surfaceSession (*this, std::move (services.makeEraeField))
    , eraeTouchFields (surfaceSession, midiPorts)
    , eraeAnnouncer (eraeRoom, [this] { return eraeTouchFields.getConnected(); })
    , midiStatus (VirtualMidiSource::notOpenYet)
{
    sessionRoomsSwitch.label = "Enable session rooms";
    sessionRoomsSwitch.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Done in the body, since the announcer is a member and does not exist yet while the bases are
    // built.
    addPeerConnectedListener (&eraeAnnouncer);

    Diagnostics::initialise (midiDeviceName, BridgeSettings::getDiagnosticsFolder());
    log (midiDeviceName + " v" + getPeerDefinition().version.toString() + " started, peer " + getUuid().toString());

    eraeTouchFields.onChange = [this] { eraeAnnouncer.devicesChanged(); };
    // Called once by hand to cover surfaces that connected before onChange was set.
    eraeAnnouncer.devicesChanged();

    // Uses setRoom and not setRoomFromUser, so that starting with session rooms off goes to room 1
    // without overwriting the stored room.
    setRoom (chooseStartRoom());

    midiDeviceListConnection = MidiDeviceListConnection::make (midiPorts, [this] { midiDevicesChanged(); });

    auto source = VirtualMidiSource::create (midiPorts, midiDeviceName);
    // Kept even when no output came back: headerText, getPeerContext and the diagnostic report all
    // go by this status.
    midiStatus = source.status;
    midiFailure = source.failure;

    // Without an output the slot stays closed, and "/midi" is counted but dropped until
    // midiDevicesChanged manages to open a port.
    if (source.output != nullptr)
    {
        midiOutput = std::move (source.output);
        jitterBuffer.open (std::make_unique<JuceMidiSink> (*midiOutput));
    }

    // From here on network threads may call the handlers, so this comes after the attempt to open
    // the buffer.
    addOSCMessageListener (&midiListener);
    addOSCMessageListener (&windowListener);
    addPeerPathChangedListener (&noteReleaser);
    addPeerDisconnectedListener (&noteReleaser);

    usbHost.start();

    roomTiles.onRoomChosen = [this] (int room) { setRoomFromUser (room); };
    addChildComponent (roomTiles);
    roomTiles.setVisible (areSessionRoomsEnabled());

    sessionRoomsSwitch.on = areSessionRoomsEnabled();
    sessionRoomsSwitch.setTooltip ("For every KLOM and this app on this computer: off, everyone plays in room 1");
    sessionRoomsSwitch.onToggle = [this] (bool on) { sessionRoomsSwitched (on); };
    addAndMakeVisible (sessionRoomsSwitch);

    addAndMakeVisible (diagnostics);

    setOpaque (true);
    // Calls resized at once, so the switch's label and the tiles' visibility, which the layout
    // reads, must be set by now.
    setSize (600, 400);
    setWantsKeyboardFocus (true);
}

MainComponent::~MainComponent()
{
    // After this no network thread calls into the component: removing a
    // listener waits for a handler that is running.
    removePeerDisconnectedListener (&noteReleaser);
    removePeerPathChangedListener (&noteReleaser);
    removeOSCMessageListener (&windowListener);
    removeOSCMessageListener (&midiListener);

    // The buffer and its sink go while the output they play to still exists.
    jitterBuffer.close();
    usbHost.stop();

    removePeerConnectedListener (&eraeAnnouncer);
    // The callback uses eraeAnnouncer, which is declared after eraeTouchFields and so destroyed
    // before it; clearing it keeps a late change from reaching a dead object.
    eraeTouchFields.onChange = nullptr;

    // Leaves the room before the members go, as every peer does.
    disconnect();
}

//==============================================================================
int MainComponent::chooseStartRoom() const
{
    // A stored room outside 1..16 is clamped by the move, and stays in the
    // file until the user picks a room.
    return areSessionRoomsEnabled() ? BridgeSettings::readRoom() : 1;
}

void MainComponent::setRoomFromUser (int room)
{
    setRoom (room);
    // The room is read back after the move so that the file gets the clamped number: asking for 20
    // stores 16.
    BridgeSettings::storeRoom (getRoom());
    roomTiles.repaint();
}

juce::String MainComponent::describeRoomForMenu (int room) const
{
    const auto tile = vq_touchfield::RoomTile::describe (*this, room);

    if (tile.state != vq_touchfield::RoomTile::empty)
        return juce::String (room) + " - " + tile.text;

    return juce::String (room) + " - empty";
}

void MainComponent::sessionRoomsSwitched (bool on)
{
    if (!vq_networking::SessionRooms::setEnabled (on))
    {
        // The flag file keeps its state, so the switch goes back to it.
        log ("Session rooms: couldn't write " + vq_networking::SessionRooms::getFile().getFullPathName());
        sessionRoomsSwitch.on = areSessionRoomsEnabled();
        sessionRoomsSwitch.repaint();
        return;
    }

    // Lets the watcher notice the new flag now. Room and layout are left to sessionRoomsChanged,
    // so a change made here and one made by another program take the same path.
    sessionRoomsWatcher.poll();
}

void MainComponent::sessionRoomsChanged (bool enabled)
{
    log (juce::String ("Session rooms ") + (enabled ? "enabled" : "disabled"));

    // Already equal when the user flipped this switch; different when the flag changed elsewhere.
    if (sessionRoomsSwitch.on != enabled)
    {
        sessionRoomsSwitch.on = enabled;
        sessionRoomsSwitch.repaint();
    }

    roomTiles.setVisible (enabled);

    // Also stores room 1, so enabling session rooms again does not bring back the room chosen
    // earlier.
    if (!enabled)
        setRoomFromUser (1);

    // Showing or hiding the tiles does not resize this component, so the layout, which depends on
    // their visibility, is run by hand.
    resized();
    repaint();
}

//==============================================================================
void MainComponent::handleMidi (const vq_networking::MidiMessage& message, const juce::Uuid& sender)
{
    // Only a peer of the room (or this one) may play into the DAW's recording,
    // and only whole messages: a fragment would garble whatever follows it.
    if (sender.isNull())
        return;

    if (!isCompleteMidiMessage (message.midi.getRawData(), (size_t)message.midi.getRawDataSize()))
        return;

    // Messages rejected above never get here, so they do not show up in the sender's received
    // count either.
    jitterBuffer.receive (message, sender);
}

void MainComponent::handleWindow (const vq_touchfield::WindowMessage& message, const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    // Any value other than show hides the window. The result is worked out now and captured as a
    // bool, because the message reference may no longer be valid when the queued call runs.
    const auto shouldShow = message.value == vq_touchfield::WindowMessage::show;
    callOnTimer ([this, shouldShow] { showWindow (shouldShow); });
}

void MainComponent::showWindow (bool shouldShow)
{
    // Without a parent, getTopLevelComponent would return this component itself, and the code
    // below would hide or raise the content instead of a window.
    if (getParentComponent() == nullptr)
        return;

    auto* window = getTopLevelComponent();

    if (!shouldShow)
    {
        window->setVisible (false);
        return;
    }

    window->setVisible (true);
    // Comes before toFront, which also asks for the keyboard focus, so that the window is raised
    // within the active application.
    juce::Process::makeForegroundProcess();
    window->toFront (true);
}

//==============================================================================
juce::String MainComponent::getMidiOutputIdentifier() const
{
    // Empty while there is no output, so midiDevicesChanged then takes a port of the right name
    // whatever its identifier.
    return midiOutput != nullptr ? midiOutput->getIdentifier() : juce::String();
}

// Looks for an output that has the bridge's name but not the identifier in use, as when the port
// came back under a new one. The first such port that opens replaces the current output; if none
// does, output and buffer stay as they are.
void MainComponent::midiDevicesChanged()
{
    for (const auto& info : midiPorts.getAvailableOutputs())
    {
        // The open one stays open: reopening it would only cut what is under way.
        if (info.name != midiDeviceName || info.identifier == getMidiOutputIdentifier())
            continue;

        auto opened = midiPorts.openOutput (info.identifier);

        if (opened == nullptr)
            continue;

        log ("MainComponent: MIDI output '" + midiDeviceName + "' reopened as " + info.identifier);

        // The retiring buffer sends what it holds, its held notes ended, to the
        // old output before that output closes.
        auto retiring = std::move (midiOutput);
        // Set before the new sink is made, because the sink plays to *midiOutput; the local
        // variable keeps the old port alive meanwhile.
        midiOutput = std::move (opened);
        jitterBuffer.open (std::make_unique<JuceMidiSink> (*midiOutput));
        retiring.reset();
        return;
    }
}

//==============================================================================
vq_networking::PeerDefinition MainComponent::getPeerDefinition() const { return definition; }

vq_networking::PeerContext MainComponent::getPeerContext() const
{
    vq_networking::PeerContext context;
    context.computerName = juce::SystemStats::getComputerName();
    context.hostName = "Standalone";

    // Peers hear of the port only if it was opened, so none is told of a port that could not be
    // made.
    if (midiStatus == VirtualMidiSource::open)
        vq_touchfield::bridge_midi_port::report (context, midiDeviceName);

    return context;
}

void MainComponent::addDiagnostics (vq_networking::DiagnosticReport& report)
{
    SystemicProcessor::addDiagnostics (report);
    report.add (DaemonReport::path, DaemonReport::text (getPeerDefinition().version.toString(), midiDeviceName,
                                                        midiStatus, isForwardingMidi(), areSessionRoomsEnabled()));
}

//==============================================================================
void MainComponent::resized()
{
    MainLayout::Input input;
    input.width = getWidth();
    input.height = getHeight();
    input.roomTilesVisible = roomTiles.isVisible();
    input.columns = roomTiles.columns;
    input.gap = juce::roundToInt (roomTiles.gap);
    input.tileAspect = roomTiles.tileAspect;
    // switchHeight works from the input itself, so the fields above are filled in first.
    input.switchNaturalWidth = sessionRoomsSwitch.getNaturalSize ({-1, MainLayout::switchHeight (input)}).getX();

    const auto layout = MainLayout::compute (input);
    headerArea = layout.headerArea;
    headerTextArea = layout.headerText;
    roomsPanel = layout.roomsPanel;
    diagnosticsPanel = layout.diagnosticsPanel;
    sessionRoomsSwitch.setBounds (layout.sessionRoomsSwitch);

    // Without a place in the layout the tiles keep their previous bounds.
    if (layout.roomTiles.has_value())
        roomTiles.setBounds (*layout.roomTiles);

    diagnostics.setBounds (layout.diagnostics);
}

void MainComponent::paint (juce::Graphics& g)
{
    // setOpaque (true) promises JUCE that this component covers its whole area, so the background
    // is filled before the panels.
    g.fillAll (juce::Colour (backgroundColour));

    g.setColour (juce::Colour (panelColour));
    g.fillRoundedRectangle (roomsPanel.toFloat(), 10.0f);
    g.fillRoundedRectangle (diagnosticsPanel.toFloat(), 10.0f);

    // The same test as in headerText, so the alert colour appears together with the failure text.
    const auto portMissing = midiStatus == VirtualMidiSource::couldNotBeCreated;
    klomui::wholeTextLayout (
        headerText(), {klomui::font (klomui::Text::body, false), klomui::font (klomui::Text::caption, false)},
        portMissing ? klomui::coloursFor (klomui::Role::alert).outline : juce::Colour (headerTextColour),
        headerTextArea.toFloat(), juce::Justification::centredLeft)
        .draw (g, headerTextArea.toFloat());
}

juce::String MainComponent::headerText() const
{
    if (midiStatus != VirtualMidiSource::couldNotBeCreated)
        return "VANTORQUELL bridge is a utility app that lets your DAW record MIDI from the KLOM plugin.";

    // The colon is added only with a reason to follow it, so an empty midiFailure gives "could not
    // be made." and nothing dangling.
    return "The MIDI port \"" + midiDeviceName + "\" could not be made" +
           (midiFailure.isNotEmpty() ? ": " + midiFailure : juce::String()) +
           ". DAW REC cannot reach your DAW until it can.";
}

// The component takes the focus but uses no key; returning false lets JUCE offer the key to its
// parents.
bool MainComponent::keyPressed (const juce::KeyPress&) { return false; }
