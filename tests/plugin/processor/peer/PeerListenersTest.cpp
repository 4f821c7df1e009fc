/*
 * Drives a plugin instance with messages from a second peer in the same process and checks the
 * effects on its MIDI tap, device lists, detached editor window, levels and audition notes. The
 * fixture creates the instance and the peer, waits until they have met and addresses messages to
 * the instance by UUID. Delivery is asynchronous, so a test pumps until an effect shows. Where a
 * message should do nothing, a recorded MIDI event often follows it on the same connection, and
 * its arrival shows that the earlier ones were handled. Window requests also need the
 * message-thread queue drained after that.
 */
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_networking/peer/SessionRooms.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/peer/BarePeer.h"

namespace
{
using klom_test::BarePeer;
using klom_test::createInstance;
using klom_test::drainQueuedWork;
using klom_test::InstanceRoots;
using klom_test::rawMessage;
using vq_touchfield::ExternalDevicesMessage;

/** An instance and a bare peer of its room that have met. */
struct PeerListeners : ::testing::Test
{
    void SetUp() override
    {
        // The instance has to exist before the peer can meet it. A fatal failure here makes
        // GoogleTest skip the test body, so the bodies can use both pointers without checking
        // them.
        instance = createInstance();
        ASSERT_NE (instance, nullptr);
        peer = std::make_unique<BarePeer>();
        ASSERT_TRUE (peer->meet (*instance));
    }

    void TearDown() override
    {
        // The peer disconnects in its destructor, so it leaves while the instance it knows is
        // still there.
        peer.reset();
        instance.reset();
    }

    // Delivery needs the address that the peer learned in meet(), which is why SetUp insists on
    // that first. The message is moved out and must not be used afterwards.
    void send (vq_networking::OSCMessage&& message) { peer->sendTcp (std::move (message), instance->getUuid()); }

    void sendMidi (const juce::MidiMessage& midi)
    {
        send (vq_networking::MidiMessage (midi, juce::Time::getCurrentTime()));
    }

    // The index is a running count and does not wrap at the ring's size, so a test can wait for
    // 1030 events in a ring of 1024.
    int written() const { return instance->midiTap.eventWriteIndex.load(); }
    // Takes an event's running number and finds its place in the ring: event 1029 is read from
    // slot 5.
    juce::uint32 slot (int index) const { return instance->midiTap.events[(size_t)index % 1024].load(); }

    /** The instance takes a `PLUGIN` element with that id, as a bootstrap would add it. */
    void takePluginId (int id)
    {
        // A fatal assertion in a helper leaves just the helper, so a test goes on after a failure
        // here.
        juce::ValueTree plugin (vq_touchfield::IDs::PLUGIN);
        plugin.setProperty (vq_touchfield::IDs::pluginId, id, nullptr);
        instance->addPluginToSession (plugin);
        ASSERT_EQ (instance->getOurPluginId(), id);
    }

    // Declared first and therefore destroyed last: the folders outlive the instance that works in
    // them.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<BarePeer> peer;
};

// Builds the word the tap is expected to store: kind from bit 24 (1 note-on, 2 note-off, 3
// controller), zero-based channel from bit 20, number from bit 8, value in the low byte. Channel
// 3, note 60, velocity 100 gives packed (1, 2, 60, 100) = 0x01203C64.
constexpr juce::uint32 packed (juce::uint32 kind, int channel, int number, int value)
{
    return (kind << 24) | ((juce::uint32)channel << 20) | ((juce::uint32)number << 8) | (juce::uint32)value;
}

// Copies the list under the lock, so the caller can compare it while messages keep arriving. A
// peer without an entry and a peer with an empty list both give an empty vector; hasEntry tells
// them apart.
std::vector<ExternalDevicesMessage::Device> devicesOf (const PluginProcessor& instance, const juce::Uuid& peer)
{
    const juce::ScopedLock lock (instance.externalDevicesLock);
    const auto found = instance.externalDevices.find (peer);
    return found != instance.externalDevices.end() ? found->second : std::vector<ExternalDevicesMessage::Device>{};
}

bool hasEntry (const PluginProcessor& instance, const juce::Uuid& peer)
{
    const juce::ScopedLock lock (instance.externalDevicesLock);
    return instance.externalDevices.count (peer) > 0;
}
} // namespace

