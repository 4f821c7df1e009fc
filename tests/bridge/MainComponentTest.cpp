/*
 * Runs a whole MainComponent against real peers and checks what comes out: recorded MIDI, log
 * lines, stored settings, layout and messages sent back. A test first makes a BridgeHome, because
 * the environment it sets must be in place when the bridge starts, then the bridge, then any
 * RoomPeer, which has to meet the bridge before it sends. Network traffic and port changes take
 * effect later, so tests poll with pumpUntil() or send a marker message behind the one under test.
 * Where a test needs to add or refuse MIDI ports, it passes FakeMidiPorts through the services.
 */
#include "bridge/MainComponent.h"

#include "FakeMidiPorts.h"
#include "RoomPeer.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "bridge/erae/FakeErae.h"
#include "bridge/shell/BridgeSettings.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/messages/ExternalDevicesMessage.h"
#include "vq_touchfield/session/BridgeMidiPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

/* The bridge's main component as the program has it: on the test's private
   network with other peers of its room, its virtual MIDI source recording to
   a file (VQ_MIDI_OUTPUT_FILE) or on in-process ports, its files in a folder of
   the test's own. */

namespace
{
using namespace vq_test;
using vq_networking::SessionRooms;

/** The bridge's surroundings: user folders, the recording file and a USB
    multiplexer address nobody answers on. */
struct BridgeHome
{
    BridgeHome()
        : dataHome ("XDG_DATA_HOME", home.folder.getFullPathName().toRawUTF8())
        , runtime ("XDG_RUNTIME_DIR", home.folder.getFullPathName().toRawUTF8())
        , usbmux ("USBMUXD_SOCKET_ADDRESS", (home / "no-usbmuxd").getFullPathName().toRawUTF8())
        , recording ("VQ_MIDI_OUTPUT_FILE", (home / "recorded-midi.txt").getFullPathName().toRawUTF8())
    {
    }

    /** The lines the virtual source recorded so far. */
    std::vector<std::string> recorded() const
    {
        // The file is read afresh on each call, so polling callers see new lines as they are
        // added. A file that does not exist yet reads as empty text and gives no lines.
        juce::StringArray lines;
        lines.addLines ((home / "recorded-midi.txt").loadFileAsString());
        lines.removeEmptyStrings();

        std::vector<std::string> result;

        for (const auto& line : lines)
            result.push_back (line.toStdString());

        return result;
    }

    // Looks for one whole line anywhere in the recording, so a line that was recorded earlier
    // satisfies it at once. A marker must therefore use bytes that the test has not sent before.
    bool waitForRecorded (const std::string& line) const
    {
        return pumpUntil (
            [&]
            {
                const auto lines = recorded();
                return std::find (lines.begin(), lines.end(), line) != lines.end();
            });
    }

    // Puts the recording on one line for failure messages, for example "b0 07 01|90 3c 64|".
    std::string recordedText() const
    {
        std::string text;

        for (const auto& line : recorded())
            text += line + "|";

        return text;
    }

    // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper only:
    // the calling test is marked as failed but runs on.
    static void writeRoomsFlag (const juce::String& text)
    {
        SessionRooms::getFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (SessionRooms::getFile().replaceWithText (text));
    }

    // Joins all log files, so a search does not depend on which of them holds the line. Lines from
    // earlier in the same test match too.
    static juce::String logText()
    {
        juce::String text;

        for (const auto& file : vq_networking::Diagnostics::getLogFiles())
            text << file.loadFileAsString();

        return text;
    }

