// One pass of the bridge's jitter buffer, as its 1 ms timer runs it, with 16
// senders and about 256 messages pending. Every sender plays one message per
// millisecond and every eighth of them arrives 16 ms late, so the window of
// each sender always holds a late message and its on-time messages wait 16 ms:
// each pass takes in 16 arrivals, walks ~256 pending messages and sends the
// ~16 that are due. Only the pass is timed (manual time), not the enqueueing
// that network threads do. Goal: well under the 1 ms period, below 50 us.

#include "bridge/JitterBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
struct CountingSink : public MidiSink
{
    void send (const juce::MidiMessage& message) override
    {
        benchmark::DoNotOptimize (message.getRawData());
        ++sent;
    }

    juce::int64 sent = 0;
};

constexpr int numSenders = 16;
constexpr juce::int64 lateByMs = 16;

std::vector<juce::Uuid> makeSenders()
{
    std::vector<juce::Uuid> senders;

    for (int i = 0; i < numSenders; ++i)
        senders.emplace_back();

    return senders;
}

/** Sender s's message of millisecond k: notes start on even and stop on odd milliseconds. */
vq_networking::MidiMessage messageOf (int s, juce::int64 k)
{
    const auto note = (int)((k / 2) % 128);
    const auto midi = k % 2 == 0 ? juce::MidiMessage::noteOn (s + 1, note, (juce::uint8)100)
                                 : juce::MidiMessage::noteOff (s + 1, note, (juce::uint8)0);
    const auto late = (k % 8) == (s % 8);
    return vq_networking::MidiMessage (midi, juce::Time (k - (late ? lateByMs : 0)));
}

void BM_jitterBufferPass (benchmark::State& state)
{
    CountingSink sink;
    PeerActivityMonitor monitor;
    JitterBuffer buffer (sink, monitor, JitterBuffer::Passes::stepped);
    const auto senders = makeSenders();
    const juce::int64 start = 1000000;
    juce::int64 k = 0;

    auto enqueueMillisecond = [&]
    {
        for (int s = 0; s < numSenders; ++s)
            buffer.enqueue ({messageOf (s, k), senders[(size_t)s]});
    };

    // Into the steady state first: every window filled, the pending list full.
    for (; k < 64; ++k)
    {
        enqueueMillisecond();
        buffer.process (start + k);
    }

    juce::int64 pendingSum = 0;
    const auto sentBefore = sink.sent;

    for (auto _ : state)
    {
        enqueueMillisecond();
        pendingSum += buffer.getNumPending();

        const auto begin = std::chrono::steady_clock::now();
        buffer.process (start + k);
        const auto end = std::chrono::steady_clock::now();

        state.SetIterationTime (std::chrono::duration<double> (end - begin).count());
        ++k;
    }

    state.counters["pendingBefore"] = benchmark::Counter ((double)pendingSum, benchmark::Counter::kAvgIterations);
    state.counters["sentPerPass"] =
        benchmark::Counter ((double)(sink.sent - sentBefore), benchmark::Counter::kAvgIterations);
}

BENCHMARK (BM_jitterBufferPass)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
