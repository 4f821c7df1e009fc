#include "plugin/processor/audio/FixedBlockAudioProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Writes a running sample counter into every fixed block (1, 2, 3, ... across
    blocks) and remembers where each block's MIDI fell. */
struct CountingBlocks : FixedBlockAudioProcessor<float>
{
    void processFixedBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            ++rendered;

            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample (c, i, (float)rendered);
        }

        for (const auto metadata : midi)
            midiAt.push_back ({blocks, metadata.samplePosition});

        ++blocks;
    }

    int rendered = 0;
    int blocks = 0;
    std::vector<std::pair<int, int>> midiAt; // (fixed block, offset inside it)
};

std::vector<float> run (CountingBlocks& processor, int numSamples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> io (2, numSamples);
    io.clear();
    processor.process (io, midi);

    std::vector<float> out;

    for (int i = 0; i < numSamples; ++i)
        out.push_back (io.getSample (1, i));

    return out;
}

std::vector<float> counting (int from, int count)
{
    std::vector<float> values;

    for (int i = 0; i < count; ++i)
        values.push_back ((float)(from + i));

    return values;
}
} // namespace

TEST (FixedBlockAudioProcessor, HostBlocksComeOutWholeWithTheTailCarried)
{
    struct Case
    {
        std::vector<int> hostBlocks;
        std::vector<int> carryAfter;
    };

    const std::vector<Case> cases{
        {{100, 10}, {28, 18}}, // 96 whole, 4 now and 28 carried; then 10 of the 28
        {{64, 64}, {0, 0}},    // exact multiples leave nothing behind
        {{100, 28, 5}, {28, 0, 27}},
    };

    for (const auto& c : cases)
    {
        CountingBlocks processor;
        processor.prepareFixedBlocks (2, 128);
        int expectedNext = 1;

        for (size_t b = 0; b < c.hostBlocks.size(); ++b)
        {
            const auto out = run (processor, c.hostBlocks[b]);

            // The output is the rendered stream without gaps or repeats.
            EXPECT_EQ (out, counting (expectedNext, c.hostBlocks[b])) << "block " << b;
            EXPECT_EQ (processor.getCarriedSamples(), c.carryAfter[b]) << "block " << b;
            expectedNext += c.hostBlocks[b];
        }

        EXPECT_EQ (processor.rendered, expectedNext - 1 + processor.getCarriedSamples());
    }
}

TEST (FixedBlockAudioProcessor, MidiInCarriedAudioMovesToTheNextFixedBlock)
{
    CountingBlocks processor;
    processor.prepareFixedBlocks (2, 128);
    run (processor, 100); // four blocks rendered, 28 samples carried

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8)100), 40);
    run (processor, 64, midi);

    // Host offset 5 lies in the carried 28 samples: it starts the block at host
    // offset 28. Host offset 40 is 12 samples into that same block.
    const std::vector<std::pair<int, int>> expected{{4, 0}, {4, 12}};
    EXPECT_EQ (processor.midiAt, expected);
}

TEST (FixedBlockAudioProcessor, InputReachesTheBlocksOneFixedBlockLate)
{
    struct Echo : FixedBlockAudioProcessor<float>
    {
        void processFixedBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    } echo;

    echo.prepareFixedBlocks (1, 48);
    std::vector<float> out;

    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> io (1, 48);

        for (int i = 0; i < 48; ++i)
            io.setSample (0, i, (float)(b * 48 + i + 1));

        juce::MidiBuffer midi;
        echo.process (io, midi);

        for (int i = 0; i < 48; ++i)
            out.push_back (io.getSample (0, i));
    }

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (out[(size_t)i], 0.0f) << i;

    for (int i = 32; i < (int)out.size(); ++i)
        EXPECT_EQ (out[(size_t)i], (float)(i - 31)) << i;
}
