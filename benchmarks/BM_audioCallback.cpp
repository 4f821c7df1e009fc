// The instance's audio callback with four kit engines of 16 voices each (64
// voices) at 48 kHz in host blocks of 512 samples, beside the same engines
// each called once per host block with all 512 samples, in the same run.
//
// Counters: ratio (fixed 32-sample path over the single call, goal 1.15 or
// less), load (time of one host block over its real-time length, goal under
// 0.2 on one core) and allocs (allocations on the rendering thread while
// rendering, goal 0). The benchmark's time is the callback's. The positioned
// row also counts droppedEchoes: notes whose "/replay" echo found the echo
// queue full (its thread sends them after the block).
// Opens sockets: run it through scripts/private-net.

#include "MessageThreadMain.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/processor/MapBuilder.h"
#include "plugin/processor/PluginProcessor.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

#include "CountingAllocator.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using counting_allocator::allocations;
using counting_allocator::countingAllocations;

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;
constexpr int blocksPerRound = 90; // under a second: every voice still plays
constexpr int engineCount = 4;
constexpr int voicesPerEngine = 16;

struct Roots
{
    vq_test::TemporaryFolder temp{"klom-bench-audio"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};

    juce::File sample = temp / "tone.wav";

    Roots()
    {
        juce::AudioBuffer<float> buffer (2, (int)rate * 2);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            buffer.setSample (0, i, 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
            buffer.setSample (1, i, 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (sample), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
};

juce::ValueTree kit (const juce::File& sample)
{
    using namespace klom;
    juce::ValueTree sound (SoundIDs::SOUND, {{SoundIDs::samplePath, sample.getFullPathName()},
                                             {SoundIDs::gainEnvTrigger, false},
                                             {SoundIDs::gainAttack, 1.0},
                                             {SoundIDs::gainDecay, 0.0},
                                             {SoundIDs::gainSustain, 1.0},
                                             {SoundIDs::gainRelease, 0.0}});
    juce::ValueTree tree (SoundIDs::KIT, {{SoundIDs::numVoices, voicesPerEngine}});
    tree.appendChild (sound, nullptr);
    return tree;
}

using Clock = std::chrono::steady_clock;

void startNotes (std::vector<KlomSamplerEngine*>& engines)
{
    for (auto* engine : engines)
        for (int v = 0; v < voicesPerEngine; ++v)
            engine->handleNoteOn (juce::MidiMessage::noteOn (1 + v, 48 + v, (juce::uint8)127));
}

void stopNotes (std::vector<KlomSamplerEngine*>& engines, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;

    for (auto* engine : engines)
    {
        for (int v = 0; v < voicesPerEngine; ++v)
            engine->handleNoteOff (juce::MidiMessage::noteOff (1 + v, 48 + v));

        engine->processBlock (buffer, midi);
    }
}

void BM_AudioCallback64Voices (benchmark::State& state)
{
    static Roots roots;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<PluginProcessor> processor (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    std::vector<KlomSamplerEngine*> engines;

    {
        const std::lock_guard lock (processor->enginesLock);

        for (int e = 0; e < engineCount; ++e)
        {
            auto engine = std::make_unique<KlomSamplerEngine> (*processor);
            engine->loadKit (kit (roots.sample), {});
            engine->busIndex = 0;
            engine->pan = e % 2 == 0 ? -0.3f : 0.3f;
            engines.push_back (engine.get());
            processor->engines[juce::String (e + 1)] = std::move (engine);
        }
    }

    processor->prepareToPlay (rate, hostBlock);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 14);

    double fixedSeconds = 0.0, singleSeconds = 0.0;
    long rounds = 0;
    allocations = 0;

    for (auto _ : state)
    {
        startNotes (engines);
        const auto fixedStart = Clock::now();
        countingAllocations = true;

        for (int b = 0; b < blocksPerRound; ++b)
        {
            midi.clear();
            processor->processBlock (buffer, midi);
        }

        countingAllocations = false;
        const auto fixedEnd = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        stopNotes (engines, buffer);

        startNotes (engines);
        const auto singleStart = Clock::now();

        for (int b = 0; b < blocksPerRound; ++b)
        {
            buffer.clear();

            for (auto* engine : engines)
            {
                midi.clear();
                engine->processBlock (buffer, midi);
            }
        }

        const auto singleEnd = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        stopNotes (engines, buffer);

        const auto fixed = std::chrono::duration<double> (fixedEnd - fixedStart).count();
        fixedSeconds += fixed;
        singleSeconds += std::chrono::duration<double> (singleEnd - singleStart).count();
        state.SetIterationTime (fixed / blocksPerRound);
        ++rounds;
    }

    const double blockLength = hostBlock / rate;
    state.counters["ratio"] = fixedSeconds / singleSeconds;
    state.counters["load"] = fixedSeconds / (double)(rounds * blocksPerRound) / blockLength;
    state.counters["allocs"] = (double)allocations.load();
    state.counters["voices"] = engines.front()->getNumVoices() * engineCount;
}

BENCHMARK (BM_AudioCallback64Voices)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (40);

// The same four engines of 16 voices, now fed as a host feeds them: 64 note-ons
// per host block of 512, each at its own sample (every 8 samples), through the
// session's MIDI routine, the pads' pipelines and the sound-source nodes to the
// engines, which start each on its sample in the fixed blocks. Beside it the
// same host MIDI runs through the same routine, pipelines and sound sources,
// and each engine is then called once over the whole host block: the two sides
// differ only in the fixed-block rendering.
void BM_AudioCallbackPositionedNotes (benchmark::State& state)
{
    static Roots roots;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<PluginProcessor> processor (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    processor->prepareToPlay (rate, hostBlock);

    juce::ValueTree plugin (vq_touchfield::IDs::PLUGIN);
    std::vector<int> padNotes; // the host note of each pad

    for (int e = 0; e < engineCount; ++e)
    {
        klom_test::GroupBuilder builder ("bench_" + juce::String (e + 1), e + 1);
        builder.sound (roots.sample, 36 + e * voicesPerEngine);

        for (int v = 0; v < voicesPerEngine; ++v)
            builder.pad (100 + e * voicesPerEngine + v, 0, {36 + e * voicesPerEngine + v});

        auto group = builder.build();
        auto sound = klom_test::kitIn (group).getChild (0);
        sound.setProperty (klom::SoundIDs::maxNote, 36 + (e + 1) * voicesPerEngine - 1, nullptr);
        sound.setProperty (klom::SoundIDs::gainAttack, 1.0, nullptr);
        klom_test::kitIn (group).setProperty (klom::SoundIDs::numVoices, voicesPerEngine, nullptr);

        for (const auto& pad : group)
            if (pad.hasType (vq_touchfield::IDs::PAD))
            {
                const auto touch = pad.getChildWithName (vq_touchfield::IDs::TOUCH);
                padNotes.push_back (touch[vq_touchfield::IDs::note]);
            }

        plugin.appendChild (group, nullptr);
    }

    processor->addPluginToSession (plugin);

    const auto ready = [&]
    {
        const std::lock_guard lock (processor->enginesLock);
        return processor->engines.size() == (size_t)engineCount &&
               processor->getProcessingGraph().getNodes().size() > engineCount * voicesPerEngine;
    };

    for (int i = 0; i < 1000 && !ready(); ++i)
    {
        processor->handleUpdateNowIfNeeded();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    if (!ready())
    {
        state.SkipWithError ("the session did not load its pads and engines");
        return;
    }

    std::vector<KlomSamplerEngine*> engines;

    for (int e = 0; e < engineCount; ++e)
        engines.push_back (processor->engines.at ("bench_" + juce::String (e + 1)).get());

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi, single;
    midi.ensureSize (1 << 14);
    single.ensureSize (1 << 14);
    const int notesPerBlock = (int)padNotes.size();
    const int spacing = hostBlock / notesPerBlock;

    double fixedSeconds = 0.0, singleSeconds = 0.0;
    long rounds = 0;
    allocations = 0;

    for (auto _ : state)
    {
        const auto fixedStart = Clock::now();
        countingAllocations = true;

        for (int b = 0; b < blocksPerRound; ++b)
        {
            midi.clear();

            for (int n = 0; n < notesPerBlock; ++n)
                midi.addEvent (juce::MidiMessage::noteOn (1, padNotes[(size_t)n], (juce::uint8)110), n * spacing);

            processor->processBlock (buffer, midi);
        }

        countingAllocations = false;
        const auto fixedEnd = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        const auto singleStart = Clock::now();

        for (int b = 0; b < blocksPerRound; ++b)
        {
            midi.clear();

            for (int n = 0; n < notesPerBlock; ++n)
                midi.addEvent (juce::MidiMessage::noteOn (1, padNotes[(size_t)n], (juce::uint8)110), n * spacing);

            // The same routine, pipelines and delivery as the callback; only
            // the rendering differs: each engine once over the whole block.
            processor->vq_touchfield::SystemicProcessor::processBlock (midi, hostBlock, nullptr);
            const auto blockTime = processor->getRoutineBlockStart();
            buffer.clear();

            for (auto* engine : engines)
            {
                single.clear();
                engine->processBlock (buffer, single, blockTime);
            }
        }

        const auto singleEnd = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        const auto fixed = std::chrono::duration<double> (fixedEnd - fixedStart).count();
        fixedSeconds += fixed;
        singleSeconds += std::chrono::duration<double> (singleEnd - singleStart).count();
        state.SetIterationTime (fixed / blocksPerRound);
        ++rounds;
    }

    const double blockLength = hostBlock / rate;
    state.counters["ratio"] = fixedSeconds / singleSeconds;
    state.counters["load"] = fixedSeconds / (double)(rounds * blocksPerRound) / blockLength;
    state.counters["allocs"] = (double)allocations.load();
    state.counters["notes"] = notesPerBlock;
    state.counters["droppedEchoes"] = processor->getNumDroppedEchoes();
}

BENCHMARK (BM_AudioCallbackPositionedNotes)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (40);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27721", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
