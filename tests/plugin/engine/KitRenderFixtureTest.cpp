// A small drum kit played through every envelope stage, the three filter
// types, a choke group, a cut, a same-note retrigger, an engine choke, a loop,
// a region end and live parameter moves, rendered once with its filters on
// and once with them off, and compared sample for sample with a render kept
// in tests/fixtures. The voice's inner loops may be reshaped for speed; what
// they put out must not move beyond float rounding.
//
// To write the stored render again (only when the sound is meant to change):
//   VQ_WRITE_SAMPLER_FIXTURE=1 build/tests/klom_engine_tests --gtest_filter='SamplerKitRender.*'

#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/model/SoundIDs.h"

#include <gtest/gtest.h>

#include "plugin/engine/EngineHarness.h"
#include "plugin/engine/EngineSession.h"
#include "plugin/engine/SampleFiles.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using namespace klom;
using namespace vq_test;

namespace kit_render_fixture
{
constexpr double kitRate = 12000.0;
constexpr int kitBlockSize = 256;
constexpr int kitBlocks = 21;
constexpr int channelsPerRender = 2;

/** A decaying drum-like hit: two partials and a burst of noise, from a fixed
    generator so that every run writes the same file. */
float hitSample (int channel, int frame)
{
    constexpr double fileRate = 11025.0;
    const double t = frame / fileRate;
    auto noise = (std::uint32_t) (frame * 2654435761u + (std::uint32_t)channel * 40503u);
    noise ^= noise >> 13;
    noise *= 1274126177u;
    noise ^= noise >> 16;
    const double white = (double)(noise & 0xffff) / 32768.0 - 1.0;
    const double phase = channel == 0 ? 0.0 : 0.7;
    const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t + phase) +
                        0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1234.0 * t);
    return (float)(0.6 * std::exp (-t * 8.0) * tone + 0.2 * std::exp (-t * 30.0) * white);
}

float toneSample (int, int frame)
{
    return (float)(0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * frame / kitRate));
}

juce::ValueTree soundOf (const juce::File& file, int note, int id,
                         std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    auto sound = with (flatSound (file, note, note), SoundIDs::soundId, id);

    for (const auto& [name, value] : properties)
        sound.setProperty (name, value, nullptr);

    return sound;
}

