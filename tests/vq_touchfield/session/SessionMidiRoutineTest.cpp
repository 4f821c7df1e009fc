/*
 * Drives a session's MIDI routine by hand, one processBlock() call at a time, and checks which
 * messages come out at which sample. RoutineFixture wires a graph of two nodes; run() feeds it the
 * host's MIDI and fromPeer() the stamped MIDI of a remote sender, which the routine takes from a
 * queue in a later block. That queue accepts nothing until the routine has run once, which is why
 * many tests begin with an empty block. LoadInProgress holds the graph lock on another thread to
 * act out a load of the map. The tests at the end follow the echoes of played notes to listeners
 * on the network.
 */
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/messages/ReplayMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

using vq_test::TestSession;
using vq_test::uuidOfBytes;
using vq_touchfield::MidiProcessor;
using vq_touchfield::ProcessingGraph;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockLength = 480; // 10 ms at 48 kHz
// Start of the sender's own clock in most tests, which add 10 ms to it for each block, the length
// of a block.
constexpr juce::int64 baseMs = 1'000'000;

/** A pipeline step that passes what it gets on to the chain's output. */
struct PassThrough final : MidiProcessor
{
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead*) override
    {
        // Copies the events at positions 0 to numSamples - 1 without moving them, so any shift
        // seen at the output comes from the routine.
        out.addEvents (in, 0, numSamples, 0);
    }
};

struct Event
{
    std::vector<juce::uint8> bytes;
    juce::int64 at = 0; // absolute sample position
};

std::vector<juce::uint8> bytesOf (const juce::MidiMessage& m)
{
    return {m.getRawData(), m.getRawData() + m.getRawDataSize()};
}

/** A session with one pipeline (1) that every note and controller reaches,
    feeding the root, which is the graph's last node. */
struct RoutineFixture
{
    explicit RoutineFixture (int pluginId = 3)
    {
        // Messages leave on the channel of this id, counted from zero: 3 turns a note-on into
        // 0x93.
        session.setOurPluginId (pluginId);
        session.setSampleRate (rate);
        // Wired directly instead of by loading a map, so that the tests depend on the routine
        // alone. The input is added before the root because the root has to be the last node.
        auto* input = session.graph().addNode (&pipe);
        auto* root = session.graph().addNode (&rootStep);
        session.graph().addConnection (input, root, ProcessingGraph::midiConnection);
        session.inputsOfPipelines()[1] = input;

        // Without these entries a note or controller would have no pipeline to go to.
        for (int n = 0; n < 128; ++n)
        {
            session.notesToPipelines()[n] = 1;
            session.controllersToPipelines()[n] = 1;
        }
    }

    /** One block; what comes out, at absolute positions. */
    std::vector<Event> run (juce::MidiBuffer host = {}, int numSamples = blockLength)
    {
        // Read before the block runs, since processBlock() moves the counter on. Adding it turns a
        // position inside the block into an absolute one: sample 5 of the third full block is 2 *
        // 480 + 5 = 965.
        const auto start = session.getSampleCounter();
        session.processBlock (host, numSamples, nullptr);

        std::vector<Event> out;

        // processBlock() works in place: the buffer that held the host's input now holds the
        // output.
        for (const auto metadata : host)
            out.push_back ({bytesOf (metadata.getMessage()), start + metadata.samplePosition});

        return out;
    }

    // Hands the message over without a network. It arrives now, between two blocks, while senderMs
    // is the time the sender claims; the gap between the two is how a test makes a message late.
    void fromPeer (const juce::Uuid& sender, const juce::MidiMessage& m, juce::int64 senderMs)
    {
        session.handlePeerMidi (vq_networking::MidiMessage (m, juce::Time (senderMs)), sender);
    }

    TestSession session;
    PassThrough pipe;
    MidiProcessor rootStep;
};

juce::MidiBuffer hostMidi (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    juce::MidiBuffer buffer;

    for (const auto& [m, at] : events)
        buffer.addEvent (m, at);

    return buffer;
}