TEST_F (PeerListeners, TheTapRecordsNotesAndControllersOfTheRoomInItsRing)
{
    struct Case
    {
        juce::MidiMessage midi;
        juce::uint32 event; // 0: not recorded
        // The last note-on as one-based channel times 256 plus note, in contrast to the zero-based
        // channel in the event word. Channel 3, note 60 gives 828.
        int lastNoteOnWord;
    };

    // A note-on with velocity 0 is expected as a note-off, so it leaves lastNoteOnWord at the
    // value of the first row. The last row is a recorded one on purpose: it is the event that
    // shows the three unrecorded rows before it took no slot.
    const Case cases[]{
        {juce::MidiMessage::noteOn (3, 60, (juce::uint8)100), packed (1, 2, 60, 100), 3 * 256 + 60},
        {juce::MidiMessage::noteOn (1, 61, (juce::uint8)0), packed (2, 0, 61, 0), 3 * 256 + 60},
        {juce::MidiMessage::noteOff (16, 62, (juce::uint8)64), packed (2, 15, 62, 64), 3 * 256 + 60},
        {juce::MidiMessage::controllerEvent (2, 7, 99), packed (3, 1, 7, 99), 3 * 256 + 60},
        {juce::MidiMessage::pitchWheel (1, 9000), 0, 3 * 256 + 60},
        {juce::MidiMessage::aftertouchChange (1, 60, 50), 0, 3 * 256 + 60},
        {juce::MidiMessage::channelPressureChange (1, 50), 0, 3 * 256 + 60},
        {juce::MidiMessage::noteOn (16, 127, (juce::uint8)1), packed (1, 15, 127, 1), 16 * 256 + 127},
    };

    int expectedWritten = 0;
    int expectedNoteOns = 0;

    for (const auto& c : cases)
    {
        sendMidi (c.midi);

        // There is nothing to wait for here. If such a message were recorded after all, the next
        // recorded row would find the index too far on and its own word in a later slot.
        if (c.event == 0)
            continue;

        // What is not recorded went before on the same connection.
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return written() == expectedWritten + 1; }));
        EXPECT_EQ (slot (expectedWritten), c.event) << c.midi.getDescription();
        ++expectedWritten;
        // The top byte is the kind, so kind 1 alone raises the expected note-on count.
        expectedNoteOns += (c.event >> 24) == 1 ? 1 : 0;
        EXPECT_EQ (instance->midiTap.lastNoteOnWord.load(), c.lastNoteOnWord) << c.midi.getDescription();
        EXPECT_EQ (instance->midiTap.noteOnCount.load(), expectedNoteOns) << c.midi.getDescription();
    }

    // The ring wraps: the 1030th event lands in slot 5.
    for (int i = expectedWritten; i < 1030; ++i)
        sendMidi (juce::MidiMessage::controllerEvent (1 + i % 16, i % 120, (i / 16) % 128));

    // The table wrote five events, so the loop runs from 5 to 1029 and i equals each event's
    // running number. Event 1029 overwrites event 5 in slot 5 and carries zero-based channel 5,
    // controller 69 and value 64.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return written() == 1030; }));
    EXPECT_EQ (slot (5), packed (3, 1029 % 16, 1029 % 120, (1029 / 16) % 128));
    EXPECT_EQ (slot (6), packed (3, 6, 6, 0)) << "slot 6 still holds the 7th event";
    // The two note-ons are those of the table, on channels 3 and 16; a thousand controllers leave
    // the count alone.
    EXPECT_EQ (instance->midiTap.noteOnCount.load(), 2);
}

