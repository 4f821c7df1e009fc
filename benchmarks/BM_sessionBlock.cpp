// One audio block of the session's MIDI routine at 48 kHz: 512 samples with
// notes queued from 16 senders through 32 pipelines, beside an empty block.
// Goal: under 0.5 ms, 5% of the block. Run it inside the private network
// namespace (scripts/private-net): the session is a peer and opens its sockets.

#include "vq_touchfield/session/SystemicProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// A step without state: events leave at the sample position they came in at, so the time measured
// is the routing around the steps.
struct PassThrough final : vq_touchfield::MidiProcessor
{
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples, juce::AudioPlayHead*) override
    {
        out.addEvents (in, 0, numSamples, 0);
    }
};

class BenchSession final : public vq_touchfield::SystemicProcessor
{
public:
    explicit BenchSession (int numPipelines)
    {
        ourPluginId = 0;
        sampleRate = 48000.0;
        processingGraph.clear();

        // With no pipelines the graph stays empty, and the n % numPipelines below never divides by
        // zero.
        if (numPipelines == 0)
            return;

        // Sized before any address is taken: the graph is given pointers into this vector, which a
        // later growth would leave dangling.
        steps.resize ((size_t)numPipelines);
        auto* root = &rootStep;
        std::vector<vq_touchfield::ProcessingGraph::Node*> inputs;

        for (int p = 0; p < numPipelines; ++p)
            inputs.push_back (processingGraph.addNode (&steps[(size_t)p]));

        auto* rootNode = processingGraph.addNode (root);

        for (int p = 0; p < numPipelines; ++p)
        {
            processingGraph.addConnection (inputs[(size_t)p], rootNode, vq_touchfield::ProcessingGraph::midiConnection);
            pipelineInputs[p] = inputs[(size_t)p];
        }

        // Notes wrap round the pipelines: with 32 of them, note 31 goes to 31, note 32 to 0 and
        // note 46 to 14.
        for (int n = 0; n < 128; ++n)
            noteToPipeline[n] = n % numPipelines;
    }

    ~BenchSession() override
    {
        // steps and rootStep are destroyed before the base class, so the graph drops its pointers
        // to them first.
        processingGraph.clear();
        disconnect();
    }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"KLOM", {1, 0, 1}, true}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    void queueNotes (juce::int64 nowMs)
    {
        // Sender 1 plays note 31 on channel 2 and sender 16 note 46 on channel 1; s % 16 keeps the
        // channel within 1 to 16. The 16 notes map to 16 different pipelines.
        for (juce::uint8 s = 1; s <= 16; ++s)
        {
            juce::uint8 bytes[16];
            std::fill (std::begin (bytes), std::end (bytes), s);
            handlePeerMidi (vq_networking::MidiMessage (
                                juce::MidiMessage::noteOn (1 + s % 16, 30 + s, (juce::uint8)100), juce::Time (nowMs)),
                            juce::Uuid (bytes));
        }
    }

    std::vector<PassThrough> steps;
    vq_touchfield::MidiProcessor rootStep;
};

void BM_sessionBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto withNotes = state.range (0) != 0;
    BenchSession session (withNotes ? 32 : 0);
    juce::MidiBuffer midi;
    session.processBlock (midi, 512, nullptr);
    juce::int64 nowMs = 1'000'000;

    for (auto _ : state)
    {
        if (withNotes)
        {
            state.PauseTiming();
            session.queueNotes (nowMs);
            // A block lasts 512 / 48000 s, about 10.7 ms, so the notes' times advance at roughly
            // the pace of the blocks.
            nowMs += 10;
            state.ResumeTiming();
        }

        // The buffer is reused, so events left by one block would otherwise be input to the next.
        midi.clear();
        session.processBlock (midi, 512, nullptr);
        benchmark::DoNotOptimize (midi.getNumEvents());
    }
}
} // namespace

BENCHMARK (BM_sessionBlock)
    ->Arg (1)
    ->Arg (0)
    ->ArgNames ({"notesFrom16SendersThrough32Pipelines"})
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