const juce::Uuid sender = uuidOfBytes (0x42);

/** Holds the graph lock on a thread of its own, as a load of the map does,
    until released (or, should the routine never let it go, a generous time). */
struct LoadInProgress
{
    explicit LoadInProgress (TestSession& session)
        : holder (
              [this, &session]
              {
                  const juce::ScopedLock sl (session.lockOfGraph());
                  held = true;
                  // The time limit turns a routine that blocks on the lock into a failed
                  // expectation instead of a test that never ends.
                  const auto end = juce::Time::getMillisecondCounter() + 20000;

                  while (!released && juce::Time::getMillisecondCounter() < end)
                      std::this_thread::yield();
              })
    {
        // Returns only when the lock is really held, so the next block of the test is certain to
        // meet it.
        while (!held)
            std::this_thread::yield();
    }

    ~LoadInProgress() { finish(); }

    // May be called twice, by the test and then by the destructor: after the first join the thread
    // is no longer joinable.
    void finish()
    {
        released = true;

        if (holder.joinable())
            holder.join();
    }

    // Declared before the thread, so both flags are initialised when it starts to use them.
    std::atomic<bool> held{false}, released{false};
    std::thread holder;
};

/** Waits until the condition holds or a generous time has passed. */
bool waitFor (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (!condition())
    {
        // Asks once more after the limit, in case the condition came true while this thread was
        // not running.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        std::this_thread::yield();
    }

    return true;
}
} // namespace

// With the id -1 there is no own plug-in: the channel is not stamped, the SysEx stays, and the
// sample counter does not move.
TEST (SessionMidiRoutine, WithoutOwnPluginTheHostMidiStaysAsItIs)
{
    RoutineFixture f (-1);
    const juce::uint8 sysex[] = {0xf0, 0x01, 0xf7};
    auto out = f.run (
        hostMidi ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 5}, {juce::MidiMessage (sysex, 3), 7}}));
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].bytes[0], 0x90);
    EXPECT_EQ (f.session.getSampleCounter(), 0);
}

TEST (SessionMidiRoutine, HostMidiIsStampedWithTheOwnChannelAndSysExDropped)
{
    struct Case
    {
        juce::MidiMessage in;
        std::vector<juce::uint8> expected; // empty: dropped
    };

    const juce::uint8 sysex[] = {0xf0, 0x01, 0xf7};
    // Whatever channel a message comes in on (1, 2 or 16), it leaves on that of plug-in 3. The
    // pitch wheel's 8192 is split into two 7-bit halves, 8192 = 0x40 * 128 + 0, low half first.
    // SysEx and clock messages carry no channel and are dropped.
    const std::vector<Case> cases{
        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), {0x93, 60, 100}},
        {juce::MidiMessage::noteOff (16, 61, (juce::uint8)0), {0x83, 61, 0}},
        {juce::MidiMessage::controllerEvent (2, 7, 99), {0xb3, 7, 99}},
        {juce::MidiMessage::pitchWheel (1, 8192), {0xe3, 0x00, 0x40}},
        {juce::MidiMessage (sysex, 3), {}},
        {juce::MidiMessage::midiClock(), {}},
    };

    for (const auto& c : cases)
    {
        RoutineFixture f (3);
        // Pitch bend reaches no pipeline; read it from the routine's stamping
        // through a held graph lock instead, where nothing else happens.
        LoadInProgress load (f.session);
        const auto out = f.run (hostMidi ({{c.in, 9}}));
        load.finish();

        if (c.expected.empty())
        {
            EXPECT_TRUE (out.empty()) << c.in.getDescription();
        }
        else
        {
            ASSERT_EQ (out.size(), 1u) << c.in.getDescription();
            EXPECT_EQ (out[0].bytes, c.expected) << c.in.getDescription();
            EXPECT_EQ (out[0].at, 9);
        }
    }
}