TEST_F (PeerListeners, ExternalDevicesAreKeptPerPeerAndMalformedListsChangeNothing)
{
    // A default-constructed juce::Uuid is random, so the two device ids differ from each other.
    const juce::Uuid padA, padB;
    const ExternalDevicesMessage::Device a{padA, "Erae", "Erae Touch 2", 42, 24};
    const ExternalDevicesMessage::Device b{padB, "Phone", "USB", 0, 0};

    send (ExternalDevicesMessage ({a, b}));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return devicesOf (*instance, peer->getUuid()).size() == 2; }));
    EXPECT_EQ (devicesOf (*instance, peer->getUuid())[0], a);
    EXPECT_EQ (devicesOf (*instance, peer->getUuid())[1], b);

    // One text and one integer serve as building blocks for the raw lists. A well-formed device is
    // an id, two texts and two integers, five arguments in that order.
    const juce::OSCArgument s ("x"), n ((juce::int32)1);
    const auto id = juce::OSCArgument (padA.toDashedString());

    // Seven arguments; an int where a text belongs; an id that is no UUID; a prefix.
    send (rawMessage ("/external-devices", {id, s, s, n, n, s, s}));
    send (rawMessage ("/external-devices", {id, n, s, n, n}));
    send (rawMessage ("/external-devices", {juce::OSCArgument ("not-a-uuid"), s, s, n, n}));
    send (rawMessage ("/external-devices/x", {id, s, s, n, n}));

    // A list from another peer, then an empty list from this one: each its own entry.
    const juce::Uuid stranger;
    // Called directly, because no real peer stands behind this random UUID.
    instance->handleExternalDevices (ExternalDevicesMessage ({a}), stranger);
    send (ExternalDevicesMessage ({}));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return devicesOf (*instance, peer->getUuid()).empty(); }));
    // An empty list keeps the entry and empties it, which devicesOf alone could not show.
    EXPECT_TRUE (hasEntry (*instance, peer->getUuid()));
    // The other peer's list has survived the empty one, so a list replaces the entry of its own
    // sender and no other.
    EXPECT_EQ (devicesOf (*instance, stranger), std::vector<ExternalDevicesMessage::Device>{a});

    // A second list replaces the first.
    send (ExternalDevicesMessage ({b}));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return devicesOf (*instance, peer->getUuid()).size() == 1; }));
    EXPECT_EQ (devicesOf (*instance, peer->getUuid())[0], b);

    // A sender the peer cannot place is dropped.
    instance->handleExternalDevices (ExternalDevicesMessage ({a, b}), juce::Uuid::null());
    EXPECT_FALSE (hasEntry (*instance, juce::Uuid::null()));
}

TEST_F (PeerListeners, WindowRequestsOpenRaiseAndCloseTheDetachedEditor)
{
    // Without a display there is no desktop to open a window on, so the test stops here with a
    // hint instead of failing later in a less obvious place.
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "runs under xvfb-run";
    takePluginId (2);

    // Neither 2 nor -1 nor a float 0 asks for anything.
    send (rawMessage ("/window", {juce::OSCArgument ((juce::int32)2)}));
    send (rawMessage ("/window", {juce::OSCArgument ((juce::int32)-1)}));
    send (rawMessage ("/window", {juce::OSCArgument (0.0f)}));
    // A marker behind them on the same connection.
    sendMidi (juce::MidiMessage::controllerEvent (1, 1, 1));
    // Two steps are needed before absence means anything: the recorded controller shows that the
    // three requests have arrived, and the drained queue shows that work they may have posted has
    // run.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return written() == 1; }));
    ASSERT_TRUE (drainQueuedWork (*instance));
    EXPECT_EQ (instance->detachedWindow, nullptr);

    // 0 shows: no editor in the host, so a window of its own.
    send (vq_touchfield::WindowMessage (vq_touchfield::WindowMessage::show));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->detachedWindow != nullptr; }));
    // Kept to compare identities later: a second show request must leave this same object in
    // place.
    auto* window = instance->detachedWindow.get();
    // The title counts from one, so plugin id 2 appears as CH 3.
    EXPECT_EQ (window->getName(), "KLOM - CH 3");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    ASSERT_NE (dynamic_cast<PluginEditor*> (window->getContentComponent()), nullptr);
    // The size is that of the editor inside; the window around it may be larger by its frame.
    EXPECT_EQ (window->getContentComponent()->getWidth(), 1216);
    EXPECT_EQ (window->getContentComponent()->getHeight(), 704);
    EXPECT_TRUE (window->isResizable());

    // Shown again: the same window.
    send (vq_touchfield::WindowMessage (vq_touchfield::WindowMessage::show));
    sendMidi (juce::MidiMessage::controllerEvent (1, 1, 2));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return written() == 2; }));
    ASSERT_TRUE (drainQueuedWork (*instance));
    EXPECT_EQ (instance->detachedWindow.get(), window);

    // A sender the peer cannot place asks nothing.
    instance->handleWindowRequest (vq_touchfield::WindowMessage (vq_touchfield::WindowMessage::hide),
                                   juce::Uuid::null());
    // A hide that had been queued by mistake would have run by the end of this drain, so the
    // window still being there is conclusive.
    ASSERT_TRUE (drainQueuedWork (*instance));
    EXPECT_EQ (instance->detachedWindow.get(), window);

    // 1 hides: the detached window goes.
    send (vq_touchfield::WindowMessage (vq_touchfield::WindowMessage::hide));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->detachedWindow == nullptr; }));

    // Its close button deletes it later, not inside the button's own call.
    instance->showEditorWindow();
    ASSERT_NE (instance->detachedWindow, nullptr);
    // Stands in for a click. The window has to survive the call itself, since a real button would
    // still be on the call stack, and goes once the message loop runs.
    instance->detachedWindow->closeButtonPressed();
    EXPECT_NE (instance->detachedWindow, nullptr);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->detachedWindow == nullptr; }));

    // While the host shows its editor, showing raises that one and opens nothing.
    std::unique_ptr<juce::AudioProcessorEditor> hostEditor (instance->createEditorIfNeeded());
    // createEditorIfNeeded makes this the processor's active editor, as a host would, while the
    // test owns it.
    ASSERT_NE (hostEditor, nullptr);
    hostEditor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    hostEditor->setVisible (true);
    send (vq_touchfield::WindowMessage (vq_touchfield::WindowMessage::show));
    sendMidi (juce::MidiMessage::controllerEvent (1, 1, 3));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return written() == 3; }));
    ASSERT_TRUE (drainQueuedWork (*instance));
    EXPECT_EQ (instance->detachedWindow, nullptr);
    EXPECT_TRUE (hostEditor->isOnDesktop());

    // Hiding with no detached window leaves the host's editor to the host.
    instance->hideEditorWindow();
    EXPECT_EQ (instance->detachedWindow, nullptr);
    EXPECT_TRUE (hostEditor->isOnDesktop());
    // The editor refers to its processor, so it has to be deleted before TearDown deletes the
    // instance.
    hostEditor.reset();
}

