#include "bridge/JitterBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<int>;

const juce::Uuid senders[] = {juce::Uuid ("0000000000000000000000000000000a"),
                              juce::Uuid ("0000000000000000000000000000000b")};
constexpr int A = 0;
constexpr int B = 1;

juce::MidiMessage midi (const Bytes& bytes)
{
    std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
    return juce::MidiMessage (raw.data(), (int)raw.size());
}

Bytes bytesOf (const juce::MidiMessage& message)
{
    return Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize());
}

Bytes cc (int number) { return {0xb0, number, 0}; }
Bytes on (int channel, int note) { return {0x90 + channel - 1, note, 100}; }
Bytes off (int channel, int note) { return {0x80 + channel - 1, note, 0}; }

struct Sent
{
    juce::int64 at;
    Bytes bytes;

    bool operator== (const Sent&) const = default;

    friend std::ostream& operator<< (std::ostream& out, const Sent& sent)
    {
        out << "{" << sent.at << ":";

        for (auto b : sent.bytes)
            out << " " << std::hex << b << std::dec;

        return out << "}";
    }
};

/** Remembers what left and in which pass. */
struct RecordingSink : public MidiSink
{
    void send (const juce::MidiMessage& message) override { sent.push_back ({passTime, bytesOf (message)}); }

    juce::int64 passTime = 0;
    std::vector<Sent> sent;
};

/** Drives a buffer as its timer would, one pass per millisecond, with the
    arrivals and release requests of a case in between. */
struct SteppedBuffer
{
    SteppedBuffer() { buffer.process (lastPass); }

    void runUntil (juce::int64 now)
    {
        while (lastPass < now)
            pass (lastPass + 1);
    }

    void pass (juce::int64 now)
    {
        sink.passTime = now;
        buffer.process (now);
        lastPass = now;
    }

    /** The message is taken in by the pass at now. */
    void arrive (int sender, juce::int64 senderTimeMs, const Bytes& bytes, juce::int64 now)
    {
        runUntil (now - 1);
        buffer.enqueue ({vq_networking::MidiMessage (midi (bytes), juce::Time (senderTimeMs)), senders[sender]});
        pass (now);
    }

    void release (int sender, bool disconnected, juce::int64 now)
    {
        runUntil (now - 1);
        buffer.enqueue (JitterBuffer::PeerToRelease{senders[sender], disconnected});
        pass (now);
    }

    RecordingSink sink;
    PeerActivityMonitor monitor;
    JitterBuffer buffer{sink, monitor, JitterBuffer::Passes::stepped};
    juce::int64 lastPass = 0;
};

using Step = std::function<void (SteppedBuffer&)>;

Step arrive (int sender, juce::int64 senderTimeMs, Bytes bytes, juce::int64 now)
{
    return [=] (SteppedBuffer& b) { b.arrive (sender, senderTimeMs, bytes, now); };
}

Step leave (int sender, juce::int64 now)
{
    return [=] (SteppedBuffer& b) { b.release (sender, true, now); };
}

Step lost (int sender, juce::int64 now)
{
    return [=] (SteppedBuffer& b) { b.release (sender, false, now); };
}

struct Case
{
    std::string name;
    std::vector<Step> steps;
    std::vector<Sent> sent;

    friend void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }
};

// After the late message, 15 on-time ones are held 40 ms; the 16th takes its
// slot in the window and leaves at once.
Case lateMessageLeavesTheWindow()
{
    Case c{"LateMessageLeavesWindowAfter16", {}, {}};
    c.steps = {arrive (A, 1000, cc (0), 100), arrive (A, 1010, cc (1), 110), arrive (A, 1020, cc (2), 160)};
    c.sent = {{100, cc (0)}, {110, cc (1)}, {160, cc (2)}};

    for (int k = 0; k < 16; ++k)
    {
        c.steps.push_back (arrive (A, 1100 + 100 * k, cc (3 + k), 200 + 100 * k));
        c.sent.push_back ({200 + 100 * k + (k < 15 ? 40 : 0), cc (3 + k)});
    }

    return c;
}

class JitterBufferTable : public ::testing::TestWithParam<Case>
{
};

TEST_P (JitterBufferTable, ReleasesWhatArrivedWhenDue)
{
    SteppedBuffer stepped;

    for (const auto& step : GetParam().steps)
        step (stepped);

    // Well past the longest hold, so whatever was still pending had its chance.
    stepped.runUntil (stepped.lastPass + 1000);

    EXPECT_EQ (stepped.sink.sent, GetParam().sent);
    EXPECT_EQ (stepped.buffer.getNumPending(), 0);
}