TEST (SessionMidiRoutine, AHeldGraphLockPassesOnlyTheStampedMidiAndKeepsThePeerMidi)
{
    RoutineFixture f (0);
    // The first run opens the queue for peer MIDI; before it, handlePeerMidi() would keep nothing.
    // With a length of 0 the sample counter stays at 0, which is checked below.
    f.session.runEmptyBlock (0);
    f.fromPeer (sender, juce::MidiMessage::controllerEvent (5, 1, 2), baseMs);

    LoadInProgress load (f.session);
    const auto during = f.run (hostMidi ({{juce::MidiMessage::noteOn (3, 64, (juce::uint8)90), 0}}));
    load.finish();

    ASSERT_EQ (during.size(), 1u);
    EXPECT_EQ (during[0].bytes, (std::vector<juce::uint8>{0x90, 64, 90}));
    // The skipped block has neither taken the peer's message from the queue nor advanced the
    // session's time, so both are there for the next block.
    EXPECT_EQ (f.session.queuedIncomingMidi(), 1);
    EXPECT_EQ (f.session.getSampleCounter(), 0);

    // The peer's controller, and the host's note the load held back.
    const auto after = f.run();
    // The host's note comes out a second time, now through the graph. The peer's controller was
    // sent on channel 5 and keeps it: 0xb4.
    ASSERT_EQ (after.size(), 2u);
    EXPECT_EQ (after[0].bytes, (std::vector<juce::uint8>{0x90, 64, 90}));
    EXPECT_EQ (after[1].bytes, (std::vector<juce::uint8>{0xb4, 1, 2}));
}

TEST (SessionMidiRoutine, HostNotesMeetingALoadOfTheMapPlayAfterItAsLateAsItAndAsLong)
{
    // A real-time host's block cannot wait for a load: its notes reach the
    // graph after it, each as late as the skipped blocks were long, so that
    // a note one sample long stays one sample long.
    RoutineFixture f (0);
    f.session.runEmptyBlock (0);

    struct Block
    {
        juce::MidiBuffer in;
        std::vector<Event> out; // at positions of the host's own clock
    };

    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8)100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note, (juce::uint8)0); };
    std::vector<Block> blocks (7);
    // The on is the last sample of block 0 and its off the first of block 1, so a note of one
    // sample crosses the border between two skipped blocks.
    blocks[0].in = hostMidi ({{on (64), blockLength - 1}});
    blocks[1].in = hostMidi ({{off (64), 0}, {on (65), 10}, {off (65), 11}});
    // After the load: the block's own note waits behind the carried ones.
    blocks[2].in = hostMidi ({{on (66), 0}, {off (66), 1}});
    // Nothing carried waits any more: on time again.
    blocks[5].in = hostMidi ({{on (67), 3}});

    const auto play = [&] (size_t b)
    {
        auto midi = blocks[b].in;
        f.session.processBlock (midi, blockLength, nullptr);

        // Counts by the number of the block and not by the session's sample counter, which stands
        // still while blocks are skipped.
        for (const auto metadata : midi)
            blocks[b].out.push_back (
                {bytesOf (metadata.getMessage()), (juce::int64)b * blockLength + metadata.samplePosition});
    };

    std::atomic<bool> skipped{false};

    {
        // The load, on this thread; the host's blocks on their own.
        const juce::ScopedLock loading (f.session.lockOfGraph());
        // Needs a thread of its own: a juce::CriticalSection lets the thread that holds it enter
        // again, so blocks played on this one would not meet the lock at all.
        std::thread host (
            [&]
            {
                play (0);
                play (1);
                skipped = true;
            });

        EXPECT_TRUE (waitFor ([&] { return skipped.load(); })) << "a block waited for the load";
        host.join();
    }

    // The skipped blocks returned only the stamped MIDI.
    ASSERT_EQ (blocks[0].out.size(), 1u);
    EXPECT_EQ (blocks[0].out[0].bytes, (std::vector<juce::uint8>{0x90, 64, 100}));
    EXPECT_EQ (blocks[1].out.size(), 3u);

    for (size_t b = 2; b < blocks.size(); ++b)
        play (b);

    // Starts at block 2, because the first two returned stamped input that did not go through the
    // graph.
    std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> played;

    for (size_t b = 2; b < blocks.size(); ++b)
        for (const auto& e : blocks[b].out)
            played.emplace_back (e.at, e.bytes);

    // Two skipped blocks make the notes 960 samples late. Note 64 moves from 479 to 1439, the last
    // sample of block 2, and its off from 480 to 1440, the first of block 3, so it is still one
    // sample long. Note 66 queues up behind them and moves from 960 to 1920. By block 5 nothing is
    // waiting, and note 67 plays at 2403 as written.
    constexpr juce::int64 late = 2 * blockLength;
    const std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> expected{
        {blockLength - 1 + late, {0x90, 64, 100}},  {blockLength + late, {0x80, 64, 0}},
        {blockLength + 10 + late, {0x90, 65, 100}}, {blockLength + 11 + late, {0x80, 65, 0}},
        {2 * blockLength + late, {0x90, 66, 100}},  {2 * blockLength + 1 + late, {0x80, 66, 0}},
        {5 * blockLength + 3, {0x90, 67, 100}},
    };
    EXPECT_EQ (played, expected);
}

