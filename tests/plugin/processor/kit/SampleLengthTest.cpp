/*
 * Checks the length limit for samples: a file measured at more than five minutes is refused with
 * one notice, while a file that cannot be measured passes. The test tries WAV files at and just
 * past the limit, a text file posing as audio and a missing file, then a compressed file with and
 * without a message hook.
 */
#include <gtest/gtest.h>

#include "M4aFiles.h"
#include "plugin/processor/InstanceRoots.h"

namespace
{
using klom_test::InstanceRoots;

/** A silent 8-bit mono WAV at 1000 Hz: small files of long durations. */
juce::File writeLongWav (const juce::File& file, int frames)
{
    // At 1000 Hz a frame is a millisecond, so five minutes take 300000 frames of one byte each.
    juce::AudioBuffer<float> silence (1, frames);
    silence.clear();
    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV header in its destructor, which runs as the
    // function returns, so the caller gets a finished file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 1000.0, 1, 8, {}, 0));

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (silence, 0, frames);

    return file;
}
} // namespace

TEST (SampleLength, FilesOfMoreThanFiveMinutesAreRefusedWithANotice)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    juce::StringArray notices;
    processor->userMessageHook = [&] (const juce::String& text) { notices.add (text); };

    const auto folder = roots.temp.folder.getChildFile ("lengths");
    folder.createDirectory();
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");

    const struct
    {
        juce::File file;
        bool allowed;
    } cases[] = {
        {writeLongWav (folder.getChildFile ("exact.wav"), 300000), true},
        {writeLongWav (folder.getChildFile ("Long Take.wav"), 300100), false},
        {text, true},
        {folder.getChildFile ("missing.wav"), true},
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor->sampleLengthAllowed (c.file), c.allowed) << c.file.getFileName();

    // 300000 frames are exactly 300 s and still allowed; 300100 are 300.1 s and refused. The
    // notice names the file without its extension.
    EXPECT_EQ (notices, juce::StringArray ("Long Take is longer than 5 minutes: not loaded"));

    // Compressed kinds the sampler plays are measured too.
    const auto m4a = folder.getChildFile ("Pad Loop.m4a");

    // 8000 × 301 frames at 8000 Hz last 301 s, one second past the limit.
    if (!vq_test::writeAlacM4a (m4a, 1, 8000 * 301, 8000, [] (int, int) { return (juce::int16)0; }))
        GTEST_SKIP() << "this machine's libraries cannot write m4a files";

    notices.clear();
    EXPECT_FALSE (processor->sampleLengthAllowed (m4a));
    EXPECT_EQ (notices, juce::StringArray ("Pad Loop is longer than 5 minutes: not loaded"));

    // Without a message hook the answer is the same.
    processor->userMessageHook = nullptr;
    EXPECT_FALSE (processor->sampleLengthAllowed (m4a));
}