// Sender times minus arrival times ("offsets") are noted where they matter.
INSTANTIATE_TEST_SUITE_P (
    Cases, JitterBufferTable,
    ::testing::Values (
        Case{"FirstMessageAtOnce", {arrive (A, 5000, cc (1), 100)}, {{100, cc (1)}}},
        Case{"EqualTransitNoDelay",
             {arrive (A, 1000, cc (1), 100), arrive (A, 1010, cc (2), 110), arrive (A, 1020, cc (3), 120)},
             {{100, cc (1)}, {110, cc (2)}, {120, cc (3)}}},
        // Offsets 900, 900, then 860: 40 ms late. It leaves at once; on-time ones
        // after it wait 40 ms, less their own lateness (10 ms for the last).
        Case{"LateMessageHoldsNextBack",
             {arrive (A, 1000, cc (1), 100), arrive (A, 1010, cc (2), 110), arrive (A, 1020, cc (3), 160),
              arrive (A, 1100, cc (4), 200), arrive (A, 1200, cc (5), 310)},
             {{100, cc (1)}, {110, cc (2)}, {160, cc (3)}, {240, cc (4)}, {340, cc (5)}}},
        lateMessageLeavesTheWindow(),
        // 410 ms late, so the next on-time message would wait 410 ms.
        Case{"DelayCappedAt250Ms",
             {arrive (A, 1000, cc (1), 100), arrive (A, 1010, cc (2), 520), arrive (A, 1500, cc (3), 600)},
             {{100, cc (1)}, {520, cc (2)}, {850, cc (3)}}},
        // Offsets 1000, then -1: the late history is dropped, so 999 waits for nothing.
        Case{"WindowRestartsAt1001MsDown",
             {arrive (A, 1100, cc (1), 100), arrive (A, 199, cc (2), 200), arrive (A, 1299, cc (3), 300)},
             {{100, cc (1)}, {200, cc (2)}, {300, cc (3)}}},
        // Offsets 1000, then 0: kept as 1000 ms of lateness, so the next on-time one waits.
        Case{"WindowKeptAt1000MsDown",
             {arrive (A, 1100, cc (1), 100), arrive (A, 200, cc (2), 200), arrive (A, 1300, cc (3), 300)},
             {{100, cc (1)}, {200, cc (2)}, {550, cc (3)}}},
        // Offsets 900, 400 (500 late), then 1901 above the largest: a new window.
        Case{"WindowRestartsAt1001MsUp",
             {arrive (A, 1000, cc (1), 100), arrive (A, 600, cc (2), 200), arrive (A, 2201, cc (3), 300)},
             {{100, cc (1)}, {200, cc (2)}, {300, cc (3)}}},
        Case{"WindowKeptAt1000MsUp",
             {arrive (A, 1000, cc (1), 100), arrive (A, 600, cc (2), 200), arrive (A, 2200, cc (3), 300)},
             {{100, cc (1)}, {200, cc (2)}, {550, cc (3)}}},
        // The fourth message is as late as the second and would leave at once,
        // but not before the third, which waits until 240. B is not held for A.
        Case{"SenderOrderNeverBroken",
             {arrive (A, 1000, cc (1), 100), arrive (A, 1010, cc (2), 150), arrive (A, 1100, cc (3), 200),
              arrive (A, 1061, cc (4), 201), arrive (B, 7000, cc (9), 230)},
             {{100, cc (1)}, {150, cc (2)}, {230, cc (9)}, {240, cc (3)}, {240, cc (4)}}},
        Case{"NoteOnOvertakenBy1MsDropped",
             {arrive (A, 5000, off (1, 60), 100), arrive (A, 4999, on (1, 60), 101)},
             {{100, off (1, 60)}}},
        Case{"NoteOnOvertakenBy3000MsDropped",
             {arrive (A, 5000, off (1, 60), 100), arrive (A, 2000, on (1, 60), 101)},
             {{100, off (1, 60)}}},
        Case{"NoteOnAtNoteOffTimePassed",
             {arrive (A, 5000, off (1, 60), 100), arrive (A, 5000, on (1, 60), 101)},
             {{100, off (1, 60)}, {101, on (1, 60)}}},
        Case{"NoteOn3001MsEarlierPassed",
             {arrive (A, 5000, off (1, 60), 100), arrive (A, 1999, on (1, 60), 101)},
             {{100, off (1, 60)}, {101, on (1, 60)}}},
        Case{"NoteOnOfOtherSenderPassed",
             {arrive (A, 5000, off (1, 60), 100), arrive (B, 4999, on (1, 60), 101)},
             {{100, off (1, 60)}, {101, on (1, 60)}}},
        // Scheduled, the dropped note-on would have been 52 ms late and held the
        // last message 52 ms instead of 40.
        Case{"DroppedNoteOnLeavesTimingAlone",
             {arrive (A, 1000, off (1, 60), 100), arrive (A, 1010, cc (1), 150), arrive (A, 999, on (1, 60), 151),
              arrive (A, 1100, cc (2), 200)},
             {{100, off (1, 60)}, {150, cc (1)}, {240, cc (2)}}},
        // Notes 64 then 60 on channel 2, the second 40 ms late; A leaves with
        // nothing pending: note-offs at once, 60 first, and its lateness forgotten.
        Case{"LeavingEndsHeldNotesAtOnce",
             {arrive (A, 1000, on (2, 64), 100), arrive (A, 1010, on (2, 60), 150), leave (A, 160),
              arrive (A, 1100, cc (1), 200)},
             {{100, on (2, 64)}, {150, on (2, 60)}, {160, {0x81, 60, 0}}, {160, {0x81, 64, 0}}, {200, cc (1)}}},
        Case{"MayBeLostEndsHeldNotesAndKeepsTiming",
             {arrive (A, 1000, on (2, 64), 100), arrive (A, 1010, on (2, 60), 150), lost (A, 160),
              arrive (A, 1100, cc (1), 200)},
             {{100, on (2, 64)}, {150, on (2, 60)}, {160, {0x81, 60, 0}}, {160, {0x81, 64, 0}}, {240, cc (1)}}},
        // The third message waits until 240; the note-offs leave right after it.
        Case{"LeavingWithPendingEndsNotesAfterLastPending",
             {arrive (A, 1000, cc (1), 100), arrive (A, 1010, on (2, 60), 150), arrive (A, 1100, on (2, 64), 200),
              arrive (B, 7000, on (3, 50), 205), leave (A, 210), leave (B, 211)},
             {{100, cc (1)},
              {150, on (2, 60)},
              {205, on (3, 50)},
              {211, {0x82, 50, 0}},
              {240, on (2, 64)},
              {240, {0x81, 60, 0}},
              {240, {0x81, 64, 0}}}},
        Case{"NoteOffWithoutHeldNoteScheduled",
             {arrive (A, 1000, on (1, 60), 100), arrive (A, 1010, off (1, 61), 110), leave (A, 120)},
             {{100, on (1, 60)}, {110, off (1, 61)}, {120, {0x80, 60, 0}}}},
        // None of these names a note: each leaves whole and leaves nothing to end.
        Case{
            "OddMessagesScheduledWhole",
            {arrive (A, 1000, {0xf8}, 100), arrive (A, 1010, {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7}, 110),
             arrive (A, 1020, {0x91, 60}, 120), arrive (A, 1030, {0x91, 61, 100, 0}, 130), leave (A, 140)},
            {{100, {0xf8}}, {110, {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7}}, {120, {0x91, 60}}, {130, {0x91, 61, 100, 0}}}},
        Case{"AbsurdSenderTimes",
             {arrive (A, std::numeric_limits<juce::int64>::max(), cc (1), 100),
              arrive (A, std::numeric_limits<juce::int64>::min(), cc (2), 110),
              arrive (A, std::numeric_limits<juce::int64>::min() + 1, cc (3), 120),
              arrive (A, std::numeric_limits<juce::int64>::max(), cc (4), 130)},
             {{100, cc (1)}, {110, cc (2)}, {120, cc (3)}, {130, cc (4)}}}),
    [] (const auto& info) { return info.param.name; });

