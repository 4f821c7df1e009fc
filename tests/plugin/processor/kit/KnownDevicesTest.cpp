/*
 * Tests how a plugin instance remembers devices, reports played pads, resolves samples and moves
 * instruments to the trash and back. The device test puts real peers in a room with the instance
 * and polls its list until their news has arrived, since it comes in asynchronously. The other
 * tests work straight on the instance's tree and members, feeding it taps, samples and undoable
 * actions and reading back the result. Each one builds its own roots before the instance, so that
 * they outlive it.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/processor/kit/DeleteInstrumentAction.h"
#include "vq_networking/messages/MidiMessage.h"

#include <gtest/gtest.h>

#include "plugin/processor/MapBuilder.h"
#include "plugin/processor/peer/BarePeer.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::BarePeer;
using klom_test::InstanceRoots;
using vq_touchfield::ExternalDevicesMessage;

/** A phone running the app, as the room sees it. */
class PhonePeer final : public vq_networking::Peer
{
public:
    // Connecting and disconnecting happen in this final class's own constructor and destructor,
    // where calls to the virtual functions below still reach these overrides.
    PhonePeer() { connect(); }
    ~PhonePeer() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"Padwright", {1, 0, 0}, false}; }
    vq_networking::PeerContext getPeerContext() const override
    {
        // The list shows this computer name for the phone, not the name in its definition: the
        // test waits for "Pixel".
        vq_networking::PeerContext context;
        context.computerName = "Pixel";
        return context;
    }
};

// Returns a copy of the first entry with this uuid, or nothing when the device is not listed. The
// copy stays valid after the list it came from is gone.
std::optional<PluginProcessor::DeviceInfo> listed (const std::vector<PluginProcessor::DeviceInfo>& devices,
                                                   const juce::Uuid& uuid)
{
    for (const auto& device : devices)
        if (device.uuid == uuid)
            return device;

    return std::nullopt;
}

int knownCount (PluginProcessor& instance)
{
    // The tree is read under its own lock, so the caller must not rely on the count staying the
    // same afterwards.
    const juce::ScopedLock sl (instance.knownDevicesLock);
    return instance.knownDevices.getNumChildren();
}

/** The instance with its own `PLUGIN` element (pluginId 0) claimed in the session. */
juce::ValueTree claimPlugin (PluginProcessor& instance)
{
    juce::ValueTree plugin (TF::PLUGIN);
    plugin.setProperty (TF::pluginId, 0, nullptr);
    instance.addPluginToSession (plugin);
    return instance.ownPluginNode();
}
} // namespace

