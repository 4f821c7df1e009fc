/*
 * Renders one kit with the same events twice, in the probe program and in this process, and
 * requires the two results to match sample for sample. The kit travels to the probe as XML and the
 * audio comes back as a WAV file, so the path token, the properties and the samples all have to
 * survive the trip. The child inherits the data folders that temporaryDataRoots() put into the
 * environment, which lets both sides find the same library. The second test checks that bad
 * arguments end with exit code 2.
 */
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/model/SoundIDs.h"

#include <gtest/gtest.h>

#include "plugin/engine/EngineHarness.h"
#include "plugin/engine/EngineSession.h"
#include "plugin/engine/SampleFiles.h"
#include "plugin/engine/SamplerProbeRun.h"

using namespace klom;
using namespace vq_test;

TEST (SamplerProbe, RendersAKitFromTheUserLibrary)
{
    SampleFolder samples;
    // SampleFolder has already made the first call, which set XDG_DATA_HOME to "home" under this
    // folder; the library below must lie there for the token to resolve.
    const auto& roots = temporaryDataRoots();

    // A token path, resolved through the platform folders in the probe.
    const auto library = roots.getChildFile ("home/VANTORQUELL/KLOM/Imported Samples");
    library.createDirectory();
    const auto source = samples.writeRamp ("ramp.wav", 2, 6000, 48000);
    const auto sample = library.getChildFile ("ramp.wav");
    ASSERT_TRUE (source.copyFileTo (sample));

    auto sound = flatSound (sample, 60, 60);
    // Replaces the absolute path set by flatSound(), so the sound can load only through the token.
    sound.setProperty (SoundIDs::samplePath, "USER_LIB/ramp.wav", nullptr);
    // 50 ms are 2400 samples, more than nine blocks: the note released at block 5 is still fading
    // when the next starts at block 8 and the choke comes at block 10.
    sound.setProperty (SoundIDs::gainRelease, 50.0, nullptr);
    auto kit = kitOf ({sound});
    kit.setProperty (SoundIDs::numVoices, 4, nullptr);

    const auto kitFile = samples.getFolder().getChildFile ("kit.xml");
    ASSERT_TRUE (kitFile.replaceWithText (kit.toXmlString()));
    const auto outFile = samples.getFolder().getChildFile ("out.wav");

    const auto run = runSamplerProbe ({"--kit", kitFile.getFullPathName(), "--rate", "48000", "--block", "256",
                                       "--blocks", "12", "--note-on", "60:1", "--note-off", "60:5", "--note-on", "60:8",
                                       "--choke", "10", "--out", outFile.getFullPathName()});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("voices: 4\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("sounds: 1\n")) << run.output;

    // The same events in this process give the same samples.
    EngineSession session;
    KlomSamplerEngine engine (session);
    // Rate and block size must equal the probe's --rate and --block, or the events would fall on
    // other samples.
    engine.prepareToPlay (48000, 256);
    engine.loadKit (kit, {});
    const auto expected = renderBlocks (engine, 12, 256,
                                        [&] (int b)
                                        {
                                            if (b == 1 || b == 8)
                                                engine.handleNoteOn (noteOn (60));
                                            if (b == 5)
                                                engine.handleNoteOff (noteOff (60));
                                            if (b == 10)
                                                engine.handleChoke();
                                        });

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (outFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    // Exactly the 12 blocks asked for, 3072 frames, with no tail added after the last one.
    ASSERT_EQ (reader->lengthInSamples, 12 * 256);
    EXPECT_EQ (reader->sampleRate, 48000.0);

    juce::AudioBuffer<float> written (2, 12 * 256);
    reader->read (&written, 0, 12 * 256, 0, true, true);

    float peak = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < written.getNumSamples(); ++i)
        {
            // No tolerance: the float samples have to come through the file unrounded.
            ASSERT_EQ (written.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
            peak = std::max (peak, std::abs (written.getSample (c, i)));
        }

    // Two silent renders would also be equal. The ramp itself reaches 0.1 after 600 of its 6000
    // frames, well within the first note.
    EXPECT_GT (peak, 0.1f);
    // The last sample of block 0, just before the note-on at block 1.
    EXPECT_EQ (written.getSample (0, 255), 0.0f);
}

TEST (SamplerProbe, RefusesBadArguments)
{
    // In turn: no kit, a rate of zero, a negative block size, a note above 127, a note without its
    // block, and a choke at block 3 of a render that has only blocks 0 and 1.
    for (const auto& arguments :
         {juce::StringArray{"--rate", "48000"}, juce::StringArray{"--kit", "k.xml", "--rate", "0"},
          juce::StringArray{"--kit", "k.xml", "--block", "-4"},
          juce::StringArray{"--kit", "k.xml", "--note-on", "200:1"},
          juce::StringArray{"--kit", "k.xml", "--note-on", "60"},
          juce::StringArray{"--kit", "k.xml", "--blocks", "2", "--choke", "3"}})
        EXPECT_EQ (runSamplerProbe (arguments).exitCode, 2) << arguments.joinIntoString (" ");
}
