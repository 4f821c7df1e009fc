/*
 * Runs the sampler probe program as a child process on a kit, a macros file and macro actions,
 * then measures the level of the WAV file it renders. All inputs and the output live in a
 * SampleFolder that goes away with the test. The refusal checks look at the exit code alone: 1 for
 * a macros file that cannot be parsed, 2 for malformed arguments.
 */
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"

#include <gtest/gtest.h>

#include "plugin/engine/EngineHarness.h"
#include "plugin/engine/SampleFiles.h"
#include "plugin/engine/SamplerProbeRun.h"

using namespace klom;
using namespace vq_test;

// The macros file maps macro 1 to the level of sound 4 (-0.25 of the knob: 0 dB
// to -18 dB) and sets macro 2, which drives its cutoff; an action then moves
// macro 1 while the note plays.
TEST (SamplerProbe, MacrosFileAndMacroActions)
{
    SampleFolder samples;
    const auto sample = samples.writeConstant ("flat.wav", 1, 48000, 48000.0, 0.5f);
    // The sound carries id 4 because the mapping below addresses it by that number, as "4/gainDb".
    const auto kit = kitOf ({with (flatSound (sample, 60, 60), SoundIDs::soundId, 4)});
    const auto kitFile = samples.getFolder().getChildFile ("kit.xml");
    ASSERT_TRUE (kitFile.replaceWithText (kit.toXmlString()));

    juce::ValueTree macros (IDs::MACROS);
    juce::ValueTree level (IDs::MACRO, {{IDs::id, 1}, {IDs::value, 0.0}});
    level.appendChild (juce::ValueTree (IDs::MAPPING, {{IDs::parameter, "4/gainDb"}, {IDs::amount, -0.25}}), nullptr);
    macros.appendChild (level, nullptr);
    const auto macrosFile = samples.getFolder().getChildFile ("macros.xml");
    ASSERT_TRUE (macrosFile.replaceWithText (macros.toXmlString()));
    const auto outFile = samples.getFolder().getChildFile ("out.wav");

    // An action reads macro:value:block, so macro 1 goes from 0 to 1 at block 6, while the note
    // from block 0 still plays.
    const auto run = runSamplerProbe ({"--kit", kitFile.getFullPathName(), "--rate", "48000", "--block", "256",
                                       "--blocks", "12", "--macros", macrosFile.getFullPathName(), "--note-on", "60:0",
                                       "--macro", "9:1:3", "--macro", "1:1:6", "--out", outFile.getFullPathName()});
    // runSamplerProbe() reports -1 when VQ_BUILD_DIR is not set or the program does not start, so
    // that fails here as well.
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (outFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> written (2, 12 * 256);
    reader->read (&written, 0, 12 * 256, 0, true, true);

    // Block 4 lies before the move at block 6. Block 10 leaves 4 * 256 = 1024 samples, about 21
    // ms, for the level to settle.
    const auto before = written.getRMSLevel (0, 4 * 256, 256);
    const auto after = written.getRMSLevel (0, 10 * 256, 256);
    // A silent render would make the ratio below meaningless.
    ASSERT_GT (before, 0.1f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (after / before), -18.0f, 0.2f);

    // A macros file that is not a tree is refused.
    const auto broken = samples.getFolder().getChildFile ("broken.xml");
    ASSERT_TRUE (broken.replaceWithText ("not a tree"));
    EXPECT_EQ (runSamplerProbe ({"--kit", kitFile.getFullPathName(), "--macros", broken.getFullPathName()}).exitCode,
               1);
}

TEST (SamplerProbe, RefusesBadMacroArguments)
{
    // One value without a block, one bad or empty field each, a block beyond the eight rendered,
    // and a field too many.
    for (const auto* macro : {"1:0.5", "1:x:2", "1::2", "a:0.5:2", "1:0.5:99", "1:0.5:2:3"})
        EXPECT_EQ (runSamplerProbe ({"--kit", "k.xml", "--blocks", "8", "--macro", macro}).exitCode, 2) << macro;
}