TEST (JitterBuffer, CountsReleasesPerSenderIncludingMadeNoteOffs)
{
    SteppedBuffer stepped;
    stepped.arrive (A, 1000, on (1, 60), 100);
    stepped.arrive (A, 1001, on (1, 62), 101);
    stepped.arrive (B, 1000, cc (1), 102);
    stepped.release (A, true, 103);

    const auto a = stepped.monitor.statsOf (senders[A]);
    EXPECT_EQ (a.released, 4);
    EXPECT_EQ (a.lastReleasedMs, 103);
    EXPECT_EQ (stepped.monitor.statsOf (senders[B]).released, 1);
    EXPECT_EQ (a.received, 0) << "receipts are the listener's to count";
}

TEST (JitterBuffer, QueuesAndPendingListAreBounded)
{
    SteppedBuffer stepped;
    const auto& buffer = stepped.buffer;

    // 250 ms of lateness in the window, so every on-time message after it waits.
    stepped.arrive (A, 1000, cc (1), 100);
    stepped.arrive (A, 760, cc (2), 110);

    for (int i = 0; i < JitterBuffer::maxQueued; ++i)
        EXPECT_TRUE (stepped.buffer.enqueue (
            {vq_networking::MidiMessage (midi (on (1, i % 128)), juce::Time (1020)), senders[A]}));

    EXPECT_FALSE (stepped.buffer.enqueue ({vq_networking::MidiMessage (midi (cc (3)), juce::Time (1020)), senders[A]}));
    EXPECT_EQ (buffer.getDropCounts().incoming, 1);

    stepped.pass (120);
    EXPECT_EQ (buffer.getNumPending(), JitterBuffer::maxQueued);

    // The pending list is full: the newest arrival is refused.
    stepped.arrive (A, 1021, cc (4), 121);
    EXPECT_EQ (buffer.getDropCounts().pending, 1);

    for (int i = 0; i < JitterBuffer::maxQueued; ++i)
        EXPECT_TRUE (stepped.buffer.enqueue (JitterBuffer::PeerToRelease{senders[B], false}));

    EXPECT_FALSE (stepped.buffer.enqueue (JitterBuffer::PeerToRelease{senders[B], false}));
    EXPECT_EQ (buffer.getDropCounts().peersToRelease, 1);
    stepped.pass (122);

    // A holds 128 notes; their note-offs would queue behind its pending messages.
    stepped.release (A, false, 123);
    EXPECT_EQ (buffer.getDropCounts().pending, 1 + 128);
    EXPECT_EQ (buffer.getNumPending(), JitterBuffer::maxQueued);

    stepped.runUntil (370);
    EXPECT_EQ (buffer.getNumPending(), 0);
    EXPECT_EQ (stepped.sink.sent.size(), 2u + JitterBuffer::maxQueued);

    // Room again: the queues take what they refused before.
    EXPECT_TRUE (stepped.buffer.enqueue ({vq_networking::MidiMessage (midi (cc (5)), juce::Time (1300)), senders[A]}));
    EXPECT_TRUE (stepped.buffer.enqueue (JitterBuffer::PeerToRelease{senders[B], false}));
}

} // namespace

