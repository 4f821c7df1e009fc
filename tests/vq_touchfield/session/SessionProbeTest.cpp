/*
 * Starts probe programs as child processes, lets them find each other as peers and checks what
 * they share; one test runs a probe engine in-process instead. A test steers a child by its
 * arguments, a signal or a line on its input, and learns the outcome from printed lines and from
 * the report files. A map or saved state is first written to a temporary file and handed over by
 * path. Peers meet and settle in their own time, so the tests poll until a condition holds or a
 * deadline passes, and the assertions after the loop decide.
 */
#include "tools/ProbeEngine.h"
#include "vq_networking/ProbeProcess.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_networking/sync/Fnv1a64.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/messages/EngineMessages.h"
#include "vq_networking/messages/MidiMessage.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

namespace IDs = vq_touchfield::IDs;

namespace
{
/** A probe running a session, with the last digest of its map that it printed. */
struct SessionProbe
{
    // The callback keeps `this`, so a SessionProbe must stay where it was constructed. It is
    // installed before the start line is read, so that a digest read along the way is not missed.
    explicit SessionProbe (const juce::StringArray& arguments)
        : process (arguments)
    {
        process.onLine = [this] (const juce::String& line)
        {
            // Keeps what follows "digest=": "VQ_SYNC digest=00ab" leaves "00ab". A later line
            // replaces an earlier one, so old digests are not kept.
            if (line.startsWith ("VQ_SYNC digest="))
                digest = line.fromFirstOccurrenceOf ("digest=", false, false);
        };

        // Without a start line the UUID stays empty; the tests assert on that before they go on.
        if (const auto start = process.readStartLine())
            uuid = start->uuid;
    }

    /** Reads what the probe has printed meanwhile. */
    void poll()
    {
        // Any line ends the wait, and 50 ms of silence does too. The result is dropped, because
        // what counts is that onLine sees the line and updates the digest.
        process.waitForLine ([] (const juce::String&) { return true; }, 50);
    }

    /** Asks for the report and waits until it is written. */
    bool report()
    {
        // The signal only requests the report. The files may be read once VQ_REPORT has been
        // printed; reading them sooner could give the previous report or none.
        process.signal (SIGUSR1);
        return process.waitForLine ([] (const juce::String& line) { return line == "VQ_REPORT"; }).has_value();
    }

    vq_test::ProbeProcess process;
    juce::String uuid;
    // Empty until the first digest line, so it cannot equal a 16-digit expected value by accident.
    juce::String digest;
};

// Builds a map that mixes numbers, text and several levels of children, so that a digest match
// covers all of these. The peerUuid is a fixed text, not taken from a started probe.
juce::ValueTree mapToShare()
{
    juce::ValueTree map (IDs::MAP);
    map.setProperty (IDs::lightFalloff, 0.5, nullptr);
    map.setProperty (IDs::connection, "P2P", nullptr);

    juce::ValueTree note (IDs::NOTE);
    juce::ValueTree pipeline (IDs::PIPELINE);
    pipeline.setProperty (IDs::pipelineId, 3, nullptr);
    pipeline.appendChild (note, nullptr);

    juce::ValueTree pad (IDs::PAD);
    pad.setProperty (IDs::widgetId, 1, nullptr);

    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::pluginId, 0, nullptr);
    plugin.setProperty (IDs::peerUuid, "0123456789abcdef0123456789abcdef", nullptr);
    plugin.appendChild (pad, nullptr);
    plugin.appendChild (pipeline, nullptr);

    juce::ValueTree touchField (IDs::TOUCHFIELD);
    touchField.appendChild (plugin, nullptr);
    map.appendChild (touchField, nullptr);
    return map;
}

// Returns the whole line, prefix included, so callers compare it with prefix plus value. When no
// line matches the result is empty, which fails such a comparison.
juce::String lineStartingWith (const juce::String& text, const juce::String& start)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (start))
            return line;

    return {};
}
} // namespace

