// Voices per core of the sampler engine at 16, 64 and 256 voices of a 2 s
// stereo 24-bit sample at 48 kHz in 512-sample blocks, with its filter off
// and with its low-pass on, beside JUCE's Synthesiser with SamplerVoice and
// (when the build found it) FluidSynth's default voice on the same sample in
// the same run. One engine holds at most 48 voices, so the larger counts play
// on several engines of 32 voices, as several instruments of a kit would.
//
// Every side is measured in the rendering thread's CPU time, and each side's
// best round counts: on a shared machine the other processes then slow the
// rounds they land on instead of one side. Counters: voices per core (voices
// one core renders in real time) for each side, vs_juce and vs_fluidsynth
// (ours over theirs: goals 1.0 or more against JUCE with the filter off, 1.5
// or more against FluidSynth with the low-pass on) and allocs (allocations
// made on the rendering thread while rendering, goal 0). Run it pinned, e.g.
//   taskset -c 3 build/benchmarks/BM_sampler --benchmark_min_time=2

#include "plugin/engine/EngineSession.h"
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/model/SoundIDs.h"

#include "CountingAllocator.h"

#if VQ_HAVE_FLUIDSYNTH
#include "FluidSynthVoices.h"
#endif

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>

using counting_allocator::allocations;
using counting_allocator::countingAllocations;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// About 1.07 s: every voice still plays, whatever its note's pitch.
constexpr int blocksPerRound = 100;
constexpr int voicesPerEngine = 32;

/** The 2 s stereo sample. */
const juce::AudioBuffer<float>& sampleBuffer()
{
    static const juce::AudioBuffer<float> buffer = []
    {
        juce::AudioBuffer<float> b (2, (int)rate * 2);

        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            b.setSample (0, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
            b.setSample (1, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
        }

        return b;
    }();
    return buffer;
}

/** The sample as a 24-bit WAV file, written once per process. */
const juce::File& sampleFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("bm-sampler", ".wav", false);
        const auto& buffer = sampleBuffer();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f;
    }();
    return file;
}

struct RemoveSampleAtExit
{
    ~RemoveSampleAtExit() { sampleFile().deleteFile(); }
} removeSampleAtExit;

// Voice i plays on its own channel and note pair: 16 channels, notes around the root.
int channelOf (int voice) { return 1 + voice % 16; }
int noteOf (int voice) { return 52 + (voice / 16) % 16; }

/** Played like JUCE's voice below: a 1 ms attack to full level, held while
    the note is down; pitch and filter envelopes at their defaults. */
juce::ValueTree kitFor (int voices, bool filter)
{
    using namespace klom;
    juce::ValueTree sound (SoundIDs::SOUND, {{SoundIDs::samplePath, sampleFile().getFullPathName()},
                                             {SoundIDs::gainEnvTrigger, false},
                                             {SoundIDs::gainAttack, 1.0},
                                             {SoundIDs::gainDecay, 0.0},
                                             {SoundIDs::gainSustain, 1.0},
                                             {SoundIDs::gainRelease, 0.0},
                                             {SoundIDs::filterEnabled, filter},
                                             {SoundIDs::filterCutoff, 14800.0}});
    juce::ValueTree kit (SoundIDs::KIT, {{SoundIDs::numVoices, voices}});
    kit.appendChild (sound, nullptr);
    return kit;
}

/** The rendering thread's own CPU time: other processes on a busy machine
    then slow both sides alike instead of landing on whichever runs. */
double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

/** Voices one core renders in real time, from the best round's time. */
double voicesPerCore (double seconds, int voices)
{
    const double voiceSeconds = (double)blocksPerRound * blockSize / rate * voices;
    return seconds > 0.0 ? voiceSeconds / seconds : 0.0;
}

/** The shortest of a side's rounds. */
struct BestRound
{
    double seconds = 0.0;

    void add (double round) { seconds = seconds > 0.0 ? std::min (seconds, round) : round; }
};