    // Must stay declared before the overrides: members are built in this order, and their values
    // are paths inside this folder.
    TemporaryFolder home;
    ScopedEnvironment dataHome, runtime, usbmux, recording;
};

// Searches direct children only and takes the first match. It throws instead of returning null, so
// a test without a switch fails here with a clear message. The reference is valid only while the
// bridge lives.
klomui::Switch& roomsSwitchOf (MainComponent& bridge)
{
    for (auto* child : bridge.getChildren())
        if (auto* found = dynamic_cast<klomui::Switch*> (child))
            return *found;

    throw std::runtime_error ("no switch");
}

RoomTiles& tilesOf (MainComponent& bridge)
{
    for (auto* child : bridge.getChildren())
        if (auto* found = dynamic_cast<RoomTiles*> (child))
            return *found;

    throw std::runtime_error ("no tiles");
}

juce::Component& diagnosticsOf (MainComponent& bridge)
{
    for (auto* child : bridge.getChildren())
        if (auto* found = dynamic_cast<vq_networking::DiagnosticsComponent*> (child))
            return *found;

    throw std::runtime_error ("no diagnostics");
}

/** Runs the work the bridge has queued for its message thread so far. */
void runQueuedWork (MainComponent& bridge)
{
    // The flag is shared with the callback, so it still exists if waiting is given up and the
    // callback runs later. The helper relies on callOnTimer() running work in the order it was
    // given.
    auto done = std::make_shared<std::atomic<bool>> (false);
    bridge.callOnTimer ([done] { *done = true; });
    ASSERT_TRUE (pumpUntil ([&] { return done->load(); }));
}

vq_networking::MidiMessage midi (const juce::MidiMessage& message)
{
    return vq_networking::MidiMessage (message, juce::Time::getCurrentTime());
}

/** A "/midi" whose blob is not one whole MIDI message. */
vq_networking::OSCMessage brokenMidi (std::initializer_list<juce::uint8> bytes)
{
    const std::vector<juce::uint8> raw (bytes);
    vq_networking::OSCMessage message{juce::OSCAddressPattern ("/midi")};
    message.addBlob (juce::MemoryBlock (raw.data(), raw.size()));
    message.addBlob (juce::MemoryBlock (8, true));
    return message;
}

// An address of the private network that no peer of the room has.
const vq_networking::Address stranger{"198.18.0.9", 40404};
} // namespace

TEST (BridgeMainComponent, StartsAsTheRoomsDaemonWithItsLineAndAnOpenSource)
{
    BridgeHome home;
    MainComponent bridge;

    const auto definition = bridge.getPeerDefinition();
    EXPECT_EQ (definition.name, "VANTORQUELL");
    EXPECT_FALSE (definition.isSessionHolder);
    EXPECT_EQ (definition.version, vq_networking::VersionNumber::fromString ("0.8.3"));
    EXPECT_EQ (bridge.getPeerContext().hostName, "Standalone");
    EXPECT_EQ (bridge.getPeerContext().computerName, juce::SystemStats::getComputerName());
    EXPECT_TRUE (bridge.isConnected());
    // Alone in its room, the bridge is the one daemon it lists.
    EXPECT_EQ (bridge.getDaemons(), std::vector<juce::Uuid>{bridge.getUuid()});

    EXPECT_EQ (bridge.getMidiStatus(), "open");
    EXPECT_TRUE (bridge.isForwardingMidi());
    EXPECT_EQ (bridge.getRoom(), 1);
    EXPECT_EQ (bridge.getEraeSummary(), "none");
    EXPECT_EQ (bridge.getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    EXPECT_TRUE (bridge.isOpaque());
    EXPECT_TRUE (bridge.getWantsKeyboardFocus());
    // Returning false leaves the key unhandled, so JUCE offers it to the parent components.
    EXPECT_FALSE (bridge.keyPressed (juce::KeyPress ('a')));

    // The log lives beside the settings file, and starts with the bridge's line.
    ASSERT_TRUE (vq_networking::Diagnostics::getLogFolder().has_value());
    EXPECT_EQ (*vq_networking::Diagnostics::getLogFolder(), BridgeSettings::getDiagnosticsFolder());
    EXPECT_EQ (BridgeSettings::getDiagnosticsFolder().getParentDirectory(), home.home / "VANTORQUELL");
    EXPECT_TRUE (BridgeHome::logText().contains ("VANTORQUELL v0.8.3 started, peer " + bridge.getUuid().toString()));
}

TEST (BridgeMainComponent, WithoutAVirtualSourceItSaysSoAndRunsOnWithoutForwarding)
{
    BridgeHome home;
    FakeMidiPorts ports;
    // Has to be set before the bridge is built, since the port is created during construction and
    // the status is checked right after it.
    ports.virtualOutputsWork = false;
    MainComponent::Services services;
    // Only a pointer is handed over, so the ports are declared before the bridge and outlive it.
    services.midiPorts = &ports;
    MainComponent bridge (services);

    EXPECT_EQ (bridge.getMidiStatus(), "couldn't be created");
    EXPECT_FALSE (bridge.isForwardingMidi());
    EXPECT_TRUE (bridge.isConnected());
    EXPECT_TRUE (BridgeHome::logText().contains ("MainComponent: failed to create virtual MIDI device 'VANTORQUELL'"));

    vq_networking::DiagnosticReport report;
    bridge.addDiagnostics (report);
    EXPECT_EQ (report.getEntries().at ("daemon/daemon.txt").text,
               "VANTORQUELL v0.8.3\nMIDI port \"VANTORQUELL\": couldn't be created\nForwarding MIDI: no\n"
               "Session rooms: disabled\n");

    // Still counted per sender.
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getPeerAddresses().count (bridge.getUuid()) > 0; }));
    // The bridge sends to itself over TCP, which needs the address waited for above. With no
    // output open, the message is counted on arrival and goes no further.
    bridge.sendTcp (midi (juce::MidiMessage::controllerEvent (1, 7, 1)), bridge.getUuid());
    EXPECT_TRUE (pumpUntil ([&] { return bridge.getActivityMonitor().statsOf (bridge.getUuid()).received == 1; }));

    // A port of the bridge's name that shows up later becomes its way out; the
    // status stays what the start found.
    ports.addOutput ("VANTORQUELL", "late");
    ASSERT_TRUE (pumpUntil ([&] { return bridge.isForwardingMidi(); }));
    EXPECT_EQ (bridge.getMidiOutputIdentifier(), "late");
    EXPECT_EQ (bridge.getMidiStatus(), "couldn't be created");
    bridge.sendTcp (midi (juce::MidiMessage::controllerEvent (1, 7, 2)), bridge.getUuid());
    // Exactly one message: the controller value 1 sent while there was no output was not kept for
    // this port, only the value 2 arrives.
    EXPECT_TRUE (pumpUntil ([&] { return ports.sentOn ("late").size() == 1; }));
}