// The map travels from file to holder to bridge. Equal digests show that both have it; the reports
// then show the role, the daemon list and the content as each side sees them.
TEST (SessionProbe, AHolderAndABridgeShareTheMapAndKnowTheDaemon)
{
    vq_test::TemporaryFolder folder ("vq-session-probe");
    const auto mapFile = folder / "map.xml";
    const auto holderReports = folder / "holder";
    const auto bridgeReports = folder / "bridge";
    ASSERT_TRUE (mapFile.replaceWithText (mapToShare().toXmlString()));

    // What the probe reads back from the file: values as text.
    const auto map = juce::ValueTree::fromXml (mapFile.loadFileAsString());

    SessionProbe holder ({"--session", "--name", "KLOM", "--holder", "--map", mapFile.getFullPathName(), "--report-dir",
                          holderReports.getFullPathName()});
    // The name is what makes this probe count as a daemon, and without --holder it does not hold
    // the session. Its map can therefore only come from the other probe.
    SessionProbe bridge ({"--session", "--name", vq_touchfield::SystemicProcessor::daemonPeerName, "--report-dir",
                          bridgeReports.getFullPathName()});
    ASSERT_TRUE (holder.uuid.isNotEmpty());
    ASSERT_TRUE (bridge.uuid.isNotEmpty());

    // The holder, alone as a session holder, establishes and adds the map's
    // content as its own edits; the bridge receives them.
    const auto expected = juce::String::toHexString ((juce::int64)vq_networking::digestOf (map)).paddedLeft ('0', 16);
    // The expected digest above is padded because toHexString drops leading zeros: a value of 0xab
    // would give "ab", while the printed digest has 16 digits.
    const auto end = juce::Time::getMillisecondCounter() + 60000;

    // Leaves the loop when both digests match or after 60 s. Intermediate digests, printed while
    // the map is still filling, are simply passed over.
    while ((holder.digest != expected || bridge.digest != expected) && juce::Time::getMillisecondCounter() < end)
    {
        holder.poll();
        bridge.poll();
    }

    ASSERT_EQ (holder.digest, expected);
    ASSERT_EQ (bridge.digest, expected);

    // The bridge's daemon list fills when the holder has met it; ask until it shows.
    juce::String holderText, bridgeText;
    const auto reportEnd = juce::Time::getMillisecondCounter() + 30000;

    // Runs at least once, so both texts are filled before they are compared. Each round asks both
    // probes, but only the holder's daemon list decides whether to go on, as it depends on having
    // met the bridge.
    do
    {
        ASSERT_TRUE (holder.report());
        ASSERT_TRUE (bridge.report());
        holderText = holderReports.getChildFile ("session/session.txt").loadFileAsString();
        bridgeText = bridgeReports.getChildFile ("session/session.txt").loadFileAsString();
    } while (lineStartingWith (holderText, "Daemons in the room:") != "Daemons in the room: " + bridge.uuid &&
             juce::Time::getMillisecondCounter() < reportEnd);

    EXPECT_EQ (lineStartingWith (holderText, "Session holder:"), "Session holder: yes");
    EXPECT_EQ (lineStartingWith (bridgeText, "Session holder:"), "Session holder: no");
    EXPECT_EQ (lineStartingWith (holderText, "Daemons in the room:"), "Daemons in the room: " + bridge.uuid);
    // The bridge counts itself as a daemon and comes first in its own list. Only the start is
    // compared, so further text may follow, whereas the holder's line above must match exactly.
    EXPECT_TRUE (
        lineStartingWith (bridgeText, "Daemons in the room:").startsWith ("Daemons in the room: " + bridge.uuid));

    const auto holderHash = lineStartingWith (holderText, "Content hash: ");
    // The report writes the hash without leading zeros, so this value is not padded, unlike the
    // digest awaited above.
    EXPECT_EQ (holderHash, "Content hash: " + juce::String::toHexString ((juce::int64)vq_networking::digestOf (map)));
    EXPECT_EQ (lineStartingWith (bridgeText, "Content hash: "), holderHash);

    // Both trees have been through XML, so their properties are text on both sides and can be
    // compared directly.
    const auto bridgeMap = juce::ValueTree::fromXml (bridgeReports.getChildFile ("session/map.xml").loadFileAsString());
    EXPECT_TRUE (bridgeMap.isEquivalentTo (map));
    EXPECT_TRUE (holderReports.getChildFile ("network/peers.txt").existsAsFile());

    EXPECT_TRUE (holder.process.stop());
    EXPECT_TRUE (bridge.process.stop());
}

namespace
{
/** pluginId -> peerUuid text of the PLUGINs in a reported map. */
std::map<int, juce::String> pluginsIn (const juce::File& reportDir)
{
    std::map<int, juce::String> plugins;
    // A missing or unreadable file gives an invalid tree, which has no children. The result is
    // then an empty map, and the caller just asks for another report.
    const auto map = juce::ValueTree::fromXml (reportDir.getChildFile ("session/map.xml").loadFileAsString());

    // A pluginId used twice leaves one entry, that of the later element. Two plug-ins that both
    // still hold id 0 thus count as one, and the caller keeps waiting.
    for (const auto& child : map.getChildWithName (IDs::TOUCHFIELD))
        if (child.hasType (IDs::PLUGIN))
            plugins[(int)child.getProperty (IDs::pluginId)] = child.getProperty (IDs::peerUuid).toString();

    return plugins;
}
} // namespace