void BM_SamplerVoices (benchmark::State& state)
{
    const auto totalVoices = (int)state.range (0);
    const bool filter = state.range (1) != 0;

    // Ours: engines of up to 32 voices.
    juce::ScopedJuceInitialiser_GUI framework;
    vq_test::EngineSession session;
    std::vector<std::unique_ptr<KlomSamplerEngine>> engines;

    for (int first = 0; first < totalVoices; first += voicesPerEngine)
    {
        auto engine = std::make_unique<KlomSamplerEngine> (session);
        engine->prepareToPlay (rate, blockSize);
        engine->loadKit (kitFor (std::min (voicesPerEngine, totalVoices - first), filter), {});
        engines.push_back (std::move (engine));
    }

    // JUCE's: one synthesiser with every voice.
    juce::Synthesiser juceSynth;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sampleFile()));
        juce::BigInteger allNotes;
        allNotes.setRange (0, 128, true);
        juceSynth.addSound (new juce::SamplerSound ("sample", *reader, allNotes, 60, 0.001, 0.0, 10.0));
    }

    for (int i = 0; i < totalVoices; ++i)
        juceSynth.addVoice (new juce::SamplerVoice());

    juceSynth.setCurrentPlaybackSampleRate (rate);

#if VQ_HAVE_FLUIDSYNTH
    // FluidSynth's: two mono voices per stereo note.
    vq_bench::FluidSynthVoices fluid (sampleBuffer(), rate, 60, 2 * totalVoices + 16);
#endif

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);

    BestRound ours, juces, fluids;
    allocations = 0;

    for (auto _ : state)
    {
        // Ours: notes go through the note handlers, as the session delivers them.
        for (size_t e = 0; e < engines.size(); ++e)
            for (int v = 0; v < engines[e]->getNumVoices(); ++v)
                engines[e]->handleNoteOn (juce::MidiMessage::noteOn (channelOf (v), noteOf (v), (juce::uint8)127));

        const auto oursStart = threadSeconds();
        countingAllocations = true;

        for (int b = 0; b < blocksPerRound; ++b)
        {
            buffer.clear();

            for (auto& engine : engines)
            {
                midi.clear();
                engine->processBlock (buffer, midi);
            }
        }

        countingAllocations = false;
        const auto oursEnd = threadSeconds();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        for (auto& engine : engines)
        {
            for (int v = 0; v < engine->getNumVoices(); ++v)
                engine->handleNoteOff (juce::MidiMessage::noteOff (channelOf (v), noteOf (v)));

            midi.clear();
            engine->processBlock (buffer, midi);
        }

        // JUCE's: the same notes in the first block's MIDI buffer.
        const auto juceStart = threadSeconds();

        for (int b = 0; b < blocksPerRound; ++b)
        {
            buffer.clear();
            midi.clear();

            if (b == 0)
                for (int v = 0; v < totalVoices; ++v)
                    midi.addEvent (juce::MidiMessage::noteOn (channelOf (v), noteOf (v), (juce::uint8)127), 0);

            juceSynth.renderNextBlock (buffer, midi, 0, blockSize);
        }

        const auto juceEnd = threadSeconds();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        juceSynth.allNotesOff (0, false);

#if VQ_HAVE_FLUIDSYNTH
        // FluidSynth's: the same notes before the first block.
        const auto fluidStart = threadSeconds();

        for (int b = 0; b < blocksPerRound; ++b)
        {
            buffer.clear();

            if (b == 0)
                for (int v = 0; v < totalVoices; ++v)
                    fluid.noteOn (channelOf (v), noteOf (v), 127);

            fluid.render (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        }

        const auto fluidEnd = threadSeconds();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        if (fluid.activeVoices() != 2 * totalVoices)
            state.SkipWithError ("FluidSynth did not play every note to the end of the round");

        fluid.allSoundsOff();
        fluid.render (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        fluids.add (fluidEnd - fluidStart);
#endif

        ours.add (oursEnd - oursStart);
        juces.add (juceEnd - juceStart);
        state.SetIterationTime (oursEnd - oursStart);
    }

    const auto oursPerCore = voicesPerCore (ours.seconds, totalVoices);
    const auto jucePerCore = voicesPerCore (juces.seconds, totalVoices);
    state.counters["ours_voices_per_core"] = oursPerCore;
    state.counters["juce_voices_per_core"] = jucePerCore;
    state.counters["vs_juce"] = jucePerCore > 0.0 ? oursPerCore / jucePerCore : 0.0;
#if VQ_HAVE_FLUIDSYNTH
    const auto fluidPerCore = voicesPerCore (fluids.seconds, totalVoices);
    state.counters["fluidsynth_voices_per_core"] = fluidPerCore;
    state.counters["vs_fluidsynth"] = fluidPerCore > 0.0 ? oursPerCore / fluidPerCore : 0.0;
#endif
    state.counters["allocs"] = (double)allocations.load();
    state.counters["engines"] = (double)engines.size();
}
} // namespace

BENCHMARK (BM_SamplerVoices)
    ->ArgNames ({"voices", "filter"})
    ->ArgsProduct ({{16, 64, 256}, {0, 1}})
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
