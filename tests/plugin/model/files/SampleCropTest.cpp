/*
 * Exercises cropping by writing WAV files with a computable sample pattern, cropping them between
 * two fractions of their length and decoding the FLAC that results. Because a sample's value
 * follows from its frame and channel, a test can tell which source frame a cropped sample came
 * from. The fixture gives each test its own source and destination folders, and a crop that yields
 * nothing is recognised by an empty File.
 */
#include "plugin/model/files/SampleCrop.h"

#include "tests/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
/** A WAV of `frames` frames whose sample i of channel c is ((i + 7c) % 200 - 100) / 128. */
void writeWav (const juce::File& file, juce::int64 frames, int channels, int bits, double rate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that already exists, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A created writer owns the stream, so the unique_ptr lets go only after the null check; if
    // creation fails, the early return still frees the stream here.
    stream.release();

    juce::AudioBuffer<float> buffer (channels, (int)frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < (int)frames; ++i)
            buffer.setSample (c, i, (float)((i + 7 * c) % 200 - 100) / 128.0f);

    // The file is complete only once the writer is destroyed at the end of this function, so
    // callers may read it as soon as the call returns.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, (int)frames));
}

// What a FLAC file decodes to. A file that can't be decoded leaves the zeros in place, so
// comparisons in the tests fail instead of dereferencing a null reader.
struct Flac
{
    double rate = 0;
    int channels = 0, bits = 0;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> audio;
};

Flac readFlac (const juce::File& file)
{
    juce::FlacAudioFormat flac;
    // The true hands the stream over for deletion even when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::FileInputStream (file), true));
    Flac result;
    if (reader == nullptr)
        return result;
    result.rate = reader->sampleRate;
    result.channels = (int)reader->numChannels;
    result.bits = (int)reader->bitsPerSample;
    result.frames = reader->lengthInSamples;
    result.audio.setSize (result.channels, (int)result.frames);
    reader->read (&result.audio, 0, (int)result.frames, 0, true, true);
    return result;
}

struct SampleCrop : testing::Test
{
    // Declared before the two folders because their initialisers read it. Neither folder is
    // created here: writeWav makes the source folder when it needs it.
    vq_test::TemporaryFolder temp{"klom-crop"};
    juce::File sources = temp.folder.getChildFile ("sources");
    juce::File imported = temp.folder.getChildFile ("Imported Samples");
};
} // namespace

TEST_F (SampleCrop, KeepsTheFramesBetweenTheFlagsAtTheSourcesRateAndChannels)
{
    const auto source = sources.getChildFile ("Kick.wav");
    writeWav (source, 4 * 44100, 2, 16);

    // The source has 176400 frames, so 0.25 and 0.75 fall on frames 44100 and 132300 and leave
    // 88200.
    const auto cropped = klom::sample_crop::cropToFlac (source, 0.25, 0.75, imported);
    EXPECT_EQ (cropped, imported.getChildFile ("Kick_crop.flac"));

    const auto flac = readFlac (cropped);
    EXPECT_EQ (flac.rate, 44100.0);
    EXPECT_EQ (flac.channels, 2);
    EXPECT_EQ (flac.bits, 16);
    // Has to be fatal: the loop below reads up to frame 88199, which a shorter result would not
    // hold.
    ASSERT_EQ (flac.frames, 2 * 44100);

    // 16 bits hold the source's values exactly, and the range begins at frame 44100.
    for (int c = 0; c < 2; ++c)
        for (int i : {0, 1, 65535, 65536, 2 * 44100 - 1})
            EXPECT_EQ (flac.audio.getSample (c, i), (float)((44100 + i + 7 * c) % 200 - 100) / 128.0f) << c << " " << i;

    EXPECT_TRUE (source.existsAsFile()) << "the source stays";
}