// Both probes start alike and want an element of their own, so they may claim the same id at
// first. They must end with ids 0 and 1; then one is killed and the other has to clean up after
// it.
TEST (SessionProbe, TwoPluginsTakeTheirIdsAndTheSurvivorRemovesAKilledOne)
{
    vq_test::TemporaryFolder folder ("vq-session-claim");
    const auto reportsA = folder / "a";
    const auto reportsB = folder / "b";

    SessionProbe a (
        {"--session", "--name", "KLOM", "--holder", "--own-plugin", "--report-dir", reportsA.getFullPathName()});
    SessionProbe b (
        {"--session", "--name", "KLOM", "--holder", "--own-plugin", "--report-dir", reportsB.getFullPathName()});
    ASSERT_TRUE (a.uuid.isNotEmpty());
    ASSERT_TRUE (b.uuid.isNotEmpty());

    // Which probe gets 0 and which gets 1 depends on timing, so either order passes. Two different
    // owners, each being a or b, means that each has exactly one element.
    const auto holdsBoth = [&] (const std::map<int, juce::String>& plugins)
    {
        return plugins.size() == 2 && plugins.count (0) == 1 && plugins.count (1) == 1 &&
               plugins.at (0) != plugins.at (1) && (plugins.at (0) == a.uuid || plugins.at (0) == b.uuid) &&
               (plugins.at (1) == a.uuid || plugins.at (1) == b.uuid);
    };

    std::map<int, juce::String> seenByA, seenByB;
    const auto end = juce::Time::getMillisecondCounter() + 90000;

    do
    {
        ASSERT_TRUE (a.report());
        ASSERT_TRUE (b.report());
        seenByA = pluginsIn (reportsA);
        // The two reports are written one after the other and may show different moments. That is
        // why the loop also waits for both maps to agree, not just for one to look right.
        seenByB = pluginsIn (reportsB);
    } while ((!holdsBoth (seenByA) || seenByA != seenByB) && juce::Time::getMillisecondCounter() < end);

    ASSERT_TRUE (holdsBoth (seenByA));
    ASSERT_EQ (seenByA, seenByB);

    // Gone without a word: the survivor finds out and removes its element.
    b.process.killHard();
    const auto removedBy = juce::Time::getMillisecondCounter() + 90000;

    do
    {
        // Only the survivor can still answer. The folder of the killed probe keeps its last report
        // and is not read again.
        ASSERT_TRUE (a.report());
        seenByA = pluginsIn (reportsA);
    } while (seenByA.size() != 1 && juce::Time::getMillisecondCounter() < removedBy);

    ASSERT_EQ (seenByA.size(), 1u);
    // The remaining id is not checked, since the survivor may hold either 0 or 1.
    EXPECT_EQ (seenByA.begin()->second, a.uuid);
    EXPECT_TRUE (a.process.stop());
}

// Feeds messages straight into the engine and collects its lines through the callback, with no
// child process. The test below that waits for "/note-on" lines relies on this format.
TEST (SessionProbe, TheRecordingEndpointPrintsWhatItHandles)
{
    vq_test::TestSession session;
    juce::StringArray lines;
    vq_probe::ProbeEngine engine (session, "kick", [&] (const juce::String& line) { lines.add (line); });

    engine.actionIn (vq_touchfield::NoteOnMessage (juce::MidiMessage (0x90, 0x3c, 0x64), 12));
    engine.actionIn (vq_touchfield::NoteOffMessage (juce::MidiMessage (0x80, 0x3c, 0x00), 0));
    engine.actionIn (vq_touchfield::ChokeMessage());
    // The value is printed with four decimals, so 0.5f becomes "0.5000".
    engine.actionIn (vq_touchfield::SetSamplerMacroMessage (2, 0.5f));
    // A controller message adds no line: five messages go in and four lines are expected.
    engine.actionIn (vq_touchfield::ControllerMessage (juce::MidiMessage (0xb0, 7, 1), 0));

    EXPECT_EQ (lines, juce::StringArray ({"VQ_ENDPOINT kick /note-on 90 3c 64 pos=12",
                                          "VQ_ENDPOINT kick /note-off 80 3c 00 pos=0", "VQ_ENDPOINT kick /choke",
                                          "VQ_ENDPOINT kick /set-sampler-macro 2 0.5000"}));
}

