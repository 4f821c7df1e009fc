// One 512-sample block at 48 kHz through the session's MIDI routine with 64
// events from 32 pads whose gestures hold the axis, slide-scale, shake,
// quantizer and four-step nodes, under a play head. There is no plain
// equivalent to compare with, so the goal is a budget: under 0.2 ms a block
// (2% of its real-time length), and no audio-thread allocation after the
// first block (counter "allocs"). Opens sockets: run it through
// scripts/private-net.

#include "CountingAllocator.h"
#include "MessageThreadMain.h"

#include "tests/SteadyPlayHead.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <benchmark/benchmark.h>

namespace IDs = vq_touchfield::IDs;

namespace
{
constexpr int pads = 32;
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

class BenchSession final : public vq_touchfield::SystemicProcessor
{
public:
    BenchSession()
    {
        stopMaintenanceTimers();
        getAloneTimer().stopTimer();
    }

    ~BenchSession() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"KLOM", {1, 0, 1}, true}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
};

juce::ValueTree make (const juce::Identifier& type,
                      std::initializer_list<std::pair<juce::Identifier, juce::var>> properties,
                      std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree tree (type);

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    for (const auto& child : children)
        tree.appendChild (child, nullptr);

    return tree;
}

juce::ValueTree playing (const juce::Identifier& type, int pipelineId, int note)
{
    return make (type, {{IDs::pipelineId, pipelineId}}, {make (IDs::NOTE, {{IDs::note, note}})});
}

int noteOf (int pad) { return 36 + pad; }
int axisOf (int pad) { return 20 + pad; }

juce::ValueTree padElement (int pad)
{
    auto steps = make (IDs::STEPS, {{IDs::loop, true}, {IDs::loopEnd, 3}});

    for (int step = 0; step < 4; ++step)
        steps.appendChild (playing (IDs::STEP, 4000 + 4 * pad + step, 60 + step), nullptr);

    const auto touch =
        make (IDs::TOUCH, {{IDs::pipelineId, 1000 + pad}, {IDs::note, noteOf (pad)}, {IDs::ccx, axisOf (pad)}},
              {make (IDs::CCX, {{IDs::ccNumber, 74}, {IDs::channel, 2}}),
               make (IDs::SLIDE_SCALE_X, {{IDs::scaleUp, "60 62 64 65 67 69 71 72"}, {IDs::scaleDown, "72 67 64 60"}}),
               make (IDs::SHAKE_X, {{IDs::threshold, 4}},
                     {playing (IDs::UP, 2000 + pad, 70), playing (IDs::DOWN, 3000 + pad, 50)}),
               steps, make (IDs::QUANTIZER, {{IDs::grid, 16}})});

    return make (IDs::PAD, {{IDs::widgetId, pad + 1}, {IDs::x, (pad % 8) / 8.0}, {IDs::y, (pad / 8) / 8.0}}, {touch});
}

/** Block n's events: each pad's note-on (even blocks) or note-off (odd ones)
    and a controller of its axis that swings up and down. */
void fillBlock (juce::MidiBuffer& midi, int block)
{
    midi.clear();

    for (int pad = 0; pad < pads; ++pad)
    {
        const auto position = (pad * 13 + block * 7) % blockSize;
        const auto note = (juce::uint8)noteOf (pad);
        const auto value = (juce::uint8) ((block * 29 + pad * 11) % 128);
        const juce::uint8 touch[] = {(juce::uint8) (block % 2 == 0 ? 0x90 : 0x80), note,
                                     (juce::uint8) (block % 2 == 0 ? 100 : 0)};
        const juce::uint8 axis[] = {0xb0, (juce::uint8)axisOf (pad), value};
        midi.addEvent (touch, 3, position);
        midi.addEvent (axis, 3, juce::jmin (blockSize - 1, position + 3));
    }
}

void BM_padNodes (benchmark::State& state)
{
    BenchSession session;
    session.setPlaybackFormat (sampleRate, blockSize);

    {
        const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (session);
        juce::ValueTree plugin (IDs::PLUGIN);
        plugin.setProperty (IDs::pluginId, 0, nullptr);

        for (int pad = 0; pad < pads; ++pad)
            plugin.appendChild (padElement (pad), nullptr);

        session.addPluginToSession (plugin);
    }

    session.prepareToPlay (sampleRate, blockSize);

    vq_test::SteadyPlayHead playHead;
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int block = 0;
    long outputEvents = 0;

    const auto runBlock = [&]
    {
        session.processBlock (midi, blockSize, &playHead);
        outputEvents += midi.getNumEvents();
        playHead.ppq += blockSize / sampleRate * 2.0;
        ++block;
    };

    // The first blocks may grow buffers and tables; what counts comes after.
    for (int warmUp = 0; warmUp < 16; ++warmUp)
    {
        fillBlock (midi, block);
        runBlock();
    }

    outputEvents = 0;
    counting_allocator::allocations = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        fillBlock (midi, block);
        state.ResumeTiming();

        counting_allocator::countingAllocations = true;
        runBlock();
        counting_allocator::countingAllocations = false;
        benchmark::DoNotOptimize (midi.getNumEvents());
    }

    state.counters["allocs"] = (double)counting_allocator::allocations.load();
    state.counters["pipelines"] = (double)session.getPipelines().size();
    state.counters["events out per block"] =
        benchmark::Counter ((double)outputEvents, benchmark::Counter::kAvgIterations);
}

BENCHMARK (BM_padNodes)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