juce::ValueTree drumKit (const juce::File& hit, const juce::File& tone, bool filters)
{
    namespace S = SoundIDs;
    auto kit = kitOf ({
        // Kick: curved gated attack, decay and release, a pitch drop, a
        // key-tracked low-pass swept by its envelope.
        soundOf (hit, 36, 1,
                 {{S::gainAttack, 4.0},
                  {S::gainAttackCurve, 0.6},
                  {S::gainDecay, 30.0},
                  {S::gainDecayCurve, -0.4},
                  {S::gainSustain, 0.5},
                  {S::gainRelease, 40.0},
                  {S::gainReleaseCurve, 0.3},
                  {S::pitchEnvAmount, 12.0},
                  {S::pitchAttack, 0.0},
                  {S::pitchDecay, 25.0},
                  {S::pitchSustain, 0.0},
                  {S::pitchEnvTrigger, false},
                  {S::filterEnabled, filters},
                  {S::filterType, 0},
                  {S::filterCutoff, 1500.0},
                  {S::filterResonance, 1.5},
                  {S::filterKeyTracking, 0.3},
                  {S::filterEnvAmount, 24.0},
                  {S::filterAttack, 2.0},
                  {S::filterDecay, 50.0},
                  {S::filterSustain, 0.2},
                  {S::filterEnvTrigger, false},
                  {S::pan, -0.3}}),
        // Snare: trigger mode with a tilted hold, transposed, high-pass.
        soundOf (hit, 38, 2, {{S::gainEnvTrigger, true},   {S::gainAttack, 1.0},        {S::gainDecay, 10.0},
                              {S::gainSustain, 0.7},       {S::gainHold, 40.0},         {S::gainHoldTilt, -0.4},
                              {S::gainRelease, 60.0},      {S::gainReleaseCurve, -0.5}, {S::pitchEnvAmount, -5.0},
                              {S::pitchEnvTrigger, true},  {S::pitchAttack, 3.0},       {S::pitchDecay, 8.0},
                              {S::pitchSustain, 0.4},      {S::pitchHold, 20.0},        {S::pitchHoldTilt, 0.3},
                              {S::pitchRelease, 30.0},     {S::samplePitch, 3.0},       {S::pitchFinetune, 0.25},
                              {S::filterEnabled, filters}, {S::filterType, 1},          {S::filterCutoff, 400.0},
                              {S::filterResonance, 3.0}}),
        // Closed and open hat share a choke group; band-pass on the closed one.
        soundOf (hit, 42, 3,
                 {{S::gainDecay, 20.0},
                  {S::gainSustain, 0.3},
                  {S::gainRelease, 15.0},
                  {S::chokeReleaseTime, 5.0},
                  {S::filterEnabled, filters},
                  {S::filterType, 2},
                  {S::filterCutoff, 3000.0},
                  {S::filterResonance, 2.0},
                  {S::samplePitch, 7.0}}),
        soundOf (hit, 46, 4,
                 {{S::gainAttack, 2.0},
                  {S::gainSustain, 0.8},
                  {S::gainRelease, 200.0},
                  {S::chokeReleaseTime, 15.0},
                  {S::samplePitch, 5.0},
                  {S::pan, 0.5}}),
        // A trimmed loop that cuts the kick; the engine's choke ends it.
        soundOf (tone, 50, 5,
                 {{S::loopEnabled, true},
                  {S::sampleStart, 0.1},
                  {S::sampleLengthRatio, 0.8},
                  {S::playStart, 0.25},
                  {S::gainAttack, 3.0},
                  {S::gainRelease, 20.0},
                  {S::cuts, "1"},
                  {S::sampleGainDb, -4.0}}),
        // A tom whose region ends under its note: the end fade, low-pass.
        soundOf (tone, 45, 6,
                 {{S::gainSustain, 0.9},
                  {S::gainDecay, 5.0},
                  {S::samplePitch, -2.0},
                  {S::filterEnabled, filters},
                  {S::filterCutoff, 900.0},
                  {S::filterResonance, 0.5},
                  {S::filterEnvAmount, -12.0},
                  {S::filterEnvTrigger, true},
                  {S::filterAttack, 1.0},
                  {S::filterDecay, 10.0},
                  {S::filterHold, 15.0},
                  {S::filterSustain, 0.5},
                  {S::filterRelease, 10.0}}),
    });
    kit.setProperty (SoundIDs::numVoices, 6, nullptr);
    return kit;
}

/** One thing done to the engine at a sample of the render. */
struct Step
{
    int time;
    std::function<void (KlomSamplerEngine&, juce::MidiBuffer&, int position)> act;
};

Step note (int time, int number, juce::uint8 velocity)
{
    return {time, [=] (KlomSamplerEngine&, juce::MidiBuffer& midi, int position)
            { midi.addEvent (noteOn (number, velocity), position); }};
}

Step release (int time, int number)
{
    return {time, [=] (KlomSamplerEngine&, juce::MidiBuffer& midi, int position)
            { midi.addEvent (noteOff (number), position); }};
}

/** Moves one parameter of a loaded sound at the start of the block that holds `time`. */
Step parameter (int time, int child, const char* name, float value)
{
    return {time, [=] (KlomSamplerEngine& engine, juce::MidiBuffer&, int)
            {
                const juce::ScopedLock sl (engine.getLock());
                engine.soundsByChild[(size_t)child]->setParameter (name, value);
            }};
}

