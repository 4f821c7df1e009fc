/*
 * Drives processBlock() as a host would and checks the samples that come out: bus routing, pan
 * ramps, the fade when the audio path is switched, note measurement and the timing of audition
 * notes. The fixture puts one engine with a constant 0.5 sound into the processor, so any gain
 * shows directly in the sample values. It leaves the processor unprepared, and each test calls
 * prepareToPlay() with its own block size before it expects sound. Notes go either straight to the
 * engine, through the audition queue or in as host MIDI.
 */
#include "plugin/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include "plugin/processor/ConstantWav.h"
#include "plugin/processor/InstanceRoots.h"

namespace
{
using klom_test::createInstance;
using klom_test::InstanceRoots;

constexpr double rate = 48000.0;

using klom_test::writeConstant;

/** An instance with one kit engine that plays a constant 0.5 on note 60. */
struct AudioPath : ::testing::Test
{
    void SetUp() override
    {
        processor = createInstance();
        ASSERT_NE (processor, nullptr);

        auto created = std::make_unique<KlomSamplerEngine> (*processor);
        created->loadKit (vq_test::kitOf ({vq_test::flatSound (writeConstant (roots.temp / "c.wav", 0.5f))}), {});
        // Taken before the move. The map owns the engine from then on, and this pointer stays good
        // because moving a unique_ptr does not move its object.
        engine = created.get();

        // The engines map is changed only with this lock held, here until SetUp() returns.
        const std::lock_guard lock (processor->enginesLock);
        processor->engines["1"] = std::move (created);
    }

    /** One host block of the given channel count; MIDI from the caller. */
    juce::AudioBuffer<float> render (int numSamples, juce::MidiBuffer midi = {}, int channels = -1)
    {
        // A negative count means the processor's current output layout. Other counts imitate a
        // host whose buffer does not match the last prepare.
        juce::AudioBuffer<float> buffer (channels < 0 ? processor->getTotalNumOutputChannels() : channels, numSamples);
        buffer.clear();
        processor->processBlock (buffer, midi);
        // Host MIDI must not pass through to the output, and checking it here covers every
        // rendered block.
        EXPECT_TRUE (midi.isEmpty());
        return buffer;
    }

    static float peak (const juce::AudioBuffer<float>& buffer, int channel, int from = 0)
    {
        return buffer.getMagnitude (channel, from, buffer.getNumSamples() - from);
    }

    // Declared before the processor, so the folders' owner is destroyed after the processor that
    // uses them.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor;
    // Borrowed: the processor's engines map owns it.
    KlomSamplerEngine* engine = nullptr;
};
} // namespace

TEST_F (AudioPath, ABlockBeforePrepareIsSilentAndTheLatencyIsOneFixedBlock)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.applyGain (0.0f);
    // Stands for input left in the host's buffer. Silence below then proves that the block was
    // cleared and not merely left alone.
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 1.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    processor->prepareToPlay (rate, 256);
    // The latency is one fixed block of 32 samples, although the host block is eight times that.
    EXPECT_EQ (processor->getLatencySamples(), 32);
}

TEST_F (AudioPath, EnginePlaysOnItsBusWhenThatBusIsEnabledElseOnTheMainBus)
{
    engine->busIndex = 3; // "7-8"
    processor->prepareToPlay (rate, 64);
    engine->handleNoteOn (vq_test::noteOn (60));
    auto out = render (64);
    // Only the main stereo pair is enabled at this point, so the engine set to bus 3 has to fall
    // back to channels 0 and 1.
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_NEAR (out.getSample (0, 63), 0.5f, 0.01f);
    EXPECT_NEAR (out.getSample (1, 63), 0.5f, 0.01f);

    auto layout = processor->getBusesLayout();

    for (int bus = 1; bus <= 3; ++bus)
        layout.outputBuses.getReference (bus) = juce::AudioChannelSet::stereo();

    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (rate, 64);
    // Three enabled stereo buses come before bus 3, so it starts at channel 3 * 2 = 6. Bus 4 stays
    // disabled and is marked with -1.
    EXPECT_EQ (processor->busFirstChannel[3], 6);
    EXPECT_EQ (processor->busFirstChannel[4], -1);

    // Buses grown since the last prepare: silence until the host prepares again.
    out = render (64, {}, 10);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    out = render (64);
    ASSERT_EQ (out.getNumChannels(), 8);

    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (peak (out, c), 0.0f) << c;

    EXPECT_NEAR (out.getSample (6, 63), 0.5f, 0.01f);
    EXPECT_NEAR (out.getSample (7, 63), 0.5f, 0.01f);

    // Overrides the routing although bus 3 is still enabled: the sound moves back to channel 0 and
    // channel 6 falls silent.
    processor->mainBusOnly = true;
    out = render (64);
    EXPECT_NEAR (out.getSample (0, 63), 0.5f, 0.01f);
    EXPECT_EQ (peak (out, 6), 0.0f);
}

TEST_F (AudioPath, PanRightSilencesTheLeftAfterOneRampBlock)
{
    processor->prepareToPlay (rate, 32);
    engine->handleNoteOn (vq_test::noteOn (60));

    // 16 * 32 = 512 samples let the note reach its steady level, so later changes come from the
    // pan alone.
    for (int b = 0; b < 16; ++b)
        render (32);

    engine->pan = 1.0f;
    // A host block of 32 samples is one fixed block, so the whole ramp lies in this buffer and the
    // next one starts at the final gains.
    const auto ramp = render (32);
    const auto settled = render (64);

    // The ramp runs from the old gain to the new one over one fixed block.
    EXPECT_GT (ramp.getSample (0, 0), 0.45f);
    EXPECT_LT (ramp.getSample (0, 31), 0.05f);
    EXPECT_LT (peak (settled, 0), 1e-6f);
    EXPECT_NEAR (settled.getSample (1, 63), 0.5f, 0.01f);
    EXPECT_GT (engine->publishedLevel.load(), 0.5f);
}

