// Waveform peaks of a sample library: klom::PeakCache computing the peaks of
// 64 stereo WAV files of 10 s at 48 kHz with its two workers, beside reading
// the same files once through a juce::AudioFormatReader on two threads.
//
// Goal: ratio (peak time / plain read time) at most 1.3: the peaks add one
// pass over data already read. Files are read warm (page cache) in both.

#include "MessageThreadMain.h"
#include "platform/AudioFormats.h"
#include "plugin/model/library/PeakCache.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr int numFiles = 64;
constexpr double rate = 48000.0;
constexpr int frames = 480000;

struct Library
{
    Library()
    {
        folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bm-peaks", "", false);
        folder.createDirectory();

        juce::Random random (77);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < frames; ++f)
                buffer.setSample (c, f, random.nextFloat() * 2.0f - 1.0f);

        juce::WavAudioFormat wav;
        for (int i = 0; i < numFiles; ++i)
        {
            auto file = folder.getChildFile ("s" + juce::String (i) + ".wav");
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            paths.add (file.getFullPathName());
        }
    }

    ~Library() { folder.deleteRecursively(); }

    juce::File folder;
    juce::StringArray paths;
};

Library& library()
{
    static Library shared;
    return shared;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Every file read once from start to end in 65536-frame blocks, on two threads. */
double plainRead (const juce::StringArray& paths)
{
    std::atomic<int> next{0};
    const auto start = std::chrono::steady_clock::now();

    auto work = [&]
    {
        juce::AudioFormatManager formats;
        platform::registerAudioFormats (formats);
        juce::AudioBuffer<float> buffer (2, 65536);

        for (int i = next++; i < paths.size(); i = next++)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (paths[i])));
            for (juce::int64 at = 0; at < reader->lengthInSamples; at += 65536)
            {
                const int count = (int)std::min<juce::int64> (65536, reader->lengthInSamples - at);
                reader->read (&buffer, 0, count, at, true, true);
            }
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    };

    std::thread a (work), b (work);
    a.join();
    b.join();
    return secondsSince (start);
}

double peaksOfAll (const juce::StringArray& paths)
{
    klom::PeakCache cache;
    const auto start = std::chrono::steady_clock::now();

    for (const auto& path : paths)
        cache.prefetch (path);

    for (const auto& path : paths)
        while (cache.peaksFor (path, nullptr) == nullptr)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

    return secondsSince (start);
}

void BM_peaks (benchmark::State& state)
{
    const auto& paths = library().paths;
    plainRead (paths); // warm the page cache

    double peakTotal = 0.0, readTotal = 0.0;

    for (auto _ : state)
    {
        const double peaks = peaksOfAll (paths);
        const double read = plainRead (paths);
        peakTotal += peaks;
        readTotal += read;
        state.SetIterationTime (peaks);
    }

    state.counters["ratio"] = peakTotal / readTotal;
    state.counters["readMs"] = 1000.0 * readTotal / (double)state.iterations();
}
} // namespace

BENCHMARK (BM_peaks)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