const std::vector<Step>& script()
{
    static const std::vector<Step> steps{
        note (100, 36, 127),
        note (700, 38, 100),
        note (1200, 46, 110),
        release (1500, 36),
        note (1900, 42, 90),
        release (2400, 42),
        note (2600, 45, 120),
        note (3100, 38, 127),
        note (3300, 36, 127),
        parameter (3500, 0, "gainDb", -6.0f),
        parameter (3500, 0, "pan", 0.8f),
        parameter (3500, 0, "filterCutoff", 800.0f),
        note (3800, 50, 80),
        {4000, [] (KlomSamplerEngine& engine, juce::MidiBuffer&, int) { engine.controls.volumeDb = -3.0f; }},
        {4600, [] (KlomSamplerEngine& engine, juce::MidiBuffer&, int) { engine.handleChoke(); }},
        note (4700, 42, 127),
        note (4750, 45, 64),
    };
    return steps;
}

/** The script's render of the kit, channels 0 and 1 of the engine's output. */
juce::AudioBuffer<float> renderKit (const juce::ValueTree& kit)
{
    EngineSession session;
    KlomSamplerEngine engine (session);
    engine.chokeGroups = {{42, 1}, {46, 1}};
    engine.prepareToPlay (kitRate, kitBlockSize);
    engine.loadKit (kit, {});

    juce::AudioBuffer<float> out (channelsPerRender, kitBlocks * kitBlockSize);
    juce::AudioBuffer<float> block (channelsPerRender, kitBlockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < kitBlocks; ++b)
    {
        block.clear();
        midi.clear();

        for (const auto& step : script())
            if (step.time / kitBlockSize == b)
                step.act (engine, midi, step.time % kitBlockSize);

        engine.processBlock (block, midi);

        for (int c = 0; c < channelsPerRender; ++c)
            out.copyFrom (c, b * kitBlockSize, block, c, 0, kitBlockSize);
    }

    return out;
}

juce::File fixtureFile()
{
    const auto* fixtures = std::getenv ("VQ_TEST_FIXTURES");
    return fixtures != nullptr ? juce::File (fixtures).getChildFile ("sampler/kit-render.wav") : juce::File();
}
} // namespace kit_render_fixture

using namespace kit_render_fixture;

TEST (SamplerKitRender, FiltersOnAndOffMatchTheStoredRender)
{
    SampleFolder samples;
    const auto hit = samples.writeWav ("hit.wav", 2, 4000, 11025.0, hitSample);
    const auto tone = samples.writeWav ("tone.wav", 1, 600, kitRate, toneSample);

    // Channels 0 and 1: filters on; 2 and 3: the same kit with them off.
    juce::AudioBuffer<float> rendered (2 * channelsPerRender, kitBlocks * kitBlockSize);

    for (const bool filters : {true, false})
    {
        const auto render = renderKit (drumKit (hit, tone, filters));
        const int first = filters ? 0 : channelsPerRender;

        for (int c = 0; c < channelsPerRender; ++c)
            rendered.copyFrom (first + c, 0, render, c, 0, render.getNumSamples());
    }

    const auto file = fixtureFile();
    ASSERT_NE (file, juce::File()) << "VQ_TEST_FIXTURES is not set";
    juce::WavAudioFormat wav;

    if (std::getenv ("VQ_WRITE_SAMPLER_FIXTURE") != nullptr)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (file), kitRate, (unsigned int)rendered.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples()));
    }

    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << file.getFullPathName();
    ASSERT_EQ ((int)reader->numChannels, rendered.getNumChannels());
    ASSERT_EQ (reader->lengthInSamples, rendered.getNumSamples());

    juce::AudioBuffer<float> stored (rendered.getNumChannels(), rendered.getNumSamples());
    reader->read (&stored, 0, stored.getNumSamples(), 0, true, true);

    // The script must reach every part it names: sound on every channel, in
    // the filtered and the unfiltered half.
    for (int c = 0; c < rendered.getNumChannels(); ++c)
        EXPECT_GT (rendered.getMagnitude (c, 0, rendered.getNumSamples()), 0.05f) << c;

    for (int c = 0; c < rendered.getNumChannels(); ++c)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_NEAR (rendered.getSample (c, i), stored.getSample (c, i), 1e-6)
                << "channel " << c << " sample " << i;
}