TEST (SessionMidiRoutine, AnOfflineBlockWaitsForALoadOfTheMapAndPlaysItThroughTheGraph)
{
    // A host rendering offline (an export) has no deadline and must render
    // exactly: its block waits for the load and plays its notes on time.
    RoutineFixture f (0);
    f.session.setRenderingOffline (true);
    f.session.runEmptyBlock (0);
    f.fromPeer (sender, juce::MidiMessage::controllerEvent (5, 1, 2), baseMs);

    LoadInProgress load (f.session);
    std::vector<Event> during;
    // The block is to hang until the load ends, and this thread is the one that ends it, so the
    // rendering has to happen elsewhere.
    std::thread renderer (
        [&]
        {
            during = f.run (hostMidi ({{juce::MidiMessage::noteOn (3, 64, (juce::uint8)90), 7},
                                       {juce::MidiMessage::noteOff (3, 64, (juce::uint8)0), 8}}));
        });

    // The load ends only once the block waits for it.
    const bool waited = waitFor ([&] { return f.session.loadWaits.load() == 1; });
    load.finish();
    renderer.join();

    EXPECT_TRUE (waited);
    ASSERT_EQ (during.size(), 3u);
    // The peer's message was queued before the block and is the first of its sender, so it lands
    // at the block's start, ahead of the host's notes at 7 and 8.
    EXPECT_EQ (during[0].bytes, (std::vector<juce::uint8>{0xb4, 1, 2}));
    EXPECT_EQ (during[0].at, 0);
    EXPECT_EQ (during[1].bytes, (std::vector<juce::uint8>{0x90, 64, 90}));
    EXPECT_EQ (during[1].at, 7);
    EXPECT_EQ (during[2].bytes, (std::vector<juce::uint8>{0x80, 64, 0}));
    EXPECT_EQ (during[2].at, 8);
    EXPECT_EQ (f.session.queuedIncomingMidi(), 0);
    // Unlike a skipped real-time block, this one counts: the session's time moves on by its whole
    // length.
    EXPECT_EQ (f.session.getSampleCounter(), blockLength);
}

// A session with an own plug-in but no nodes has nothing to play the note through, so the buffer
// comes back empty. The time still runs on by the 256 samples.
TEST (SessionMidiRoutine, AnEmptyGraphClearsTheMidi)
{
    TestSession session;
    session.setOurPluginId (2);
    auto midi = hostMidi ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0}});
    session.processBlock (midi, 256, nullptr);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (session.getSampleCounter(), 256);
}