TEST (BridgeMainComponent, WithoutItsMidiPortTheWindowSaysSoAndWhyAndTheRoomHearsNoPort)
{
    BridgeHome home;
    FakeMidiPorts ports;
    ports.virtualOutputsWork = false;
    ports.virtualOutputFailure =
        "this computer has no ALSA sequencer (no /dev/snd/seq; the snd-seq module is not loaded)";
    MainComponent::Services services;
    services.midiPorts = &ports;
    MainComponent bridge (services);

    EXPECT_EQ (bridge.headerText(),
               "The MIDI port \"VANTORQUELL\" could not be made: this computer has no ALSA sequencer (no /dev/snd/seq; "
               "the snd-seq module is not loaded). DAW REC cannot reach your DAW until it can.");
    EXPECT_TRUE (BridgeHome::logText().contains ("failed to create virtual MIDI device 'VANTORQUELL': this computer "
                                                 "has no ALSA sequencer"));
    // The peer context is what the bridge tells the room about itself, so other peers can see from
    // it that the port is absent.
    EXPECT_FALSE (vq_touchfield::bridge_midi_port::reports (bridge.getPeerContext(), "VANTORQUELL"));

    // The whole sentence fits the window's top line at its size.
    const juce::Rectangle<float> header (14.0f, 8.0f, 572.0f, 44.0f);
    // The rectangle is the 600 pixel window less 14 on either side, which gives 572. Both the body
    // and the caption font are offered for the layout, and the whole sentence has to fit with
    // them.
    EXPECT_TRUE (
        klomui::layoutFits (klomui::wholeTextLayout (
                                bridge.headerText(),
                                {klomui::font (klomui::Text::body, false), klomui::font (klomui::Text::caption, false)},
                                juce::Colours::white, header, juce::Justification::centredLeft),
                            header));

    // Painted at the top, in the alert tone.
    {
        klomui::KlomLookAndFeel look;
        bridge.setLookAndFeel (&look);
        // Cleared to transparent, so a pixel has red in it only if something was painted there.
        juce::Image image (juce::Image::ARGB, 600, 400, true);
        {
            juce::Graphics g (image);
            bridge.paintEntireComponent (g, false);
        }
        // The look lives only in this block, so the bridge must let go of it before the block
        // ends.
        bridge.setLookAndFeel (nullptr);
        const auto alert = klomui::coloursFor (klomui::Role::alert).outline;
        // Counts strongly red pixels inside the header: x from 14 to 585 and y from 8 to 51, the
        // same 572 by 44 area as above. The alert tone must itself have more than 160 red,
        // otherwise the count stays 0 and the check fails.
        int inked = 0;

        for (int y = 8; y < 52; ++y)
            for (int x = 14; x < 586; ++x)
                inked += image.getPixelAt (x, y).getRed() > 160 && alert.getRed() > 160 ? 1 : 0;

        EXPECT_GT (inked, 200) << "the words show in the window's top line";
    }

    // With its port, the bridge tells the room the port's name.
    MainComponent working;
    // This bridge uses the default services, so its virtual source records to the file and opens
    // normally, while the first bridge is still running beside it.
    EXPECT_TRUE (working.headerText().startsWith ("VANTORQUELL bridge is a utility app"));
    EXPECT_TRUE (vq_touchfield::bridge_midi_port::reports (working.getPeerContext(), "VANTORQUELL"));
}

