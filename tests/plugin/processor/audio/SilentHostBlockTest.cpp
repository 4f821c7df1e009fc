// Host blocks in which nothing sounds skip their fixed-block walk; whatever
// the instance renders and shows must be the same as the long way's.

#include "plugin/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include "plugin/processor/ConstantWav.h"
#include "plugin/processor/InstanceRoots.h"

#include <cstring>
#include <functional>

namespace silent_host_block_test
{
using klom_test::createInstance;
using klom_test::InstanceRoots;
using klom_test::writeConstant;

constexpr double silentTestRate = 48000.0;

/** One instance with three kit engines (a constant 0.5, a decaying tone and
    a short faint constant), rendered block by block. */
struct SilentSide
{
    SilentSide (const InstanceRoots& roots, bool skipping, int maxBlock)
    {
        processor = createInstance();
        processor->silentBlocksSkipped = skipping;

        const auto constant = writeConstant (roots.temp / "constant.wav", 0.5f, 4800);
        const auto decaying = roots.temp / "decaying.wav";

        if (!decaying.existsAsFile())
        {
            juce::AudioBuffer<float> tone (1, 9600);

            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, (float)(std::sin (i * 0.05) * std::exp (-i / 2000.0)));

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (decaying), silentTestRate, 1, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }

        // Below the meters' floor: its level shows 0 while it sounds.
        const auto faint = writeConstant (roots.temp / "faint.wav", 0.002f, 700);
        const juce::File files[]{constant, decaying, faint};
        std::copy (std::begin (files), std::end (files), std::begin (sampleFiles));

        for (int e = 0; e < 3; ++e)
        {
            auto created = std::make_unique<KlomSamplerEngine> (*processor);
            created->loadKit (vq_test::kitOf ({vq_test::flatSound (files[e])}), {});
            created->busIndex = e % 2;
            engines.push_back (created.get());

            const std::lock_guard lock (processor->enginesLock);
            processor->engines[juce::String (e + 1)] = std::move (created);
        }

        auto layout = processor->getBusesLayout();
        layout.outputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor->setBusesLayout (layout);
        processor->prepareToPlay (silentTestRate, maxBlock);
    }

    juce::AudioBuffer<float> render (int numSamples, const juce::MidiBuffer& in)
    {
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), numSamples);

        // What a host leaves in its buffers is no silence.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, numSamples);

        auto midi = in;
        processor->processBlock (buffer, midi);
        outputEvents += midi.getNumEvents();
        return buffer;
    }

    std::unique_ptr<PluginProcessor> processor;
    std::vector<KlomSamplerEngine*> engines;
    juce::File sampleFiles[3];
    int outputEvents = 0;
};

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}

/** What the two sides are asked before a host block: the same on both. */
using SilentScriptStep = std::function<void (SilentSide&, juce::MidiBuffer&, int block)>;

struct SilentCase
{
    const char* name;
    int blockSize;
    SilentScriptStep step;
    bool allQuiet = false;
};

void quiet (SilentSide&, juce::MidiBuffer&, int) {}

void notesQueuedNowAndThen (SilentSide& side, juce::MidiBuffer&, int block)
{
    if (block == 5)
        side.engines[0]->handleNoteOn (vq_test::noteOn (60));

    if (block == 9)
        side.engines[0]->handleNoteOff (juce::MidiMessage::noteOff (1, 60));

    if (block == 40)
        side.engines[1]->handleNoteOn (vq_test::noteOn (62));

    if (block == 120)
        side.engines[1]->pan = 0.6f;

    if (block == 130)
        side.engines[1]->handleNoteOn (vq_test::noteOn (62));
}

void faintNotes (SilentSide& side, juce::MidiBuffer&, int block)
{
    // A faint note that ends inside a fixed block leaves sound in the carry.
    if (block < 400 && block % 37 == 5)
        side.engines[2]->handleNoteOn (vq_test::noteOn (60));
}

void timedNotesAndChokes (SilentSide& side, juce::MidiBuffer&, int block)
{
    // Times ahead on the session's clock wait in the engine across host blocks.
    const auto time = (juce::int64)block * 300 + 700;

    if (block == 3)
        side.engines[1]->handleNoteOn (vq_test::noteOn (62), time);

    if (block == 30)
        side.engines[1]->handleChoke (time);

    if (block == 60)
        side.engines[0]->handleChoke();

    if (block == 61)
        side.engines[0]->handleNoteOn (vq_test::noteOn (60), time + 2000);
}

void hostMidiNotes (SilentSide&, juce::MidiBuffer& midi, int block)
{
    // Host MIDI goes to the note tracking even when no engine plays it.
    if (block == 4)
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8)90), 17);

    if (block == 50)
        midi.addEvent (juce::MidiMessage::noteOff (1, 64), 3);
}

void auditionNotes (SilentSide& side, juce::MidiBuffer&, int block)
{
    auto& p = *side.processor;

    if (block == 2)
    {
        p.auditionEngine->loadKit (vq_test::kitOf ({vq_test::flatSound (side.sampleFiles[1])}), {});
        p.auditionLoaded = true;
    }

    if (block == 10 || block == 150)
        p.auditionQueue.enqueue (juce::MidiMessage::noteOn (1, 60, (juce::uint8)127));

    if (block == 12 || block == 155)
        p.auditionQueue.enqueue (juce::MidiMessage::noteOff (1, 60));

    // Queued while nothing is loaded: dropped, also by a silent block.
    if (block == 80)
        p.auditionLoaded = false;

    if (block == 90)
        p.auditionQueue.enqueue (juce::MidiMessage::noteOn (1, 62, (juce::uint8)127));

    if (block == 140)
        p.auditionLoaded = true;
}