// The note-off reaches the session before the note-on, as can happen on a network. A note-on sent
// 1 to 3000 ms before that note-off is taken for overtaken and dropped, since nothing would end it
// any more. At 5000 - 1999 = 3001 ms it counts as unrelated and plays, and so does one stamped at
// the same time or later.
TEST (SessionMidiRoutine, AStaleNoteOnIsDroppedAgainstTheLaterNoteOff)
{
    struct Case
    {
        juce::int64 noteOnMs;
        bool played;
    };

    // The note-off of the same note was sent at 5000 ms.
    for (const auto c : {Case{5000, true}, Case{4999, false}, Case{3500, false}, Case{2000, false}, Case{1999, true},
                         Case{9000, true}})
    {
        RoutineFixture f;
        f.session.runEmptyBlock (0);
        f.fromPeer (sender, juce::MidiMessage::noteOff (2, 60, (juce::uint8)0), 5000);
        f.fromPeer (sender, juce::MidiMessage::noteOn (2, 60, (juce::uint8)100), c.noteOnMs);

        int noteOns = 0;

        // 40 blocks are 400 ms, more than the longest wait of 250 ms, so a note that has not come
        // out by then was dropped and is not merely held back.
        for (int block = 0; block < 40; ++block)
            for (const auto& e : f.run())
                noteOns += e.bytes[0] == 0x91 ? 1 : 0;

        EXPECT_EQ (noteOns, c.played ? 1 : 0) << c.noteOnMs;
        // No further note-off follows, so a note that was played stays registered for its sender;
        // a dropped one must leave no entry.
        EXPECT_EQ (f.session.getHeldNotes().held.count (sender), c.played ? 1u : 0u) << c.noteOnMs;
    }
}

TEST (SessionMidiRoutine, TheFirstMessageOfASenderLandsAtSampleZero)
{
    RoutineFixture f;

    for (int block = 0; block < 3; ++block)
        f.run();

    // Nothing is known of this sender yet, so there is no delay to make up for and the message
    // goes to the start of the next block, 3 * 480 = 1440.
    f.fromPeer (sender, juce::MidiMessage::noteOn (1, 70, (juce::uint8)80), baseMs);
    const auto out = f.run();
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].at, 3 * blockLength);
    EXPECT_EQ (out[0].bytes, (std::vector<juce::uint8>{0x90, 70, 80}));
}

// The wait a sender gets follows the second-largest delay seen, so one late message changes
// nothing and the second sets it. 40 ms are 40 * 48 = 1920 samples; 400 ms would be 19200, but the
// wait ends at 12000, which is 250 ms.
TEST (SessionMidiRoutine, ASenderLateNowAndThenWaitsAsLongAsItsSecondWorstDelay)
{
    struct Case
    {
        int lateMs;
        juce::int64 expectedWait; // for prompt messages after the second late one
    };

    for (const auto c : {Case{40, 1920}, Case{400, 12000}})
    {
        RoutineFixture f;
        f.session.runEmptyBlock (0);
        std::map<int, juce::int64> sentAt;    // controller value -> block start
        std::map<int, juce::int64> arrivedAt; // controller value -> absolute sample

        for (int block = 0; block < 60; ++block)
        {
            if (block < 19)
            {
                // An earlier stamp on a message that arrives on schedule looks like a long
                // journey. With 40 ms, message 3 carries baseMs - 10 instead of baseMs + 30.
                const auto late = (block == 3 || block == 6) ? c.lateMs : 0;
                // The block number is also the controller's value, which lets the output be
                // matched with what was sent; it has to stay below 128.
                f.fromPeer (sender, juce::MidiMessage::controllerEvent (1, 20, block), baseMs + 10 * block - late);
                sentAt[block] = f.session.getSampleCounter();
            }

            // Goes on long after the last message, sent before block 18: its wait of at most 25
            // blocks ends before block 60.
            for (const auto& e : f.run())
                arrivedAt[e.bytes[2]] = e.at;
        }

        ASSERT_EQ (arrivedAt.size(), sentAt.size()) << c.lateMs;

        for (const auto& [value, start] : sentAt)
        {
            const auto wait = arrivedAt[value] - start;
            EXPECT_GE (wait, 0);
            EXPECT_LE (wait, 12000) << "never above 250 ms";

            // Up to message 5 at most one delay is known. Message 6 is late itself and has used up
            // the wait on its way, so it plays at once; from message 7 on, prompt ones are held
            // back.
            if (value >= 7)
                EXPECT_EQ (wait, c.expectedWait) << c.lateMs << " ms late, message " << value;
            else
                EXPECT_EQ (wait, 0) << c.lateMs << " ms late, message " << value;
        }
    }
}