TEST (BridgeMainComponent, MidiFromAPeerReachesTheSinkButNotFromStrangersNorBroken)
{
    BridgeHome home;
    MainComponent bridge;
    RoomPeer plugin ("KLOM");
    ASSERT_TRUE (plugin.meet (bridge, "VANTORQUELL"));

    // A stranger first, then the bridge's own message (as in DAW REC mode) on the same way in.
    bridge.sendToSelf (midi (juce::MidiMessage::controllerEvent (1, 9, 9)), stranger);
    bridge.sendTcp (midi (juce::MidiMessage::controllerEvent (1, 7, 1)), bridge.getUuid());
    ASSERT_TRUE (home.waitForRecorded ("b0 07 01")) << home.recordedText();

    // From the peer: a torn message, one with a stray status byte, then a whole note.
    plugin.sendTcp (brokenMidi ({0x90, 0x3c}), bridge.getUuid());
    plugin.sendTcp (brokenMidi ({0x90, 0x3c, 0x90}), bridge.getUuid());
    plugin.sendTcp (midi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)), bridge.getUuid());
    // The broken messages went ahead on the same connection, so they have had their turn once this
    // note is recorded. In hex, 3c is note 60 and 64 is velocity 100.
    ASSERT_TRUE (home.waitForRecorded ("90 3c 64"));

    EXPECT_THAT (home.recorded(), ::testing::UnorderedElementsAre ("b0 07 01", "90 3c 64"));
    // One, not three: the two broken messages do not count as received.
    EXPECT_EQ (bridge.getActivityMonitor().statsOf (plugin.getUuid()).received, 1);
    // Nor was the stranger's message booked under the null id.
    EXPECT_EQ (bridge.getActivityMonitor().statsOf (juce::Uuid::null()).received, 0);
    EXPECT_TRUE (pumpUntil ([&] { return bridge.getActivityMonitor().statsOf (plugin.getUuid()).released == 1; }));
}

TEST (BridgeMainComponent, WindowZeroShowsOneHidesAndAnythingElseDoesNothing)
{
    BridgeHome home;
    MainComponent bridge;
    RoomPeer plugin ("KLOM");
    ASSERT_TRUE (plugin.meet (bridge, "VANTORQUELL"));

    // Outside a window a request is ignored.
    plugin.sendTcp (vq_touchfield::WindowMessage (0), bridge.getUuid());
    plugin.sendTcp (midi (juce::MidiMessage::controllerEvent (1, 1, 1)), bridge.getUuid());
    ASSERT_TRUE (home.waitForRecorded ("b0 01 01"));
    // The marker shows that the request has arrived, but its effect on a window would wait for the
    // message thread. Draining that queue makes sure the request is spent before a window exists,
    // so it cannot show the window later.
    runQueuedWork (bridge);

    juce::Component window;
    window.addAndMakeVisible (bridge);
    // A plain component starts hidden, and adding the bridge makes only the bridge visible, so the
    // show request below has something to change.
    ASSERT_FALSE (window.isVisible());

    plugin.sendTcp (vq_touchfield::WindowMessage (0), bridge.getUuid());
    ASSERT_TRUE (pumpUntil ([&] { return window.isVisible(); }));

    plugin.sendTcp (vq_touchfield::WindowMessage (1), bridge.getUuid());
    ASSERT_TRUE (pumpUntil ([&] { return !window.isVisible(); }));

    // 2, and a show from nobody of the room: the window stays hidden. The
    // marker behind them on the same connection says they were handled.
    plugin.sendTcp (vq_touchfield::WindowMessage (2), bridge.getUuid());
    bridge.sendToSelf (vq_touchfield::WindowMessage (0), stranger);
    plugin.sendTcp (midi (juce::MidiMessage::controllerEvent (1, 2, 2)), bridge.getUuid());
    ASSERT_TRUE (home.waitForRecorded ("b0 02 02"));
    // The stranger's request came in through the bridge itself and not over the plug-in's
    // connection, so a second marker from the bridge is awaited as well.
    bridge.sendTcp (midi (juce::MidiMessage::controllerEvent (1, 3, 3)), bridge.getUuid());
    ASSERT_TRUE (home.waitForRecorded ("b0 03 03"));
    runQueuedWork (bridge);
    EXPECT_FALSE (window.isVisible());

    // The window was declared after the bridge and is destroyed first, so the bridge is taken out
    // of it beforehand.
    window.removeChildComponent (&bridge);
}