namespace
{
/** The plug-in's saved state: one element with a pad whose touch (note 36)
    plays note 60 on the sound source "kick". */
juce::ValueTree savedPluginState (const juce::String& author)
{
    juce::ValueTree note (IDs::NOTE);
    note.setProperty (IDs::note, 60, nullptr);
    juce::ValueTree source (IDs::SOUND_SOURCE);
    source.setProperty (IDs::id, "kick", nullptr);

    // The chain from input to sound: note 36 identifies the touch, its NOTE child carries the note
    // 60 to play, and its SOUND_SOURCE child names the endpoint that plays it.
    juce::ValueTree touch (IDs::TOUCH);
    touch.setProperty (IDs::pipelineId, 1, nullptr);
    touch.setProperty (IDs::note, 36, nullptr);
    touch.appendChild (note, nullptr);
    touch.appendChild (source, nullptr);

    juce::ValueTree pad (IDs::PAD);
    pad.setProperty (IDs::widgetId, 1, nullptr);
    pad.appendChild (touch, nullptr);

    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::pluginId, 0, nullptr);
    // The same author stands in the session element below; this match marks the PLUGIN as the
    // saving instance's own.
    plugin.setProperty (IDs::peerUuid, author, nullptr);
    plugin.appendChild (pad, nullptr);

    juce::ValueTree touchField (IDs::TOUCHFIELD);
    touchField.appendChild (plugin, nullptr);
    juce::ValueTree map (IDs::MAP);
    map.setProperty (IDs::connection, "P2P", nullptr);
    map.appendChild (touchField, nullptr);

    // The map lies two wrappers deep, in STATE within VT_SYNC_STATE, and the session element goes
    // around both.
    juce::ValueTree stateElement ("STATE");
    stateElement.appendChild (map, nullptr);
    juce::ValueTree image ("VT_SYNC_STATE");
    image.appendChild (stateElement, nullptr);

    juce::ValueTree session (IDs::SYSTEMIC_PROCESSOR);
    session.setProperty (IDs::peerUuid, author, nullptr);
    session.setProperty (IDs::room, 1, nullptr);
    session.appendChild (image, nullptr);

    // Inside the plug-in's whole state, as the host keeps it.
    juce::ValueTree whole ("KLOM");
    whole.appendChild (session, nullptr);
    return whole;
}
} // namespace

// Proves the whole path at once: the state is restored, a peer's MIDI arrives, the touch is looked
// up in the restored map and its note reaches the engine.
TEST (SessionProbe, APeersNoteReachesTheEngineOfAProbeRestoredFromItsState)
{
    vq_test::TemporaryFolder folder ("vq-session-state");
    const auto stateFile = folder / "state.xml";
    ASSERT_TRUE (stateFile.replaceWithText (savedPluginState ("00112233445566778899aabbccddeeff").toXmlString()));

    // The engine is named "kick" like the SOUND_SOURCE in the saved state; under another name the
    // expected endpoint line would not appear.
    vq_test::ProbeProcess player ({"--session", "--name", "KLOM", "--holder", "--state", stateFile.getFullPathName(),
                                   "--engine", "kick", "--audio", "48000:512"});
    vq_test::ProbeProcess sender ({"--name", "KLOM touch sender", "--send-midi"});
    const auto playerStart = player.readStartLine();
    ASSERT_TRUE (playerStart.has_value());
    ASSERT_TRUE (sender.readStartLine().has_value());

    // The player restores its map once its session is established and takes the
    // sender's MIDI once it has met it; until then a note goes nowhere, so the
    // sender tries again after each wait.
    std::optional<juce::String> played;
    const auto end = juce::Time::getMillisecondCounter() + 90000;

    while (!played.has_value() && juce::Time::getMillisecondCounter() < end)
    {
        // 90 24 64 is a note-on for note 36 with velocity 100. The player should answer with 90 3c
        // 64: note 60 from the map, the velocity unchanged.
        ASSERT_TRUE (sender.writeLine ("midi " + playerStart->uuid + " 902464"));
        const auto answer = sender.readLine();
        ASSERT_TRUE (answer.has_value());

        if (!answer->startsWith ("VQ_SENT"))
        {
            // The only error tolerated is that the sender has not met the player yet. Another
            // answer ends the test at once instead of being retried until the deadline.
            ASSERT_EQ (*answer, "VQ_ERR unknown peer");
            // The predicate accepts no line, so this is a pause of 200 ms that still reads the
            // player's output.
            player.waitForLine ([] (const juce::String&) { return false; }, 200);
            continue;
        }

        // VQ_SENT says nothing about the player's map being restored. If no note is played within
        // 2 s, `played` stays empty and the loop sends again.
        played = player.waitForLine (
            [] (const juce::String& line) { return line.startsWith ("VQ_ENDPOINT kick /note-on"); }, 2000);
    }

    ASSERT_TRUE (played.has_value());
    // Stops before the position, which depends on when the note arrived.
    EXPECT_TRUE (played->startsWith ("VQ_ENDPOINT kick /note-on 90 3c 64 ")) << *played;

    EXPECT_TRUE (sender.stop());
    EXPECT_TRUE (player.stop());
}