// Notes still on their way when the release is asked for have to sound first and then end. Whether
// the peer has left decides one more thing: its timing record is dropped if so and kept if not.
TEST (SessionMidiRoutine, ADepartedPeersNotesAreReleasedAfterItsLastScheduledMessage)
{
    for (const bool hasLeft : {true, false})
    {
        RoutineFixture f;
        f.session.runEmptyBlock (0);

        // Two late messages teach the routine to hold this sender's MIDI back 40 ms.
        for (int block = 0; block < 7; ++block)
        {
            const auto late = (block == 3 || block == 6) ? 40 : 0;
            f.fromPeer (sender, juce::MidiMessage::controllerEvent (1, 20, block), baseMs + 10 * block - late);
            f.run();
        }

        // Prompt messages after two late ones: they are due 1920 samples after the start of block
        // 7, so they have not sounded when the release is queued right after them.
        f.fromPeer (sender, juce::MidiMessage::noteOn (2, 60, (juce::uint8)100), baseMs + 70);
        f.fromPeer (sender, juce::MidiMessage::noteOn (2, 62, (juce::uint8)100), baseMs + 70);
        f.session.enqueuePeerToRelease (sender, hasLeft);

        // Gathers notes but no controllers, so the four expected entries are two note-ons and
        // their two releases.
        std::vector<Event> notes;

        for (int block = 0; block < 20; ++block)
            for (const auto& e : f.run())
                if ((e.bytes[0] & 0xf0) != 0xb0)
                    notes.push_back (e);

        ASSERT_EQ (notes.size(), 4u);
        EXPECT_EQ (notes[0].bytes, (std::vector<juce::uint8>{0x91, 60, 100}));
        EXPECT_EQ (notes[1].bytes, (std::vector<juce::uint8>{0x91, 62, 100}));
        EXPECT_EQ (notes[2].bytes, (std::vector<juce::uint8>{0x81, 60, 0}));
        EXPECT_EQ (notes[3].bytes, (std::vector<juce::uint8>{0x81, 62, 0}));
        EXPECT_GE (notes[2].at, notes[1].at);
        // 7 * 480 + 1920 = 5280, the start of the block plus the learned wait: the release has not
        // pulled the notes forward.
        EXPECT_EQ (notes[1].at, 7 * blockLength + 1920);

        EXPECT_EQ (f.session.getHeldNotes().held.count (sender), 0u);
        EXPECT_EQ (f.session.getJitterStates().count (sender), hasLeft ? 0u : 1u);
    }
}

TEST (SessionMidiRoutine, QueuesAreCappedAndFilledOnlyOnceTheRoutineRan)
{
    TestSession session; // no own plug-in: the routine runs but never drains

    session.handlePeerMidi (vq_networking::MidiMessage (juce::MidiMessage::noteOn (1, 1, 1.0f), juce::Time (1)),
                            sender);
    session.enqueuePeerToRelease (sender, true);
    EXPECT_EQ (session.queuedIncomingMidi(), 0) << "a bridge never runs the routine and keeps nothing";
    EXPECT_EQ (session.queuedPeersToRelease(), 0);

    // From here on the queues accept entries, and with no own plug-in nothing takes them out
    // again, so their sizes can be read exactly.
    session.runEmptyBlock();

    // A sender that cannot be placed is no peer of the room.
    session.handlePeerMidi (vq_networking::MidiMessage (juce::MidiMessage::noteOn (1, 1, 1.0f), juce::Time (1)),
                            juce::Uuid::null());
    EXPECT_EQ (session.queuedIncomingMidi(), 0);

    // More entries than the queues may hold. If maxQueuedEntries is ever raised above 5000, this
    // count has to grow with it.
    for (int i = 0; i < 5000; ++i)
    {
        session.handlePeerMidi (
            vq_networking::MidiMessage (juce::MidiMessage::controllerEvent (1, 1, i % 128), juce::Time (i)), sender);
        session.enqueuePeerToRelease (sender, false);
    }

    EXPECT_EQ (session.queuedIncomingMidi(), vq_touchfield::SystemicProcessor::maxQueuedEntries);
    EXPECT_EQ (session.queuedPeersToRelease(), vq_touchfield::SystemicProcessor::maxQueuedEntries);
}