TEST (BridgeMainComponent, APeerThatMayHaveLostMessagesOrQuitsHasItsNotesEnded)
{
    BridgeHome home;
    MainComponent bridge;
    // Held by pointer so that the test can make the peer quit halfway through.
    auto plugin = std::make_unique<RoomPeer> ("KLOM");
    ASSERT_TRUE (plugin->meet (bridge, "VANTORQUELL"));
    // Copied now, because the statistics are still looked up by this id after the peer is gone.
    const auto pluginId = plugin->getUuid();

    plugin->sendTcp (midi (juce::MidiMessage::noteOn (2, 60, (juce::uint8)100)), bridge.getUuid());
    plugin->sendTcp (midi (juce::MidiMessage::noteOn (2, 64, (juce::uint8)100)), bridge.getUuid());
    ASSERT_TRUE (home.waitForRecorded ("91 40 64"));

    // What the peer tells its path listeners when a path to the sender went silent.
    MainComponent::NoteReleaser releaser (bridge);
    // Calls the listener directly, which spares the test from silencing a real network path and
    // waiting for that to be noticed.
    releaser.onPeerMessagesMayBeLost (pluginId);
    ASSERT_TRUE (home.waitForRecorded ("81 40 00"));
    // 91 and 81 are note-on and note-off on channel 2. The note-offs come in rising note order, 60
    // (3c) before 64 (40), each with velocity 0.
    EXPECT_THAT (home.recorded(), ::testing::ElementsAre ("91 3c 64", "91 40 64", "81 3c 00", "81 40 00"));

    plugin->sendTcp (midi (juce::MidiMessage::noteOn (3, 67, (juce::uint8)90)), bridge.getUuid());
    ASSERT_TRUE (home.waitForRecorded ("92 43 5a"));

    // The peer quits: its "/quit" ends the note it left sounding.
    plugin.reset();
    ASSERT_TRUE (home.waitForRecorded ("82 43 00"));
    // Three note-ons and three note-offs. Quitting ends only note 67 (43 in hex), since 60 and 64
    // were already ended and must not be ended twice.
    EXPECT_EQ (home.recorded().size(), 6u);
    // The note-offs that the bridge made itself count as released for the peer too, so the total
    // is 6 although the peer sent 3 messages.
    EXPECT_EQ (bridge.getActivityMonitor().statsOf (pluginId).released, 6);
}