TEST (KnownDevices, DevicesStayListedUntilForgotten)
{
    InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    BarePeer bridge;
    ASSERT_TRUE (bridge.meet (*instance));

    // A default-constructed juce::Uuid is a new random one, so the pad matches no device already
    // known.
    const juce::Uuid pad;
    // A message holds the bridge's whole list and not a change to it: sending an empty one later
    // is what makes the pad count as disconnected.
    const auto send = [&] (std::vector<ExternalDevicesMessage::Device> devices)
    { bridge.sendTcp (ExternalDevicesMessage (std::move (devices)), instance->getUuid()); };

    // First connection: remembered and listed as connected, relayed by the bridge.
    // The bridge's definition may reach the instance after its list: until then
    // the relay is a peer still called "Waiting...".
    send ({{pad, "Erae", "Erae Touch 2", 42, 24}});
    // Waiting for the relay's name, and not just for the entry, keeps the checks below from
    // running while the relay still has its placeholder name.
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            const auto device = listed (instance->rememberKnownDevice(), pad);
            return device.has_value() && device->via == "bare";
        }));
    auto erae = *listed (instance->rememberKnownDevice(), pad);
    EXPECT_TRUE (erae.connected);
    EXPECT_FALSE (erae.overUsb);
    EXPECT_EQ (erae.name, "Erae");
    EXPECT_EQ (erae.via, "bare");
    {
        // The lock covers just these reads and is released before the next pump, during which the
        // tree may have to change.
        const juce::ScopedLock sl (instance->knownDevicesLock);
        const auto node = instance->knownDevices.getChild (0);
        EXPECT_EQ (node.getType(), klom::IDs::KNOWN_DEVICE);
        EXPECT_EQ (node[klom::IDs::peerUuid].toString(), pad.toDashedString());
        EXPECT_EQ (node[klom::IDs::via].toString(), "bare");
    }

    // A phone of its own joins the room.
    auto phone = std::make_unique<PhonePeer>();
    // Kept apart because the phone object is destroyed below while its entry is still looked up.
    const auto phoneId = phone->getUuid();
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            const auto device = listed (instance->rememberKnownDevice(), phoneId);
            return device.has_value() && device->connected && device->name == "Pixel";
        },
        60000));
    // The two are the pad and the phone; the bridge is in the room as well but adds no entry of
    // its own.
    EXPECT_EQ (knownCount (*instance), 2);

    // Both go away: listed as not connected with their last name and relay.
    send ({});
    // Destroying the phone disconnects it, as its destructor does so.
    phone.reset();
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            const auto devices = instance->rememberKnownDevice();
            // The entries are read without a test for presence because a device that goes away
            // stays in the list; only its connected flag drops.
            return !listed (devices, pad)->connected && !listed (devices, phoneId)->connected;
        },
        60000));
    erae = *listed (instance->rememberKnownDevice(), pad);
    EXPECT_EQ (erae.name, "Erae");
    EXPECT_EQ (erae.via, "bare");
    EXPECT_EQ (listed (instance->rememberKnownDevice(), phoneId)->name, "Pixel");

    // Back with an empty label: the remembered name stays.
    send ({{pad, "", "", 0, 0}});
    // Waiting for the connection first makes sure the empty label has arrived before the name is
    // compared.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return listed (instance->rememberKnownDevice(), pad)->connected; }));
    EXPECT_EQ (listed (instance->rememberKnownDevice(), pad)->name, "Erae");

    // Forgotten: gone from the tree; forgetting an unknown device changes nothing.
    send ({});
    // The pad has to be seen as gone before it is forgotten; while still connected, it could be
    // remembered anew by the next call.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !listed (instance->rememberKnownDevice(), pad)->connected; }));
    instance->forgetKnownDevice (pad);
    // A fresh random uuid stands for a device that was never seen.
    instance->forgetKnownDevice (juce::Uuid());
    const auto devices = instance->rememberKnownDevice();
    EXPECT_FALSE (listed (devices, pad).has_value());
    EXPECT_TRUE (listed (devices, phoneId).has_value());
    EXPECT_EQ (knownCount (*instance), 1);
}