TEST_F (PeerListeners, LevelsGoOutOnEveryTickWhileSoundingAndOnceAfter)
{
    // Registers itself with the peer and unregisters when the test body ends, which is before
    // TearDown deletes the peer.
    BarePeer::Recorder<vq_touchfield::InstrumentLevelsMessage> levels (*peer);
    // With the timer stopped, each tick is an explicit call below, so the number of messages can
    // be foretold.
    instance->levelsTicker.stopTimer();

    auto created = std::make_unique<KlomSamplerEngine> (*instance);
    // The map takes ownership in the next step. The raw pointer stays valid until the map is
    // cleared at the end of the test.
    auto* engine = created.get();
    {
        const std::lock_guard lock (instance->enginesLock);
        instance->engines["inst_1"] = std::move (created);
    }

    // Without its own element the instance sends nothing, even while it plays.
    engine->publishedLevel.store (0.5f);
    // A level of 0.5 would be worth sending, so the missing PLUGIN element is what holds the
    // message back.
    instance->sendInstrumentLevels();
    EXPECT_FALSE (instance->levelsActive);

    takePluginId (2);
    // The shared cell for note 36 of this instrument: sending the levels also puts the note's
    // level in x and its second value in y.
    const auto cell = instance->getInstrumentLevels().cellFor (2, "inst_1", 36);

    // Sounding: one message per tick. Ticks: 0.5 | 0.5 + note | 0 (the one after) | 0 | 0 | 0.25 (marker).
    instance->sendInstrumentLevels();
    engine->publishedNoteLevels[36].store (0.75f);
    engine->notePitches[36].store (65.4f);
    engine->publishedNotesSounding.store (true);
    instance->sendInstrumentLevels();
    EXPECT_EQ (cell->x, 0.75f);
    EXPECT_EQ (cell->y, 65.4f);
    EXPECT_TRUE (instance->levelsActive);

    engine->publishedLevel.store (0.0f);
    // A level of 0.0005 counts as silence although publishedNotesSounding is still true: the
    // closing message lists no note and the ticks after it send nothing.
    engine->publishedNoteLevels[36].store (0.0005f);

    // The first of these calls sends the closing zero and ends the active state; the other two
    // must stay quiet.
    for (int silent = 0; silent < 3; ++silent)
        instance->sendInstrumentLevels();

    EXPECT_FALSE (instance->levelsActive);
    engine->publishedLevel.store (0.25f);
    instance->sendInstrumentLevels();

    // Waits for at least four, then checks for exactly four on a copy. Six ticks have run since
    // the element was added, two of them silent, and a surplus message would push the 0.25 marker
    // out of the fourth place.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return levels.count() >= 4; }));
    ASSERT_TRUE (drainQueuedWork (*instance));
    const auto sent = levels.taken();
    ASSERT_EQ (sent.size(), 4u);

    for (const auto& message : sent)
    {
        EXPECT_EQ (message.pluginId, 2);
        ASSERT_EQ (message.instruments.size(), 1u);
        EXPECT_EQ (message.instruments[0].id, "inst_1");
    }

    EXPECT_EQ (sent[0].instruments[0].level, 0.5f);
    EXPECT_TRUE (sent[0].instruments[0].notes.empty());
    ASSERT_EQ (sent[1].instruments[0].notes.size(), 1u);
    EXPECT_EQ (sent[1].instruments[0].notes[0].note, 36);
    EXPECT_EQ (sent[1].instruments[0].notes[0].level, 0.75f);
    EXPECT_EQ (sent[1].instruments[0].notes[0].secondValue, 65.4f);
    EXPECT_EQ (sent[2].instruments[0].level, 0.0f) << "the one after silence";
    EXPECT_TRUE (sent[2].instruments[0].notes.empty());
    EXPECT_EQ (sent[3].instruments[0].level, 0.25f);

    // The engines hold a reference to the instance, so they go while it is whole, and under the
    // lock that guards the map. From here on the raw engine pointer dangles.
    const std::lock_guard lock (instance->enginesLock);
    instance->engines.clear();
}