TEST (SessionMidiRoutine, AbsurdSenderTimesArePlayedWithinTheLongestWait)
{
    RoutineFixture f;
    f.session.runEmptyBlock (0);
    const auto lowest = std::numeric_limits<juce::int64>::lowest();
    const auto highest = std::numeric_limits<juce::int64>::max();
    // Neighbours such as highest and lowest differ by more than an int64 can hold, and signed
    // overflow is undefined in C++, so these values reach the edges of the delay arithmetic.
    const juce::int64 times[] = {highest, lowest, baseMs, highest, 0, lowest, highest / 2};

    std::vector<juce::int64> sentAt;
    std::vector<Event> received;

    for (int block = 0; block < 60; ++block)
    {
        if (block < (int)std::size (times))
        {
            f.fromPeer (sender, juce::MidiMessage::controllerEvent (1, 30, block), times[block]);
            sentAt.push_back (f.session.getSampleCounter());
        }

        for (const auto& e : f.run())
            received.push_back (e);
    }

    // Nothing may be lost: a message scheduled far in the future would not come out within the 60
    // blocks and would be missing here.
    ASSERT_EQ (received.size(), sentAt.size());

    for (const auto& e : received)
    {
        // The controller's value is the index of the message in times, so it finds the moment at
        // which that message was handed in.
        const auto wait = e.at - sentAt[(size_t)e.bytes[2]];
        EXPECT_GE (wait, 0);
        EXPECT_LE (wait, 12000);
    }
}

// With a rate of 0, milliseconds cannot be turned into samples. Two messages 500 ms late would
// otherwise make the later ones wait; here each comes out in the block after its arrival.
TEST (SessionMidiRoutine, WithoutASampleRatePeerMidiPlaysAtOnce)
{
    RoutineFixture f;
    f.session.setSampleRate (0.0);
    f.session.runEmptyBlock (0);

    for (int block = 0; block < 5; ++block)
    {
        const auto late = block == 2 || block == 3 ? 500 : 0;
        f.fromPeer (sender, juce::MidiMessage::controllerEvent (1, 30, block), baseMs + 10 * block - late);
        const auto out = f.run();
        ASSERT_EQ (out.size(), 1u);
        // run() has already moved the counter on by one block, so taking that away gives the start
        // of the block just played.
        EXPECT_EQ (out[0].at, f.session.getSampleCounter() - blockLength);
    }
}