// A caller of lastPlayedPad passes in its own counter by reference. The call answers with a pad
// when a note-on newer than that counter has come in, and brings the counter up to date, so the
// same tap is reported once per caller.
TEST (ModelQueries, LastPlayedPadIsThisChannelsNewestNoteOnOnce)
{
    InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto plugin = claimPlugin (*instance);
    ASSERT_TRUE (plugin.isValid());

    klom_test::GroupBuilder builder ("inst_1");
    builder.sound ("/nowhere/a.wav", 0).pad (7, 0, {0}).pad (8, 2, {0});
    // The append passes no undo manager, but still runs as an edit so that the session reloads
    // afterwards and the instance learns the pads' notes.
    instance->runEditTransaction ("Add", [&] { plugin.appendChild (builder.build(), nullptr); });

    const auto group = plugin.getChildWithName (TF::GROUP);
    // This is the note the gesture itself sends, held by the gesture node; the 0 given to the
    // builder is the note of the layer below it.
    const int touchNote = (int)group.getChildWithName (TF::PAD).getChildWithName (TF::TOUCH)[TF::note];
    const int edgeNote = (int)group.getChild (1).getChildWithName (TF::RIGHT)[TF::note];
    // Taps are matched to pads through this lookup, so without the entry every check below would
    // be meaningless.
    ASSERT_EQ (instance->widgetOfNote.count (touchNote), 1u);

    // Channel 1 belongs to this instance, whose pluginId is 0; channel 3 in the first tap belongs
    // to another.
    const auto tap = [&] (int channel, int note)
    {
        instance->handleTap (vq_networking::MidiMessage (juce::MidiMessage::noteOn (channel, note, (juce::uint8)100),
                                                         juce::Time::getCurrentTime()));
    };

    int seen = 0;
    EXPECT_FALSE (instance->lastPlayedPad (seen).has_value());

    tap (3, touchNote);
    EXPECT_FALSE (instance->lastPlayedPad (seen).has_value()) << "another instance's channel";

    tap (1, touchNote);
    EXPECT_EQ (instance->lastPlayedPad (seen), std::optional<int> (7));
    EXPECT_FALSE (instance->lastPlayedPad (seen).has_value()) << "once per note-on";

    // Another view polls with its own count.
    int otherSeen = 0;
    // The tap was already reported to the first counter, but this one still stands at 0 and so
    // gets pad 7 too.
    EXPECT_EQ (instance->lastPlayedPad (otherSeen), std::optional<int> (7));

    tap (1, edgeNote);
    EXPECT_EQ (instance->lastPlayedPad (seen), std::optional<int> (8));

    int unplayed = 0;

    // Counts up from 0 to the first note that no pad of this instance sends.
    while (unplayed == touchNote || unplayed == edgeNote || instance->widgetOfNote.count (unplayed) > 0)
        ++unplayed;

    tap (1, unplayed);
    // The newest note-on now belongs to no pad, so nothing is returned; in particular pad 8 from
    // the earlier tap is not reported again.
    EXPECT_FALSE (instance->lastPlayedPad (seen).has_value());
    EXPECT_FALSE (instance->lastPlayedPad (seen).has_value());
}

TEST (ModelQueries, SampleFilesAndQuantizeGrids)
{
    InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto plugin = klom_test::ownPlugin (*instance);

    // A library path resolves, whether or not the file is there.
    const juce::String library = "USER_LIB/drums/missing.wav";
    EXPECT_EQ (instance->sampleFileOf (library), klom::resolveSamplePath (library, {}));
    EXPECT_FALSE (instance->sampleFileOf (library).exists());

    // An embedded sample whose file was deleted is written back from the store.
    const juce::String key = "0123456789abcdef0123456789abcdef/kick.wav";
    // The length of 10 takes in the characters of the text without its closing zero.
    juce::MemoryBlock bytes ("RIFF-bytes", 10);
    instance->embeddedSamples.put (key, bytes);
    const auto written = klom::sessionSamplesFolder().getChildFile (key);
    // With the file removed after the put, the one found below can only have been written by
    // sampleFileOf.
    written.deleteFile();

    // The store is keyed without the "EMBEDDED/" prefix that sample paths carry.
    const auto file = instance->sampleFileOf ("EMBEDDED/" + key);
    EXPECT_EQ (file, klom::resolveSamplePath ("EMBEDDED/" + key, {}));
    ASSERT_TRUE (written.existsAsFile());
    juce::MemoryBlock read;
    ASSERT_TRUE (written.loadFileAsData (read));
    EXPECT_EQ (read, bytes);

    klom_test::GroupBuilder gridded ("inst_1", 1), plain ("inst_2", 2);
    gridded.sourceProperty (klom::IDs::quantizeGrid, 8);
    plugin.appendChild (gridded.build(), nullptr);
    plugin.appendChild (plain.build(), nullptr);

    // The answer -1 covers two cases: an instrument without a grid of its own (inst_2) and one
    // that does not exist (inst_9).
    EXPECT_EQ (instance->instrumentQuantizeGrid ("inst_1"), 8);
    EXPECT_EQ (instance->instrumentQuantizeGrid ("inst_2"), -1);
    EXPECT_EQ (instance->instrumentQuantizeGrid ("inst_9"), -1);
}