void kitsLoadedWhileSilent (SilentSide& side, juce::MidiBuffer&, int block)
{
    // A kit replaces the voices; the next note plays the new sound.
    if (block == 20)
        side.engines[0]->loadKit (vq_test::kitOf ({vq_test::flatSound (side.sampleFiles[1])}), {});

    if (block == 25)
        side.engines[0]->handleNoteOn (vq_test::noteOn (60));

    if (block == 30)
        side.engines[0]->handleNoteOff (juce::MidiMessage::noteOff (1, 60));

    // Long after everything fell silent: the new pan alone moves the gains
    // the next ramp starts from.
    if (block == 600)
        side.engines[2]->pan = -0.4f;

    if (block == 610)
        side.engines[2]->handleNoteOn (vq_test::noteOn (60));
}

void notesPushedStraightIntoTheQueue (SilentSide& side, juce::MidiBuffer&, int block)
{
    // As the peers' preview notes are: no handler, no action.
    if (block == 7)
        side.engines[1]->noteQueue.enqueue (vq_test::noteOn (62));

    if (block == 60)
        side.engines[0]->noteQueue.enqueue (vq_test::noteOn (60));

    if (block == 61)
        side.engines[0]->handleChoke();
}

void audioPathSwitched (SilentSide& side, juce::MidiBuffer&, int block)
{
    if (block == 10)
        side.engines[0]->handleNoteOn (vq_test::noteOn (60));

    if (block == 40)
        side.processor->audioEnabled = false;

    if (block == 80)
        side.processor->audioEnabled = true;
}
} // namespace silent_host_block_test

using namespace silent_host_block_test;

TEST (SilentHostBlocks, RenderAndShowWhatTheFixedBlockWalkDoes)
{
    const SilentCase cases[]{
        {"quiet, 512", 512, quiet, true},
        {"queued notes, 512", 512, notesQueuedNowAndThen},
        {"queued notes, 100 (carried tails)", 100, notesQueuedNowAndThen},
        {"queued notes, 64", 64, notesQueuedNowAndThen},
        {"timed notes and chokes, 256", 256, timedNotesAndChokes},
        {"timed notes and chokes, 47", 47, timedNotesAndChokes},
        {"faint notes, 100", 100, faintNotes},
        {"faint notes, 75", 75, faintNotes},
        {"host MIDI, 512", 512, hostMidiNotes},
        {"host MIDI, 100", 100, hostMidiNotes},
        {"audio path switched, 480", 480, audioPathSwitched},
        {"audition notes, 512", 512, auditionNotes},
        {"audition notes, 100", 100, auditionNotes},
        {"kits loaded while silent, 256", 256, kitsLoadedWhileSilent},
        {"notes pushed into the queue, 512", 512, notesPushedStraightIntoTheQueue},
    };

    InstanceRoots roots;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SilentSide walked (roots, false, c.blockSize);
        SilentSide skipped (roots, true, c.blockSize);

        // Long enough for every meter to fall to zero after the last note.
        const int blocks = (int)(20.0 * silentTestRate) / c.blockSize;
        juce::int64 skippedNearTheEnd = 0, unaskedNearTheEnd = 0;

        for (int block = 0; block < blocks; ++block)
        {
            if (block == blocks - 100)
            {
                skippedNearTheEnd = skipped.processor->skippedSilentBlocks.load();
                unaskedNearTheEnd = skipped.processor->unaskedSilentBlocks;
            }

            juce::MidiBuffer midiWalked, midiSkipped;
            c.step (walked, midiWalked, block);
            c.step (skipped, midiSkipped, block);

            const auto a = walked.render (c.blockSize, midiWalked);
            const auto b = skipped.render (c.blockSize, midiSkipped);
            ASSERT_TRUE (sameSamples (a, b)) << "block " << block;

            for (size_t e = 0; e < walked.engines.size(); ++e)
            {
                ASSERT_EQ (walked.engines[e]->publishedLevel.load(), skipped.engines[e]->publishedLevel.load())
                    << "block " << block << ", engine " << e;
                ASSERT_EQ (walked.engines[e]->lastPanGains, skipped.engines[e]->lastPanGains) << "block " << block;
                ASSERT_EQ (walked.engines[e]->getNumWaitingEvents(), skipped.engines[e]->getNumWaitingEvents());
            }

            ASSERT_EQ (walked.processor->lastPlayedNote.lengthSamples, skipped.processor->lastPlayedNote.lengthSamples);
            ASSERT_EQ (walked.processor->lastPlayedNote.valid, skipped.processor->lastPlayedNote.valid);
        }

        EXPECT_EQ (walked.outputEvents, skipped.outputEvents);
        EXPECT_EQ (walked.processor->skippedSilentBlocks.load(), 0);
        // The quiet stretches took the short way (also once everything had
        // fallen silent again), the sounding ones the long way.
        const auto skippedInAll = skipped.processor->skippedSilentBlocks.load();
        EXPECT_EQ (skippedInAll - skippedNearTheEnd, 100);
        // Once every engine was found silent, no engine was asked again
        // until something was handed to one.
        EXPECT_EQ (skipped.processor->unaskedSilentBlocks - unaskedNearTheEnd, 100);

        if (c.allQuiet)
            EXPECT_EQ (skippedInAll, blocks);
        else
            EXPECT_LT (skippedInAll, blocks);
    }
}
