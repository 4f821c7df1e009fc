/*
 * Tests how a slot takes in MIDI and passes it to an output that can be replaced at any moment.
 * Each test builds a slot on its own PeerActivityMonitor and feeds it, and the tests with an
 * output hand over a SharedSink. Sending happens later than receive(), so results are polled with
 * waitFor(). The slot owns the sink, which therefore writes into a Recording that the test also
 * holds. The counts of received and released messages come from the monitor, which is declared
 * before the slot and so outlives it.
 */
#include "bridge/JitterBufferSlot.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
const juce::Uuid alice ("000000000000000000000000000000a1");

/** Shared with the test, so what a sink saw stays readable after the slot dropped it. */
struct Recording
{
    void add (const juce::MidiMessage& message)
    {
        const std::scoped_lock scope (lock);
        sent.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
    }

    size_t count() const
    {
        const std::scoped_lock scope (lock);
        return sent.size();
    }

    std::vector<std::vector<juce::uint8>> copy() const
    {
        const std::scoped_lock scope (lock);
        return sent;
    }

    mutable std::mutex lock;
    std::vector<std::vector<juce::uint8>> sent;
    std::atomic<bool> sinkGone{false};
    std::atomic<int> sendsAfterGone{0};
};

struct SharedSink : public MidiSink
{
    explicit SharedSink (std::shared_ptr<Recording> r)
        : recording (std::move (r))
    {
    }

    ~SharedSink() override { recording->sinkGone = true; }

    void send (const juce::MidiMessage& message) override
    {
        if (recording->sinkGone)
            ++recording->sendsAfterGone;

        recording->add (message);
    }

    std::shared_ptr<Recording> recording;
};

vq_networking::MidiMessage noteOn (int note)
{
    return vq_networking::MidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), juce::Time (1000));
}

bool waitFor (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (!condition())
    {
        // One last look at the condition, since it may have come true between the check above and
        // reading the clock.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

TEST (JitterBufferSlot, WithoutOutputCountsReceiptsAndDropsThem)
{
    PeerActivityMonitor monitor;
    JitterBufferSlot slot (monitor);

    slot.receive (noteOn (60), alice);
    slot.releasePeer (alice, true);

    EXPECT_FALSE (slot.isOpen());
    EXPECT_EQ (monitor.statsOf (alice).received, 1);
    EXPECT_GT (monitor.statsOf (alice).lastReceivedMs, 0);
    // With no sink nothing can leave: the note-on is only counted, and releasing its sender makes
    // no note-off either.
    EXPECT_EQ (monitor.statsOf (alice).released, 0);
}

TEST (JitterBufferSlot, TimerReleasesReceivedMidiAndEndsNotesOfLeavers)
{
    PeerActivityMonitor monitor;
    JitterBufferSlot slot (monitor);
    auto recording = std::make_shared<Recording>();
    slot.open (std::make_unique<SharedSink> (recording));

    slot.receive (noteOn (60), alice);
    ASSERT_TRUE (waitFor ([&] { return recording->count() == 1; }));

    slot.releasePeer (alice, true);
    ASSERT_TRUE (waitFor ([&] { return recording->count() == 2; }));

    const std::vector<juce::uint8> noteOff{0x80, 60, 0};
    EXPECT_EQ (recording->copy()[1], noteOff);
    // Two releases for one receipt: the note-on and the note-off made for the leaver. The count is
    // polled because it may trail the sink's recording.
    EXPECT_TRUE (waitFor ([&] { return monitor.statsOf (alice).released == 2; }));
    EXPECT_EQ (monitor.statsOf (alice).received, 1);
}

// The main component replaces the output whenever it reopens the MIDI device,
// while the network keeps feeding: each buffer must be gone before its sink.
TEST (JitterBufferSlot, ReopeningUnderTrafficNeverCallsAGoneSink)
{
    PeerActivityMonitor monitor;
    JitterBufferSlot slot (monitor);
    std::atomic<bool> stop{false};
    juce::int64 fed = 0;

    std::thread feeder (
        [&]
        {
            for (int note = 0; !stop; note = (note + 1) % 128)
            {
                slot.receive (noteOn (note), alice);
                // Even notes pass true and odd ones false, so both kinds of release run against
                // the reopening.
                slot.releasePeer (alice, note % 2 == 0);
                ++fed;
                std::this_thread::yield();
            }
        });

    std::vector<std::shared_ptr<Recording>> recordings;

    for (int i = 0; i < 20; ++i)
    {
        auto recording = std::make_shared<Recording>();
        recordings.push_back (recording);
        slot.open (std::make_unique<SharedSink> (recording));
        // Waits for a message on this output before the next round replaces it, so the sink being
        // dropped is one that was in use.
        EXPECT_TRUE (waitFor ([&] { return recording->count() > 0; })) << "output " << i;
    }

    // Closed while the feeder still runs, so the last sink is also taken away under traffic.
    slot.close();
    stop = true;
    // fed is a plain integer written by the feeder, so it may be read only after the join.
    feeder.join();

    EXPECT_FALSE (slot.isOpen());
    EXPECT_EQ (monitor.statsOf (alice).received, fed);

    for (const auto& recording : recordings)
    {
        EXPECT_TRUE (recording->sinkGone);
        EXPECT_EQ (recording->sendsAfterGone, 0);
    }
}

} // namespace