TEST (SessionMidiRoutine, TheReplayEchoReachesEveryKnownPeerAndThisOne)
{
    RoutineFixture f (3);
    TestSession other;

    struct Heard
    {
        std::mutex lock;
        std::vector<std::vector<juce::uint8>> messages;
    };

    Heard heardHere, heardThere;
    // The listener lives on the heap: the session keeps its address, which stays the same when the
    // unique_ptr is handed to the caller. The caller has to unregister it before letting go of it.
    auto listen = [] (TestSession& s, Heard& heard)
    {
        auto listener = std::make_unique<vq_networking::Peer::OSCMessageListenerT<vq_touchfield::ReplayMessage>> (
            s,
            [&heard] (const vq_touchfield::ReplayMessage& m, const juce::Uuid&)
            {
                const std::lock_guard<std::mutex> sl (heard.lock);
                heard.messages.push_back (bytesOf (m.midi));
            });
        s.addOSCMessageListener (listener.get());
        return listener;
    };

    auto here = listen (f.session, heardHere);
    auto there = listen (other, heardThere);

    // Makes the session one of its own known peers, as the echo is expected to come back here as
    // well as to reach the other.
    f.session.hearOwnAnnounce();
    f.session.handleAnnounce (other.getUuid(), "127.0.0.1", other.getUdpPort(), other.getTcpPort(), f.session.getRoom(),
                              false, juce::Time::currentTimeMillis());

    // The SysEx between the two other messages is dropped, so two echoes are expected, not three.
    const juce::uint8 sysex[] = {0xf0, 0x01, 0xf7};
    f.run (hostMidi ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0},
                      {juce::MidiMessage (sysex, 3), 1},
                      {juce::MidiMessage::controllerEvent (1, 7, 5), 2}}));

    auto count = [] (Heard& heard)
    {
        const std::lock_guard<std::mutex> sl (heard.lock);
        return heard.messages.size();
    };

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return count (heardHere) >= 2 && count (heardThere) >= 2; }));

    for (auto* heard : {&heardHere, &heardThere})
    {
        const std::lock_guard<std::mutex> sl (heard->lock);
        ASSERT_EQ (heard->messages.size(), 2u);
        EXPECT_EQ (heard->messages[0], (std::vector<juce::uint8>{0x93, 60, 100}));
        EXPECT_EQ (heard->messages[1], (std::vector<juce::uint8>{0xb3, 7, 5}));
    }

    // Taken off the sessions before the unique_ptrs destroy the listeners, so that neither session
    // is left with a pointer to a dead one.
    f.session.removeOSCMessageListener (here.get());
    other.removeOSCMessageListener (there.get());
}

TEST (SessionMidiRoutine, TheEchoesOfManyBlocksArriveInThePlayedOrder)
{
    // The echoes are sent after the block, from a thread of their own: they
    // must still reach the room in the order the notes were played.
    RoutineFixture f (0);

    std::mutex lock;
    std::vector<std::vector<juce::uint8>> heard;

    auto listener = std::make_unique<vq_networking::Peer::OSCMessageListenerT<vq_touchfield::ReplayMessage>> (
        f.session,
        [&] (const vq_touchfield::ReplayMessage& m, const juce::Uuid&)
        {
            const std::lock_guard<std::mutex> sl (lock);
            heard.push_back (bytesOf (m.midi));
        });
    f.session.addOSCMessageListener (listener.get());
    f.session.hearOwnAnnounce();

    std::vector<std::vector<juce::uint8>> played;

    // 20 blocks of 64 make 1280 messages, numerous enough for a mix-up between blocks to show.
    for (int block = 0; block < 20; ++block)
    {
        juce::MidiBuffer host;

        for (int n = 0; n < 64; ++n)
        {
            // Block 0 uses the numbers 0 to 63, block 1 those from 64 to 127, then it starts over.
            // The velocity or value changes with the block, so no two messages are equal and any
            // swap is noticed. The 1 added to the velocity keeps the note-ons of block 0 from
            // having velocity 0.
            const auto note = (block * 64 + n) % 128;
            const auto m = n % 2 == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + block))
                                      : juce::MidiMessage::controllerEvent (1, note, block);
            // The last position is 63 * 7 = 441, inside the block of 480 samples.
            host.addEvent (m, n * 7);
            // Kept as sent, since plug-in 0 stamps the channel that these messages already have.
            played.push_back (bytesOf (m));
        }

        f.run (host);
    }

    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            const std::lock_guard<std::mutex> sl (lock);
            return heard.size() >= played.size();
        }));

    {
        // Compares content and order at once, and holds the lock because the listener is still
        // registered and could add to the list.
        const std::lock_guard<std::mutex> sl (lock);
        EXPECT_EQ (heard, played);
    }

    EXPECT_EQ (f.session.getNumDroppedEchoes(), 0);
    f.session.removeOSCMessageListener (listener.get());
}