TEST_F (AudioPath, SwitchingTheAudioPathFadesOutStopsAndFadesIn)
{
    processor->prepareToPlay (rate, 64);
    engine->handleNoteOn (vq_test::noteOn (60));
    render (64);

    processor->audioEnabled = false;
    const auto fading = render (64);
    EXPECT_TRUE (processor->audioActive.load());
    EXPECT_LT (fading.getSample (0, 63), fading.getSample (0, 0));

    // 10 ms at 48 kHz are 480 samples: 8 blocks of 64; the first block after
    // the fade stops the path and is silent.
    int blocks = 1;
    juce::AudioBuffer<float> last;

    // The limit of 100 ends the loop even if the flag never falls.
    while (processor->audioActive.load() && blocks < 100)
    {
        last = render (64);
        ++blocks;
    }

    EXPECT_EQ (blocks, 9);
    EXPECT_EQ (peak (last, 0), 0.0f);

    const auto position = processor->metronomePlayHead.position.getTimeInSamples();
    EXPECT_EQ (peak (render (64), 0), 0.0f);
    EXPECT_EQ (processor->metronomePlayHead.position.getTimeInSamples(), position); // no advance while stopped

    processor->audioEnabled = true;
    const auto rising = render (64);
    // The flag stays false during the fade-in, although sound is already coming out. With the 8
    // blocks below, 9 * 64 = 576 samples have passed the 480 of the fade, and only then is it
    // true.
    EXPECT_FALSE (processor->audioActive.load());
    EXPECT_GT (rising.getSample (0, 63), rising.getSample (0, 1));

    for (int b = 0; b < 8; ++b)
        render (64);

    EXPECT_TRUE (processor->audioActive.load());
    EXPECT_NEAR (render (64).getSample (0, 0), 0.5f, 0.01f);
}

TEST_F (AudioPath, LastPlayedNoteMeasuresFromNoteOnToNoteOff)
{
    processor->prepareToPlay (rate, 32);

    for (int b = 0; b < 4; ++b)
    {
        juce::MidiBuffer midi;

        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8)90), 3);
        if (b == 1 || b == 2)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 20), 7);
        if (b == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1, 64), 10);

        render (32, midi);
    }

    EXPECT_TRUE (processor->lastPlayedNote.valid);
    EXPECT_EQ (processor->lastPlayedNote.note, 64);
    EXPECT_EQ (processor->lastPlayedNote.velocity, 90);
    // The note starts at sample 0 * 32 + 3 = 3 and ends at 3 * 32 + 10 = 106, which makes 103. The
    // controller events in between must not disturb the count.
    EXPECT_EQ (processor->lastPlayedNote.lengthSamples, 103);
    EXPECT_FALSE (processor->trackedNote.valid);
}

TEST_F (AudioPath, AHostBlockLongerThanPreparedRunsInSlices)
{
    processor->prepareToPlay (rate, 64);
    engine->handleNoteOn (vq_test::noteOn (60));
    const auto out = render (1000);

    ASSERT_EQ (out.getNumSamples(), 1000);
    EXPECT_NEAR (out.getSample (0, 500), 0.5f, 0.01f);
    // Sample 999 lies beyond 15 whole blocks of 64, which end at 960, so this also covers the
    // shorter remainder.
    EXPECT_NEAR (out.getSample (1, 999), 0.5f, 0.01f);
}

TEST_F (AudioPath, AQuantizedAuditionNoteStartsOnItsGridStepPlusTheLatency)
{
    constexpr int block = 512;
    processor->setRateAndBufferSizeDetails (rate, block); // as the host's wrapper does
    processor->prepareToPlay (rate, block);
    processor->auditionEngine->loadKit (
        vq_test::kitOf ({vq_test::flatSound (writeConstant (roots.temp / "audition.wav", 0.5f))}), {});
    processor->auditionDefaultGrid = 16; // steps of a quarter beat
    processor->auditionLoaded = true;

    // The free-running transport (120 bpm) plays once it has advanced.
    render (block);
    render (block);

    const auto position = *processor->metronomePlayHead.getPosition();
    ASSERT_TRUE (position.getIsPlaying());
    const double samplesPerBeat = rate * 60.0 / position.getBpm().orFallback (0.0);
    const double ppq = *position.getPpqPosition();
    // The next quarter-beat step strictly after ppq. The small addend matters when ppq is on a
    // step already: 0.25 gives 1.000000001, rounded up to 2, so step is 0.5.
    const double step = std::ceil (ppq * 4.0 + 1.0e-9) / 4.0;
    // Where the step falls, counted from the next host block's first sample.
    const auto expected = (int)std::floor ((step - ppq) * samplesPerBeat) + 32;

    processor->auditionQueue.enqueue (juce::MidiMessage::noteOn (1, 60, (juce::uint8)127));

    std::vector<float> out;

    // Renders until two host blocks past the expected onset. For 3032 that is 8 blocks or 4096
    // samples, so a late note is still caught and reported with its offset.
    for (int b = 0; b * block < expected + 2 * block; ++b)
    {
        const auto buffer = render (block);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }

    // The fixture's own engine gets no note in this test, so the first sample that is not silent
    // belongs to the audition note.
    const auto onset = std::find_if (out.begin(), out.end(), [] (float v) { return std::abs (v) > 1.0e-6f; });
    ASSERT_NE (onset, out.end());
    EXPECT_NEAR ((double)(onset - out.begin()), (double)expected, 1.0) << "expected " << expected;
}
