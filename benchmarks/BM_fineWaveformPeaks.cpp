// The waveform view's fine-peak job on a 60-s stereo 16-bit 44.1 kHz WAV (the
// reader to the pyramid and the overview), beside a bare loop in the same run
// that reads the same file through the same reader in chunks of 128 × 512
// frames and takes the maximum of every 128 frames.
//
// Goal: ratio (job time / bare loop time) at most 1.2. The file is read warm
// (page cache) in both.

#include "platform/AudioFormats.h"
#include "plugin/editor/sound_editing/WaveformPeaks.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr juce::int64 frames = 60 * 44100;

struct SixtySeconds
{
    SixtySeconds()
    {
        file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("bm-fine-peaks", ".wav", false);
        juce::Random random (78);
        juce::AudioBuffer<float> block (2, 44100);
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        stream.release();

        for (int second = 0; second < 60; ++second)
        {
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < block.getNumSamples(); ++f)
                    block.setSample (c, f, random.nextFloat() * 2.0f - 1.0f);

            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }

        platform::registerAudioFormats (formats);
    }

    ~SixtySeconds() { file.deleteFile(); }

    std::unique_ptr<juce::AudioFormatReader> reader()
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    juce::File file;
    juce::AudioFormatManager formats;
};

SixtySeconds& sample()
{
    static SixtySeconds shared;
    return shared;
}

void BM_fineJob (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto reader = sample().reader();
        auto result = klom::waveform::computePeaks (*reader);
        benchmark::DoNotOptimize (result.overview.data());
    }
}

void BM_bareLoop (benchmark::State& state)
{
    constexpr int block = 128;
    constexpr int chunk = block * 512;

    for (auto _ : state)
    {
        auto reader = sample().reader();
        juce::AudioBuffer<float> buffer ((int)reader->numChannels, chunk);
        std::vector<float> peaks;
        peaks.reserve ((size_t)(frames / block + 1));

        for (juce::int64 position = 0; position < reader->lengthInSamples; position += chunk)
        {
            const auto count = (int)std::min<juce::int64> (chunk, reader->lengthInSamples - position);
            reader->read (&buffer, 0, count, position, true, true);

            for (int start = 0; start < count; start += block)
            {
                auto peak = 0.0f;
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    peak = std::max (peak, buffer.getMagnitude (c, start, std::min (block, count - start)));
                peaks.push_back (peak);
            }
        }

        benchmark::DoNotOptimize (peaks.data());
    }
}
} // namespace

BENCHMARK (BM_fineJob)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_bareLoop)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
