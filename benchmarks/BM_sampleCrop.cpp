// A crop of a 60-second stereo 16-bit 44.1 kHz range to FLAC, beside a bare
// loop that reads the same range into one buffer and writes it with the same
// FLAC writer settings (goal: at most 1.1 times the bare loop).

#include "plugin/model/files/SampleCrop.h"

#include "tests/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr int seconds = 60;

struct Source
{
    Source()
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        // The writer now owns the stream and deletes it, so the unique_ptr has to let go of it.
        stream.release();
        juce::AudioBuffer<float> block (2, 44100);
        // A fixed seed gives the same noise in every run, and so the same work for the FLAC
        // encoder.
        juce::Random random (1);

        // Each pass writes one second, 62 in all, which leaves a second of audio on either side of
        // the range.
        for (int second = 0; second < seconds + 2; ++second)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
    }

    // Declared first because both paths below are derived from it, and destroyed last.
    vq_test::TemporaryFolder temp{"klom-bench-crop"};
    juce::File file = temp.folder.getChildFile ("Loop.wav");
    juce::File out = temp.folder.getChildFile ("out");
    // One second in and sixty seconds long.
    double start = 1.0 / (seconds + 2), end = (1.0 + seconds) / (seconds + 2);
};

Source& source()
{
    static Source shared;
    return shared;
}

void BM_cropToFlac (benchmark::State& state)
{
    auto& s = source();

    for (auto _ : state)
    {
        const auto cropped = klom::sample_crop::cropToFlac (s.file, s.start, s.end, s.out);
        // Removing the result is kept out of the measured time.
        state.PauseTiming();
        cropped.deleteFile();
        state.ResumeTiming();
    }
}

void BM_bareReadAndWrite (benchmark::State& state)
{
    auto& s = source();
    // Made here too, so that this benchmark can run without the crop before it.
    s.out.createDirectory();
    const auto target = s.out.getChildFile ("bare.flac");

    for (auto _ : state)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (s.file), true));
        // The fractions turn back into whole frames: of 62 * 44100 = 2734200 frames, 1/62 gives a
        // = 44100 and 61/62 gives b = 2690100, so 2646000 frames or 60 seconds are read.
        const auto a = std::llround (s.start * (double)reader->lengthInSamples);
        const auto b = std::llround (s.end * (double)reader->lengthInSamples);
        juce::AudioBuffer<float> buffer (2, (int)(b - a));
        reader->read (&buffer, 0, (int)(b - a), a, true, true);

        // A FileOutputStream on an existing file appends to it, so without this each pass would
        // write behind the previous pass's FLAC data.
        target.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (target, 16384);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        stream.release();
        // The writer is destroyed at the end of the pass, still inside the timing, so finishing
        // and flushing the file count as well.
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
}
} // namespace

BENCHMARK (BM_cropToFlac)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_bareReadAndWrite)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

BENCHMARK_MAIN();
