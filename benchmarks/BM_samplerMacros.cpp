// One "/set-sampler-macro" that moves 16 parameters: a kit of 8 sounds whose
// filterCutoff and gainDb are both driven by macro 1. Beside it, in the same
// run, the 16 KlomSamplerSound::setParameter calls alone with precomputed
// values, under the same lock: what moving the parameters costs at the least.
//
// BM_macroMoveEnvelopeTimes does the same with gainRelease and filterDecay.
//
// Counters: ours_ns and plain_ns per move, ratio (ours over plain, goal 1.5
// or less) and allocs (allocations made while moving macros, goal 0). The
// macro alternates between two values so that every move changes every
// parameter. Both sides are measured in the thread's own CPU time.

#include "plugin/engine/EngineSession.h"
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/params/SamplerParams.h"

#include "CountingAllocator.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <ctime>

using counting_allocator::allocations;
using counting_allocator::countingAllocations;

namespace
{
constexpr double rate = 48000.0;
constexpr int sounds = 8;
constexpr int movesPerRound = 256;
constexpr float macroSettings[2] = {0.3f, 0.7f};

double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

juce::File writeSample()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("bm-sampler-macros", ".wav", false);
    juce::AudioBuffer<float> buffer (1, 4800);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.5f * (float)std::sin (0.05 * i));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (f), rate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return f;
}

void runMacroMove (benchmark::State& state, const char* firstKey, const char* secondKey)
{
    using namespace klom;

    juce::ScopedJuceInitialiser_GUI framework;
    const auto sample = writeSample();
    vq_test::EngineSession session;
    KlomSamplerEngine engine (session);
    engine.prepareToPlay (rate, 512);

    juce::ValueTree kit (SoundIDs::KIT);
    juce::ValueTree macro (IDs::MACRO, {{IDs::id, 1}, {IDs::value, 0.0}});

    for (int s = 0; s < sounds; ++s)
    {
        kit.appendChild (juce::ValueTree (SoundIDs::SOUND, {{SoundIDs::samplePath, sample.getFullPathName()},
                                                            {SoundIDs::soundId, s},
                                                            {SoundIDs::filterCutoff, 2000.0},
                                                            {SoundIDs::filterEnabled, true}}),
                         nullptr);

        for (const auto* key : {firstKey, secondKey})
            macro.appendChild (juce::ValueTree (IDs::MAPPING, {{IDs::parameter, juce::String (s) + "/" + key},
                                                               {IDs::amount, s % 2 == 0 ? 0.5 : -0.5}}),
                               nullptr);
    }

    juce::ValueTree macros (IDs::MACROS);
    macros.appendChild (macro, nullptr);
    engine.loadKit (kit, {});
    engine.setMacros (macros);

    if (engine.macroMappings.size() != 16)
    {
        state.SkipWithError ("the kit did not load with 16 mappings");
        return;
    }

    // The plain side: the same sounds, keys and values, computed up front.
    struct Write
    {
        KlomSamplerSound* sound;
        juce::String key;
        float values[2];
    };

    std::vector<Write> writes;

    for (const auto& m : engine.macroMappings)
    {
        Write w{m.sound, m.parameterKey, {}};

        for (int v = 0; v < 2; ++v)
            w.values[v] = sampler_params::modulate (*m.definition, m.baseValue, m.amounts[0] * macroSettings[v]);

        writes.push_back (w);
    }

    double oursSeconds = 0.0, plainSeconds = 0.0;
    long moves = 0;
    allocations = 0;

    for (auto _ : state)
    {
        const auto oursStart = threadSeconds();
        countingAllocations = true;

        for (int i = 0; i < movesPerRound; ++i)
            engine.handleSetSamplerMacro (1, macroSettings[i & 1]);

        countingAllocations = false;
        const auto oursEnd = threadSeconds();

        for (int i = 0; i < movesPerRound; ++i)
        {
            const juce::ScopedLock sl (engine.getLock());

            for (const auto& w : writes)
                w.sound->setParameter (w.key, w.values[i & 1]);
        }

        const auto plainEnd = threadSeconds();

        oursSeconds += oursEnd - oursStart;
        plainSeconds += plainEnd - oursEnd;
        moves += movesPerRound;
        state.SetIterationTime (oursEnd - oursStart);
    }

    state.counters["ours_ns"] = oursSeconds * 1e9 / (double)moves;
    state.counters["plain_ns"] = plainSeconds * 1e9 / (double)moves;
    state.counters["ratio"] = oursSeconds / plainSeconds;
    state.counters["allocs"] = (double)allocations.load();
    sample.deleteFile();
}

void BM_macroMove (benchmark::State& state) { runMacroMove (state, "filterCutoff", "gainDb"); }

/** Envelope times: the macros a pad axis most often drives besides level and cutoff. */
void BM_macroMoveEnvelopeTimes (benchmark::State& state) { runMacroMove (state, "gainRelease", "filterDecay"); }
} // namespace

BENCHMARK (BM_macroMove)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_macroMoveEnvelopeTimes)->UseManualTime()->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