TEST_F (SampleCrop, WritesTwentyFourBitsForDeepOrFloatSources)
{
    // Sources of up to 16 bits give 16, deeper ones give 24: 8 is raised and 32 is lowered.
    const struct
    {
        int bits;
        int expected;
    } cases[] = {{8, 16}, {16, 16}, {24, 24}, {32, 24}};

    for (const auto& c : cases)
    {
        const auto source = sources.getChildFile ("Tone" + juce::String (c.bits) + ".wav");
        writeWav (source, 1000, 1, c.bits);
        const auto cropped = klom::sample_crop::cropToFlac (source, 0.1, 0.9, imported);
        EXPECT_EQ (readFlac (cropped).bits, c.expected) << c.bits;
        EXPECT_EQ (readFlac (cropped).frames, 800) << c.bits;
    }
}

TEST_F (SampleCrop, NamesNeverOverwriteAndCropsOfCropsDoNotPileUpSuffixes)
{
    const auto source = sources.getChildFile ("Kick.wav");
    writeWav (source, 1000, 1, 16);

    // Each crop is made from the one before, so the lengths halve: 500, 250, 125. The suffix is
    // replaced by the next free number rather than added again, which would give Kick_crop_crop.
    const auto first = klom::sample_crop::cropToFlac (source, 0.0, 0.5, imported);
    const auto second = klom::sample_crop::cropToFlac (first, 0.0, 0.5, imported);
    const auto third = klom::sample_crop::cropToFlac (second, 0.0, 0.5, imported);
    EXPECT_EQ (first.getFileName(), "Kick_crop.flac");
    EXPECT_EQ (second.getFileName(), "Kick_crop2.flac");
    EXPECT_EQ (third.getFileName(), "Kick_crop3.flac");
    // The second crop has 250 frames, so a count of 500 shows it did not land on the first one's
    // file.
    EXPECT_EQ (readFlac (first).frames, 500) << "an existing file is never overwritten";

    // A name that is nothing but the suffix: the result is the suffix on an empty stem, not
    // _crop_crop.
    const auto bare = sources.getChildFile ("_crop.wav");
    writeWav (bare, 1000, 1, 16);
    EXPECT_EQ (klom::sample_crop::cropToFlac (bare, 0.0, 0.5, imported).getFileName(), "_crop.flac");

    // Only one trailing suffix comes off, with its number if it has one: a_crop_crop keeps a_crop.
    // A plain "crop" without the underscore is a name of its own. These files don't exist, so the
    // stem has to come from the name alone.
    struct
    {
        const char* name;
        const char* stem;
    } stems[] = {{"Kick.wav", "Kick"},     {"Kick_crop.flac", "Kick"}, {"Kick_crop12.flac", "Kick"},
                 {"Loop 2.wav", "Loop 2"}, {"crop.wav", "crop"},       {"a_crop_crop.wav", "a_crop"}};
    for (const auto& s : stems)
        EXPECT_EQ (klom::sample_crop::stemOf (juce::File ("/x").getChildFile (s.name)), s.stem) << s.name;
}

TEST_F (SampleCrop, WritesNothingWhenThereIsNothingToKeepOrToRead)
{
    const auto source = sources.getChildFile ("Kick.wav");
    writeWav (source, 1000, 1, 16);
    const auto text = sources.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    const auto wide = sources.getChildFile ("Wide.wav");
    // FLAC holds at most eight channels, so nine make a readable source that can't be written.
    writeWav (wide, 100, 9, 16);

    EXPECT_EQ (klom::sample_crop::cropToFlac (source, 0.6, 0.4, imported), juce::File()) << "end before start";
    EXPECT_EQ (klom::sample_crop::cropToFlac (sources.getChildFile ("missing.wav"), 0.0, 1.0, imported), juce::File());
    EXPECT_EQ (klom::sample_crop::cropToFlac (text, 0.0, 1.0, imported), juce::File());
    EXPECT_EQ (klom::sample_crop::cropToFlac (sources, 0.0, 1.0, imported), juce::File()) << "a folder";
    EXPECT_EQ (klom::sample_crop::cropToFlac (wide, 0.0, 1.0, imported), juce::File())
        << "more channels than FLAC holds";

    // Catches partly written files as well as finished ones. A destination folder that was never
    // created also counts as zero files.
    EXPECT_EQ (imported.findChildFiles (juce::File::findFiles, false).size(), 0);
}