TEST (BridgeMainComponent, TheSwitchWritesTheFlagFileAndFollowsIt)
{
    BridgeHome home;
    BridgeHome::writeRoomsFlag ("1");
    // Stored before the bridge is built, because the room is read when it starts.
    BridgeSettings::storeRoom (7);

    MainComponent bridge;
    auto& roomsSwitch = roomsSwitchOf (bridge);
    auto& tiles = tilesOf (bridge);
    EXPECT_EQ (roomsSwitch.label, "Enable session rooms");
    EXPECT_TRUE (bridge.areSessionRoomsEnabled());
    EXPECT_TRUE (roomsSwitch.on);
    EXPECT_TRUE (tiles.isVisible());
    EXPECT_EQ (bridge.getRoom(), 7);

    // The menu's room items: the own room is never empty.
    EXPECT_EQ (bridge.describeRoomForMenu (3), "3 - empty");
    EXPECT_TRUE (bridge.describeRoomForMenu (7).startsWith ("7 - "));
    EXPECT_NE (bridge.describeRoomForMenu (7), "7 - empty");

    // Off, as a click does it: the flag file says 0, the bridge is in room 1 and stores it.
    roomsSwitch.on = false;
    // Setting the state does not run the callback, so the test does both steps by hand.
    roomsSwitch.onToggle (false);
    EXPECT_EQ (SessionRooms::getFile().loadFileAsString(), "0");
    EXPECT_FALSE (bridge.areSessionRoomsEnabled());
    EXPECT_FALSE (tiles.isVisible());
    EXPECT_EQ (bridge.getRoom(), 1);
    EXPECT_EQ (BridgeSettings::readRoom(), 1);

    // On again: tiles back, the bridge stays in room 1.
    roomsSwitch.on = true;
    roomsSwitch.onToggle (true);
    EXPECT_EQ (SessionRooms::getFile().loadFileAsString(), "1");
    EXPECT_TRUE (tiles.isVisible());
    // Turning rooms off stored room 1 over the 7, so there is no earlier room to go back to.
    EXPECT_EQ (bridge.getRoom(), 1);

    // A tile picked, and another program turning rooms off in the flag file.
    tiles.onRoomChosen (5);
    EXPECT_EQ (bridge.getRoom(), 5);
    EXPECT_EQ (BridgeSettings::readRoom(), 5);
    BridgeHome::writeRoomsFlag ("0");
    // Nobody touches the switch here: the bridge has to notice the changed file by itself, which
    // takes time and therefore needs polling.
    ASSERT_TRUE (pumpUntil ([&] { return !roomsSwitch.on; }));
    EXPECT_FALSE (tiles.isVisible());
    EXPECT_EQ (bridge.getRoom(), 1);
    BridgeHome::writeRoomsFlag ("1");
    ASSERT_TRUE (pumpUntil ([&] { return roomsSwitch.on && tiles.isVisible(); }));

    const auto log = BridgeHome::logText();
    EXPECT_TRUE (log.contains ("Session rooms disabled"));
    EXPECT_TRUE (log.contains ("Session rooms enabled"));
}

TEST (BridgeMainComponent, AFailedWriteOfTheFlagFileTurnsTheSwitchBackAndIsLogged)
{
    BridgeHome home;
    // A folder with something in it where the flag file should be: it reads as
    // off and cannot be replaced.
    ASSERT_TRUE (SessionRooms::getFile().createDirectory());
    ASSERT_TRUE (SessionRooms::getFile().getChildFile ("keep").replaceWithText ("x"));

    MainComponent bridge;
    auto& roomsSwitch = roomsSwitchOf (bridge);
    ASSERT_FALSE (roomsSwitch.on);

    roomsSwitch.on = true;
    // The failed write is handled inside this call, so the checks below need no waiting.
    roomsSwitch.onToggle (true);

    EXPECT_FALSE (roomsSwitch.on);
    EXPECT_FALSE (bridge.areSessionRoomsEnabled());
    EXPECT_FALSE (tilesOf (bridge).isVisible());
    EXPECT_EQ (bridge.getRoom(), 1);
    EXPECT_TRUE (BridgeHome::logText().contains ("Session rooms: couldn't write"));
}

TEST (BridgeMainComponent, StartsInTheStoredRoomClampedAndOnlyWithRoomsOn)
{
    struct Case
    {
        bool roomsOn;
        int stored;
        int room;
    };

    // Rooms run from 1 to 16: a stored 0 becomes 1, 40 becomes 16 and 7 is kept. With rooms off,
    // the stored 7 is passed over and the bridge starts in room 1.
    for (const auto& c : {Case{true, 7, 7}, Case{true, 0, 1}, Case{true, 40, 16}, Case{false, 7, 1}})
    {
        // A new home for each case, so neither the flag nor the stored room carries over from the
        // last one.
        BridgeHome home;
        BridgeHome::writeRoomsFlag (c.roomsOn ? "1" : "0");
        BridgeSettings::storeRoom (c.stored);

        MainComponent bridge;
        EXPECT_EQ (bridge.getRoom(), c.room) << c.stored;
        EXPECT_EQ (tilesOf (bridge).isVisible(), c.roomsOn);

        // What was read is not written back.
        EXPECT_EQ (BridgeSettings::readRoom(), c.stored);
    }
}