namespace
{
/** An ordinary peer of the room that announces itself and writes down the
    "/midi" it hears. */
class ListeningPeer final : public vq_networking::Peer
{
public:
    // The listener is registered before connecting, so that a message arriving right after the
    // connection is not lost.
    ListeningPeer()
    {
        addOSCMessageListener (&listener);
        connect();
    }

    // Unregisters while the members still exist, because the callback writes to `heard` under
    // `lock`.
    ~ListeningPeer() override
    {
        removeOSCMessageListener (&listener);
        disconnect();
    }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"listener", {1, 0, 0}, false}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    // Filters by sender, since other peers in the room may play notes too. The texts are copied
    // under the lock, so the caller can use them while more arrive.
    juce::StringArray heardFrom (const juce::String& sender)
    {
        const std::lock_guard<std::mutex> sl (lock);
        juce::StringArray texts;

        for (const auto& [from, bytes] : heard)
            if (from == sender)
                texts.add (bytes);

        return texts;
    }

private:
    std::mutex lock;
    // Sender's UUID and message bytes as hex text, in order of arrival; guarded by `lock`.
    std::vector<std::pair<juce::String, juce::String>> heard;
    // The bytes become pairs of digits with spaces between, such as "90 3d 64".
    OSCMessageListenerT<vq_networking::MidiMessage> listener{
        *this, [this] (const vq_networking::MidiMessage& m, const juce::Uuid& sender)
        {
            const std::lock_guard<std::mutex> sl (lock);
            heard.emplace_back (sender.toString(),
                                juce::String::toHexString (m.midi.getRawData(), m.midi.getRawDataSize()));
        }};
};
} // namespace

TEST (SessionProbe, AMapsClockPlaysItsBeatToThePeersOfTheRoom)
{
    vq_test::TemporaryFolder folder ("vq-session-probe");
    const auto mapFile = folder / "map.xml";
    auto map = mapToShare();
    juce::ValueTree clock (IDs::CLOCK);
    // At 600 beats a minute one beat takes 60000 / 600 = 100 ms, of which the note sounds for 20,
    // so several beats arrive soon after the peers have met. Note 61 is 3d in the messages.
    clock.setProperty (IDs::bpm, 600.0, nullptr);
    clock.setProperty (IDs::note, 61, nullptr);
    clock.setProperty (IDs::durationMs, 20.0, nullptr);
    map.appendChild (clock, nullptr);
    ASSERT_TRUE (mapFile.replaceWithText (map.toXmlString()));

    ListeningPeer listener;
    SessionProbe holder ({"--session", "--name", "KLOM", "--holder", "--map", mapFile.getFullPathName()});
    ASSERT_TRUE (holder.uuid.isNotEmpty());

    // Once established with the map, the holder's clock beats to the listener.
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            holder.poll();
            // On and off alternate, so four messages contain both kinds even when the first is a
            // note-off.
            return listener.heardFrom (holder.uuid).size() >= 4;
        },
        60000));

    // (The first may be a note-off: the holder may have met the listener between a beat and its end.)
    const auto heard = listener.heardFrom (holder.uuid);
    EXPECT_TRUE (heard.contains ("90 3d 64")) << heard.joinIntoString (", ");
    EXPECT_TRUE (heard.contains ("80 3d 00")) << heard.joinIntoString (", ");

    // Nothing but the clock's own two messages may come from the holder.
    for (const auto& bytes : heard)
        EXPECT_TRUE (bytes == "90 3d 64" || bytes == "80 3d 00") << bytes;
}