// Before the bridge moves to another output, the old buffer lets everything go
// to its own sink: what was still queued or held back, then the note-offs of
// the notes still sounding there.
TEST (JitterBuffer, RetiringSendsWhatItHoldsAndEndsHeldNotes)
{
    SteppedBuffer b;
    b.arrive (A, 1000, on (1, 60), 1);
    b.arrive (A, 1010, cc (1), 51);     // 40 ms late: leaves at once, holds the next ones back
    b.arrive (A, 1060, on (1, 64), 61); // held back by 40 ms
    ASSERT_EQ (b.buffer.getNumPending(), 1);
    b.buffer.enqueue ({vq_networking::MidiMessage (midi (cc (7)), juce::Time (1061)), senders[A]});

    b.sink.passTime = -1;
    b.buffer.retire();

    std::vector<Bytes> retired;

    for (const auto& sent : b.sink.sent)
        if (sent.at == -1)
            retired.push_back (sent.bytes);

    EXPECT_THAT (retired, ::testing::ElementsAre (on (1, 64), cc (7), off (1, 60), off (1, 64)));
    EXPECT_EQ (b.buffer.getNumPending(), 0);
    EXPECT_EQ (b.monitor.statsOf (senders[A]).released, 6);
}

// A sender that never pauses must not keep a pass taking in for ever: each pass
// takes what was queued when it began, then sends.
TEST (JitterBuffer, APassTakesOnlyWhatWasQueuedWhenItBegan)
{
    SteppedBuffer stepped;
    std::atomic<bool> stop{false};
    std::atomic<int> fed{0};

    std::thread feeder (
        [&]
        {
            for (int note = 0; !stop; note = (note + 1) % 128)
                if (stepped.buffer.enqueue (
                        {vq_networking::MidiMessage (midi (cc (note)), juce::Time (1000)), senders[A]}))
                    ++fed;
        });

    while (fed < 100)
        std::this_thread::yield();

    for (juce::int64 now = 1; now <= 20; ++now)
        stepped.pass (now);

    stop = true;
    feeder.join();

    ASSERT_FALSE (stepped.sink.sent.empty());
    EXPECT_LE (stepped.sink.sent.front().at, 1) << "the first pass sent nothing";
}