TEST (BridgeMainComponent, LaysOutBothWaysAndPaintsItsPanels)
{
    BridgeHome home;
    BridgeHome::writeRoomsFlag ("1");
    MainComponent bridge;
    auto& roomsSwitch = roomsSwitchOf (bridge);

    EXPECT_EQ (roomsSwitch.getPosition(), juce::Point<int> (16, 68));
    EXPECT_EQ (roomsSwitch.getHeight(), 24);
    EXPECT_EQ (tilesOf (bridge).getBounds(), juce::Rectangle<int> (14, 94, 572, 106));
    // Both panels keep 14 pixels from the window's sides, 600 - 2 * 14 = 572, and this one ends at
    // 220 + 166 = 386, 14 above the bottom edge.
    EXPECT_EQ (diagnosticsOf (bridge).getBounds(), juce::Rectangle<int> (14, 220, 572, 166));

    juce::Image image (juce::Image::ARGB, 600, 400, true);
    {
        juce::Graphics g (image);
        // Calls paint() alone, which leaves out the children, so the pixels below show the
        // bridge's own background and panels.
        bridge.paint (g);
    }

    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colour (0xff0f0f10));
    EXPECT_EQ (image.getPixelAt (300, 62), juce::Colour (0xff18181a));  // rooms panel
    EXPECT_EQ (image.getPixelAt (300, 208), juce::Colour (0xff0f0f10)); // between the panels
    EXPECT_EQ (image.getPixelAt (300, 216), juce::Colour (0xff18181a)); // diagnostics panel

    roomsSwitch.on = false;
    roomsSwitch.onToggle (false);
    EXPECT_EQ (roomsSwitch.getPosition(), juce::Point<int> (16, 68));
    EXPECT_EQ (roomsSwitch.getHeight(), 24);
    EXPECT_FALSE (tilesOf (bridge).isVisible());
    // Without the tiles the diagnostics move up by the tiles' height, 220 - 106 = 114, and grow by
    // as much, 166 + 106 = 272. The lower edge stays at 386.
    EXPECT_EQ (diagnosticsOf (bridge).getBounds(), juce::Rectangle<int> (14, 114, 572, 272));
}

TEST (BridgeMainComponent, ItsReportSectionTellsVersionSourceForwardingAndRooms)
{
    BridgeHome home;
    BridgeHome::writeRoomsFlag ("1");
    MainComponent bridge;

    vq_networking::DiagnosticReport report;
    bridge.addDiagnostics (report);

    // at() throws if the entry is missing, which also fails the test. The text is compared whole,
    // so a changed line or order shows up here.
    EXPECT_EQ (report.getEntries().at ("daemon/daemon.txt").text,
               "VANTORQUELL v0.8.3\nMIDI port \"VANTORQUELL\": open\nForwarding MIDI: yes\nSession rooms: enabled\n");
    // The same call also adds the session and network entries; only their presence is checked, as
    // their content varies.
    EXPECT_EQ (report.getEntries().count ("session/session.txt"), 1u);
    EXPECT_EQ (report.getEntries().count ("network/peers.txt"), 1u);
}

TEST (BridgeMainComponent, TellsOnlyPluginsAboutItsSurfacesOnceTheyCameAndOnEveryChange)
{
    using vq_touchfield::ExternalDevicesMessage;

    BridgeHome home;
    FakeMidiPorts ports;
    MainComponent::Services services;
    services.midiPorts = &ports;
    MainComponent bridge (services);

    // When the bridge met each peer, on its message thread, right after its announcer heard of it.
    struct Meetings : vq_networking::Peer::PeerConnectedListener
    {
        void onPeerConnected (const juce::Uuid& peer, const vq_networking::PeerDefinition&) override
        {
            // emplace() keeps the first time if a peer is reported more than once.
            at.emplace (peer, juce::Time::getMillisecondCounter());
        }

        std::map<juce::Uuid, juce::uint32, vq_networking::UuidLess> at;
    } meetings;

    // Registered before any peer exists, so no meeting is missed.
    bridge.addPeerConnectedListener (&meetings);

    RoomPeer other ("Sampler host");
    ASSERT_TRUE (other.meet (bridge, "VANTORQUELL"));
    // Taken before the plug-in is even created, so the span measured below can only be longer than
    // the bridge's own wait, and a slow machine cannot fail the check.
    const auto beforeThePluginCame = juce::Time::getMillisecondCounter();
    RoomPeer plugin ("klom instance");
    ASSERT_TRUE (plugin.meet (bridge, "VANTORQUELL"));

    ASSERT_TRUE (pumpUntil ([&] { return plugin.receivedOf<ExternalDevicesMessage>().size() == 1; }));
    const auto [firstList, arrived] = plugin.receivedOf<ExternalDevicesMessage>()[0];
    // The first list is sent even though no surface is connected, so a plug-in learns that there
    // is none.
    EXPECT_TRUE (firstList.devices.empty());
    ASSERT_EQ (meetings.at.count (plugin.getUuid()), 1u);
    // Only after the meeting, and no less than half a second after the plug-in came.
    EXPECT_GE (arrived, meetings.at[plugin.getUuid()]);
    EXPECT_GE (arrived - beforeThePluginCame, (juce::uint32)EraeConnect::EraeAnnouncer::joinDelayMs);

    // A surface comes: every plug-in hears of it.
    FakeEraeSurface surface (ports, "Erae Touch MIDI", "erae-a");
    ASSERT_TRUE (pumpUntil ([&] { return plugin.receivedOf<ExternalDevicesMessage>().size() == 2; }));
    const auto secondList = plugin.receivedOf<ExternalDevicesMessage>()[1].first;
    ASSERT_EQ (secondList.devices.size(), 1u);
    EXPECT_EQ (secondList.devices[0].model, "Erae Touch MIDI");
    EXPECT_EQ (bridge.getEraeSummary(), secondList.devices[0].name);
    EXPECT_TRUE (BridgeHome::logText().contains ("Erae connected: " + secondList.devices[0].name));

    // The other program met the bridge first, so its turn would have come before these.
    EXPECT_TRUE (other.receivedOf<ExternalDevicesMessage>().empty());

    // The listener is a local declared after the bridge and is destroyed first, so it has to be
    // unregistered here.
    bridge.removePeerConnectedListener (&meetings);
}