TEST (DeleteInstrument, MovesToTheTrashAndBackUnderAFreeName)
{
    InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    int libraryChanges = 0;
    instance->onInstrumentLibraryChanged = [&] { ++libraryChanges; };

    const auto home = roots.temp.folder.getChildFile ("library");
    ASSERT_TRUE (home.createDirectory());
    const auto kick = home.getChildFile ("Kick.instrument.xml");
    ASSERT_TRUE (kick.replaceWithText ("old kick"));
    // Nothing here creates the folder trash/1, so the action has to make it before it can move the
    // file.
    const auto trash = roots.temp.folder.getChildFile ("trash/1/Kick.instrument.xml");

    auto& undo = instance->undoManager;
    undo.beginNewTransaction ("Delete instrument");
    // Set by hand so that finding it false afterwards proves the move cleared it.
    instance->instrumentLibraryCacheValid = true;
    // The undo manager takes ownership of the raw pointer, hence the release.
    ASSERT_TRUE (
        undo.perform (klom::makeDeleteInstrumentAction (*instance, kick, kick.getFileName(), trash, home).release()));
    EXPECT_FALSE (kick.exists());
    EXPECT_EQ (trash.loadFileAsString(), "old kick");
    EXPECT_FALSE (instance->instrumentLibraryCacheValid);
    EXPECT_EQ (libraryChanges, 1);

    // A new instrument took the name meanwhile: the old one comes back beside it.
    ASSERT_TRUE (kick.replaceWithText ("new kick"));
    instance->instrumentLibraryCacheValid = true;
    ASSERT_TRUE (undo.undo());
    // The number goes before the whole double extension, so the restored file is still recognised
    // as an instrument.
    const auto restored = home.getChildFile ("Kick 2.instrument.xml");
    EXPECT_EQ (restored.loadFileAsString(), "old kick");
    EXPECT_EQ (kick.loadFileAsString(), "new kick");
    EXPECT_FALSE (trash.exists());
    EXPECT_FALSE (instance->instrumentLibraryCacheValid);
    EXPECT_EQ (libraryChanges, 2);

    // Redo moves it from where it came back.
    ASSERT_TRUE (undo.redo());
    EXPECT_FALSE (restored.exists());
    EXPECT_EQ (trash.loadFileAsString(), "old kick");

    // The trash file vanished: the undo fails, and the manager drops its history.
    ASSERT_TRUE (trash.deleteFile());
    // JUCE's undo returns true whenever there was a step to try, so its result is not checked; the
    // emptied history is the sign of failure.
    undo.undo();
    EXPECT_FALSE (restored.exists());
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (undo.canRedo());
    // One change each came from the delete, the undo and the redo; the failed undo adds none.
    EXPECT_EQ (libraryChanges, 3);

    {
        const auto snare = home.getChildFile ("Snare.instrument.xml");
        const auto snareTrash = roots.temp.folder.getChildFile ("trash/3/Snare.instrument.xml");
        ASSERT_TRUE (snare.replaceWithText ("snare"));
        // Run without the undo manager, so that the action's own false from undo can be seen.
        auto action = klom::makeDeleteInstrumentAction (*instance, snare, snare.getFileName(), snareTrash, home);
        ASSERT_TRUE (action->perform());
        ASSERT_TRUE (snareTrash.deleteFile());
        EXPECT_FALSE (action->undo());
        EXPECT_FALSE (snare.exists());
        EXPECT_EQ (libraryChanges, 4) << "only the move out counted";
    }

    // A missing file, a folder, and a taken trash path are refused.
    const auto taken = roots.temp.folder.getChildFile ("trash/2/Kick.instrument.xml");
    // Creates the parent folder and an empty file, so the trash path is already occupied.
    ASSERT_TRUE (taken.create());
    // The trash path is free again by now, which leaves the missing source as the reason for the
    // refusal.
    EXPECT_FALSE (klom::makeDeleteInstrumentAction (*instance, home.getChildFile ("none.instrument.xml"),
                                                    "none.instrument.xml", trash, home)
                      ->perform());
    EXPECT_FALSE (klom::makeDeleteInstrumentAction (*instance, home, home.getFileName(), trash, home)->perform());
    EXPECT_FALSE (klom::makeDeleteInstrumentAction (*instance, kick, kick.getFileName(), taken, home)->perform());
    // A refused move leaves the source where it was and reports no library change.
    EXPECT_EQ (kick.loadFileAsString(), "new kick");
    EXPECT_EQ (libraryChanges, 4);
}
