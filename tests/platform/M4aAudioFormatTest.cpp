/*
 * Writes lossless M4A files from a computed signal. The first test reads one back through a format
 * manager and compares each sample with the value computed again for that frame; the second gives
 * the format content it must refuse with a null reader.
 */
#include "platform/M4aAudioFormat.h"
#include "platform/AudioFormats.h"

#include <gtest/gtest.h>

#include "M4aFiles.h"

namespace
{
using vq_test::writeAlacM4a;

juce::int16 testSample (int channel, int frame)
{
    // The result runs from -30000 to 29999 and so fits 16 bits. Channel 1, frame 5003: 185111 +
    // 1000 = 186111, modulo 60000 is 6111, less 30000 is -23889.
    return (juce::int16) ((frame * 37 + channel * 1000) % 60000 - 30000);
}
} // namespace

TEST (M4aAudioFormat, DecodesLosslessFilesExactly)
{
    juce::TemporaryFile temporary (".m4a");
    const auto file = temporary.getFile();
    constexpr int frames = 10000;
    ASSERT_TRUE (writeAlacM4a (file, 2, frames, 44100, testSample));

    juce::AudioFormatManager formats;
    platform::registerAudioFormats (formats);
    // The extension is in upper case, so the lookup has to ignore case.
    auto* format = formats.findFormatForFileExtension (".M4A");
    ASSERT_NE (format, nullptr);
    EXPECT_EQ (format->getFormatName(), "M4A file");

    // One helper, every format the sample library offers.
    for (const auto* extension : {".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a"})
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, frames);

    // Past the end reads as silence, as the sampler's guard frames expect.
    juce::AudioBuffer<float> buffer (2, frames + 4);
    ASSERT_TRUE (reader->read (&buffer, 0, frames + 4, 0, true, true));

    for (int c = 0; c < 2; ++c)
    {
        // A 16-bit value divided by 32768 is exact in a float, so the comparison needs no
        // tolerance.
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ (buffer.getSample (c, i), testSample (c, i) / 32768.0f) << c << " " << i;

        for (int i = frames; i < frames + 4; ++i)
            EXPECT_EQ (buffer.getSample (c, i), 0.0f);
    }

    // A read in the middle.
    juce::AudioBuffer<float> middle (2, 10);
    ASSERT_TRUE (reader->read (&middle, 0, 10, 5000, true, true));
    // Frame 3 of the buffer is frame 5003 of the file, as the read began at 5000.
    EXPECT_EQ (middle.getSample (1, 3), testSample (1, 5003) / 32768.0f);
}

TEST (M4aAudioFormat, RefusesWhatIsNoM4a)
{
    juce::TemporaryFile temporary (".m4a");
    const auto file = temporary.getFile();

    platform::M4aAudioFormat format;

    for (const juce::String content : {"", "not audio at all", "RIFF\x24\x00\x00\x00WAVEfmt "})
    {
        file.replaceWithText (content);
        // The reader takes over the stream; true has the format delete it when no reader is made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (file.createInputStream().release(), true));
        EXPECT_EQ (reader, nullptr) << content;
    }

    // Truncated: the header of a real file without its samples.
    ASSERT_TRUE (writeAlacM4a (file, 1, 4096, 48000, testSample));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.replaceWithData (bytes.getData(), 64);
    std::unique_ptr<juce::AudioFormatReader> truncated (
        format.createReaderFor (file.createInputStream().release(), true));
    EXPECT_EQ (truncated, nullptr);
}