TEST_F (PeerListeners, AuditionNotesGoStraightToTheEngineOnSevenBits)
{
    auto created = std::make_unique<KlomSamplerEngine> (*instance);
    auto* engine = created.get();
    {
        const std::lock_guard lock (instance->enginesLock);
        instance->engines["inst_1"] = std::move (created);
    }

    // Of these four calls two reach the queue. Note 200 is cut to seven bits, 200 - 128 = 72; note
    // -1 is dropped rather than cut to 127; and inst_2 has no engine.
    instance->sendNoteToSoundSource ("inst_1", 200, true);
    instance->sendNoteToSoundSource ("inst_1", 60, false);
    instance->sendNoteToSoundSource ("inst_1", -1, true);
    instance->sendNoteToSoundSource ("inst_2", 60, true);

    juce::MidiMessage first, second, none;
    ASSERT_TRUE (engine->noteQueue.try_dequeue (first));
    ASSERT_TRUE (engine->noteQueue.try_dequeue (second));
    EXPECT_FALSE (engine->noteQueue.try_dequeue (none));

    // Raw bytes on channel 1: a press goes out with full velocity 127, a release as a true
    // note-off with velocity 0.
    const juce::uint8 on[]{0x90, 72, 127};
    const juce::uint8 off[]{0x80, 60, 0};
    EXPECT_EQ (juce::MemoryBlock (first.getRawData(), (size_t)first.getRawDataSize()), juce::MemoryBlock (on, 3));
    EXPECT_EQ (juce::MemoryBlock (second.getRawData(), (size_t)second.getRawDataSize()), juce::MemoryBlock (off, 3));
    // A zero time stamp, so the note carries no clock time into the engine's queue.
    EXPECT_EQ (first.getTimeStamp(), 0.0);

    const std::lock_guard lock (instance->enginesLock);
    instance->engines.clear();
}

TEST (PeerTickers, SwitchingSessionRoomsOffMovesToRoomOneAndKeepsIt)
{
    InstanceRoots roots;
    // Rooms are switched on and the file is written before the instance is created, because it is
    // expected in room 7 straight after construction.
    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (true));
    const auto roomFile = roots.userRoot().getChildFile ("lastRoom.txt");
    roomFile.getParentDirectory().createDirectory();
    roomFile.replaceWithText ("7", false, false, nullptr);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getRoom(), 7);

    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (false));
    // The instance notices the switch by itself while the loop is pumped, and also writes the new
    // room to the file, so the 7 is gone for later instances.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->getRoom() == 1; }));
    EXPECT_EQ (roomFile.loadFileAsString(), "1");

    // Switched on again: it only notes it.
    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (true));
    // Polled by hand, since an outcome of no change gives nothing to wait for. The earlier room 7
    // must not come back.
    instance->sessionRoomsWatcher.poll();
    EXPECT_EQ (instance->getRoom(), 1);
    EXPECT_EQ (roomFile.loadFileAsString(), "1");
}

TEST_F (PeerListeners, AnInstanceDeletedWithItsWindowOpenClosesItFirst)
{
    instance->showEditorWindow();
    ASSERT_NE (instance->detachedWindow, nullptr);
    // A SafePointer turns null when its component is deleted, so it can be asked after the
    // instance that owned the window is gone.
    juce::Component::SafePointer<juce::Component> window (instance->detachedWindow.get());

    // The close button's deletion is still queued when the instance goes.
    instance->detachedWindow->closeButtonPressed();
    instance.reset();
    EXPECT_EQ (window.getComponent(), nullptr);

    // A callback posted now runs behind what is already queued. Once it has run, the window's late
    // deletion has had its turn too, with both window and instance gone. The flag is captured by
    // reference, so the test has to wait for it before returning.
    std::atomic<bool> ran{false};
    juce::MessageManager::callAsync ([&] { ran = true; });
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return ran.load(); }));
}