TEST (BridgeMainComponent, ReopensOnlyAnotherVantorquellOutputAndTheOldOneEndsItsNotes)
{
    BridgeHome home;
    FakeMidiPorts ports;
    MainComponent::Services services;
    services.midiPorts = &ports;
    MainComponent bridge (services);
    // Kept as a copy for later, because the bridge reports another identifier once it has moved.
    const auto virtualSource = bridge.getMidiOutputIdentifier();
    ASSERT_TRUE (virtualSource.isNotEmpty());

    RoomPeer plugin ("KLOM");
    ASSERT_TRUE (plugin.meet (bridge, "VANTORQUELL"));
    plugin.sendTcp (midi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)), bridge.getUuid());
    // The note must have reached the old output before the move, otherwise there would be nothing
    // sounding for it to end.
    ASSERT_TRUE (pumpUntil ([&] { return ports.sentOn (virtualSource).size() == 1; }));

    // Another device of another name changes the list but is left alone.
    ports.addOutput ("Some Synth", "synth");
    ports.addOutput ("VANTORQUELL", "replacement");
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getMidiOutputIdentifier() == "replacement"; }));

    const auto old = ports.recordOf (virtualSource);
    EXPECT_FALSE (old.open);
    EXPECT_EQ (old.opens, 1);
    // The note-on and the note-off made for it. The note-off must go to the output where the note
    // sounds, since the new one never heard it.
    ASSERT_EQ (old.sent.size(), 2u);
    EXPECT_EQ (old.sent[1].getRawDataSize(), 3);
    EXPECT_TRUE (old.sent[1].isNoteOff());
    EXPECT_EQ (old.sent[1].getNoteNumber(), 60);
    EXPECT_EQ (ports.recordOf ("synth").opens, 0);
    EXPECT_EQ (bridge.getMidiStatus(), "open");

    plugin.sendTcp (midi (juce::MidiMessage::controllerEvent (1, 7, 1)), bridge.getUuid());
    // Exactly one message also shows that the old note's end was not sent to the new output.
    ASSERT_TRUE (pumpUntil ([&] { return ports.sentOn ("replacement").size() == 1; }));
    EXPECT_EQ (ports.recordOf ("replacement").opens, 1);
}

TEST (BridgeMainComponent, TheReportButtonHoldsItsTextOnOneLineInTheBridgesLook)
{
    BridgeHome home;
    klomui::KlomLookAndFeel look;
    // Set before the bridge is built, so its components use this look from the start.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    {
        MainComponent bridge;
        juce::TextButton* save = nullptr;

        for (auto* child : diagnosticsOf (bridge).getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                save = button;

        ASSERT_NE (save, nullptr);
        ASSERT_EQ (save->getButtonText(), "Save diagnostic report...");
        const auto font = look.getTextButtonFont (*save, save->getHeight());
        // The text width is rounded up and one button height is added for the space at the ends.
        // The sum must not exceed the button's width.
        EXPECT_LE (std::ceil (font.getStringWidthFloat (save->getButtonText())) + save->getHeight(), save->getWidth())
            << "its text and the room the look keeps around it";
    }

    // The bridge went with the inner block. The default must be reset before the look, a local of
    // this test, is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
