#pragma once

#include "bridge/JitterBufferSlot.h"
#include "bridge/PeerActivityMonitor.h"
#include "bridge/erae/EraeAnnouncer.h"
#include "bridge/erae/EraeTouchFields.h"
#include "bridge/main/BridgeSurfaceSession.h"
#include "bridge/midi/MidiDeviceListConnection.h"
#include "bridge/midi/MidiPorts.h"
#include "bridge/rooms/RoomTiles.h"
#include "bridge/usb/UsbRelays.h"
#include "ui_toolkit/controls/Switch.h"
#include "vq_networking/diagnostics/DiagnosticsComponent.h"
#include "vq_networking/peer/SessionRooms.h"
#include "vq_touchfield/messages/WindowMessage.h"
#include "vq_touchfield/session/SystemicProcessor.h"
#include "vq_usblink/host/DefaultBackends.h"
#include "vq_usblink/host/Host.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Who the bridge is on the network. A base of its own, built before the
    session base goes online, because the network threads may ask for it
    from then on. */
struct BridgeIdentity
{
    vq_networking::PeerDefinition definition;
};

/** The bridge's working body: the content of its window and, at the same time,
    its peer and session processor, the daemon "VANTORQUELL" of its room.

    It passes the room's "/midi" through the jitter buffer to its virtual MIDI
    source for the DAW, shows or hides its window when a peer asks, hosts the
    USB link, serves the Erae surfaces and tells the plug-ins about them, keeps
    the session-rooms switch, the room tiles and the chosen room, and writes
    its own section of the diagnostic report.

    Threads: everything on the message thread, except the "/midi" and "/window"
    handlers and the note releaser, which the peer calls on its network threads:
    they only count, enqueue into the jitter buffer under its slot's shared lock,
    or queue work for the message thread. */
class MainComponent final : private BridgeIdentity, public juce::Component, public vq_touchfield::SystemicProcessor
{
public:
    /** The virtual MIDI source's name, and the bridge's name everywhere else. */
    static inline const juce::String midiDeviceName{"VANTORQUELL"};

    /** What the bridge takes from its surroundings; the defaults are the program's. */
    struct Services
    {
        /** "major.minor.patch", for the peer definition, the log and the report. */
        juce::String version{"0.8.3"};
        /** Null: the system's MIDI (or the recording file that VQ_MIDI_OUTPUT_FILE names). */
        MidiPorts* midiPorts = nullptr;
        /** Makes each Erae surface's touch field on the session. */
        BridgeSurfaceSession::FieldMaker makeEraeField;
        /** Makes the USB host's backends; unset, the host has none. */
        vq_usblink::Host::BackendFactory usbBackends = vq_usblink::makeDefaultBackendFactory();
    };

    /** Ends the held notes of senders that left, or whose messages may have
        been lost, through whatever jitter buffer the bridge has at the time. */
    class NoteReleaser : public vq_networking::Peer::PeerPathChangedListener,
                         public vq_networking::Peer::PeerDisconnectedListener
    {
    public:
        explicit NoteReleaser (MainComponent& owner);

        void onPeerMessagesMayBeLost (const juce::Uuid& peer) override;
        void onPeerDisconnected (const juce::Uuid& peer) override;

    private:
        MainComponent& owner;
    };

    MainComponent();
    explicit MainComponent (Services services);
    ~MainComponent() override;

    /** Moves the bridge to a room (clamped to 1..16), stores it in the settings
        file and repaints the tiles. Message thread. */
    void setRoomFromUser (int room);

    /** The text of one room of the menu. Message thread. */
    juce::String describeRoomForMenu (int room) const;

    /** Whether session rooms are on, as the watcher last saw the flag file. */
    bool areSessionRoomsEnabled() const noexcept { return sessionRoomsWatcher.getLastValueSeen(); }

    /** "open", "couldn't be created" or "not open yet". */
    const juce::String& getMidiStatus() const noexcept { return midiStatus; }

    /** The window's top line: what the bridge is for, or, when its MIDI port
        could not be made, that and why. */
    juce::String headerText() const;

    /** True while a MIDI output, its sink and a jitter buffer exist. */
    bool isForwardingMidi() const { return jitterBuffer.isOpen(); }

    /** The identifier of the output the jitter buffer plays to, or empty. Message thread. */
    juce::String getMidiOutputIdentifier() const;

    /** The connected Erae surfaces, as last logged: names joined with ", ", or "none". */
    const juce::String& getEraeSummary() const noexcept { return eraeAnnouncer.getSummary(); }

    const PeerActivityMonitor& getActivityMonitor() const noexcept { return activityMonitor; }

    vq_networking::PeerDefinition getPeerDefinition() const override;
    vq_networking::PeerContext getPeerContext() const override;
    void addDiagnostics (vq_networking::DiagnosticReport& report) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void handleMidi (const vq_networking::MidiMessage& message, const juce::Uuid& sender);
    void handleWindow (const vq_touchfield::WindowMessage& message, const juce::Uuid& sender);
    void showWindow (bool shouldShow);
    void midiDevicesChanged();
    void sessionRoomsSwitched (bool on);
    void sessionRoomsChanged (bool enabled);
    int chooseStartRoom() const;

    // The system's MIDI unless the caller brings its own; both outlive everything that opens ports.
    std::unique_ptr<MidiPorts> systemMidiPorts;
    MidiPorts& midiPorts;

    PeerActivityMonitor activityMonitor;
    vq_networking::Peer::OSCMessageListenerT<vq_networking::MidiMessage> midiListener;
    vq_networking::Peer::OSCMessageListenerT<vq_touchfield::WindowMessage> windowListener;
    // The jitter buffer with its sink: swapped under the slot's lock, which the
    // "/midi" handler and the note releaser share while they enqueue.
    JitterBufferSlot jitterBuffer{activityMonitor};
    NoteReleaser noteReleaser{*this};
    std::unique_ptr<MidiDeviceListConnection> midiDeviceListConnection;
    std::unique_ptr<MidiOutputPort> midiOutput;
    vq_usblink::Host usbHost;
    UsbRelays usbRelays{usbHost};
    vq_networking::DiagnosticsComponent diagnostics{*this};
    RoomTiles roomTiles{*this};
    juce::Rectangle<int> headerArea, headerTextArea, roomsPanel, diagnosticsPanel;
    klomui::Switch sessionRoomsSwitch;
    vq_networking::SessionRooms::Watcher sessionRoomsWatcher;
    BridgeSurfaceSession surfaceSession;
    EraeConnect::EraeTouchFields eraeTouchFields;
    EraeConnect::EraeAnnouncer::PeerRoom eraeRoom{*this};
    EraeConnect::EraeAnnouncer eraeAnnouncer;
    juce::String midiStatus;
    juce::String midiFailure;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
