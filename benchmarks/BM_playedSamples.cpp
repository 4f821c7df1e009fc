// Resolving played samples against the sample index, beside the audio header
// reads that the resolution cannot avoid: opening the played file and the
// candidates it compares with JUCE's readers. The resolution should cost at
// most 1.3 times those reads, and a resolution already cached under 2 µs.

#include "MessageThreadMain.h"

#include "plugin/editor/library/PlayedSampleResolver.h"
#include "plugin/model/library/SampleIndex.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Number of played files, and of resolve calls in one timed pass. PlayedWorld's share-out by i % 2
// and i % 4, its 25 crates and the sum in sofar are worked out for 1000, so a change here must be
// carried through there.
constexpr int playedCount = 1000;
constexpr size_t indexSize = 20000;

// Writes a mono 16-bit file of zeros whose header carries the given length and rate. The extension
// picks the format: "wav" gives WAV, anything else AIFF. The file must not exist yet, because a
// FileOutputStream on an existing file starts at its end.
void writeSilence (const juce::File& file, int frames, double rate)
{
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    auto* stream = new juce::FileOutputStream (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream, rate, 1, 16, {}, 0));

    if (writer == nullptr)
    {
        // The writer takes over the stream only when createWriterFor succeeds; on null it still
        // belongs to this function.
        delete stream;
        return;
    }

    juce::AudioBuffer<float> silence (1, frames);
    silence.clear();
    writer->writeFromAudioSampleBuffer (silence, 0, frames);
}

// Adds bulk to the index cheaply: each file holds the single character "x" and no audio header.
// None of the stems used yields the name of a played file, which is "p" and four digits.
void fill (const juce::File& folder, int count, const juce::String& stem)
{
    folder.createDirectory();

    for (int i = 0; i < count; ++i)
        folder.getChildFile (stem + juce::String (i) + ".wav").replaceWithText ("x");
}

/** 1000 played copies in "Session Samples" and a 20 000-entry index over
    factory twins (half of them), user crates of 40 and 300 entries holding
    equal copies, a factory twin of another rate for a quarter, and filler. */
struct PlayedWorld
{
    PlayedWorld()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vq-bm-played-" + juce::String (::getpid()));
        // Clears what an earlier process with the same id may have left, so that writeSilence
        // meets no existing files.
        root.deleteRecursively();
        userData = root.getChildFile ("user");
        factory = root.getChildFile ("factory");
        const auto session = userData.getChildFile ("Session Samples");
        const auto small = root.getChildFile ("small");
        const auto big = root.getChildFile ("big");
        const auto library = root.getChildFile ("library");

        for (int i = 0; i < playedCount; ++i)
        {
            const auto name = "p" + juce::String (i).paddedLeft ('0', 4);
            // Gives every played file a length of its own, from 200 to 1199 frames. Its copies
            // take the same count, so name and length agree between them.
            const auto frames = 200 + i;
            played.push_back (session.getChildFile (name + ".wav"));
            writeSilence (played.back(), frames, 44100.0);

            if (i % 2 == 0)
            {
                writeSilence (factory.getChildFile ("Kit" + juce::String (i % 10)).getChildFile (name + ".aif"), frames,
                              44100.0);
                // Even files get only their factory twin. Odd ones go on to the crates, so no
                // played file has both a factory twin of its own rate and crate copies.
                continue;
            }

            // For i = 1, 5, 9 and so on, 250 files: a factory file equal in name and length that
            // differs from the played one only in its rate.
            if (i % 4 == 1)
                writeSilence (factory.getChildFile ("Other").getChildFile (name + ".aif"), frames, 48000.0);

            // Puts 20 odd files in each of 25 crates: i = 41 gives 41 / 2 = 20 and 20 / 20 = 1, so
            // S1 and B1; the last, i = 999, gives crate 24.
            const auto crate = juce::String ((i / 2) / 20);
            writeSilence (small.getChildFile ("S" + crate).getChildFile (name + ".wav"), frames, 44100.0);
            writeSilence (big.getChildFile ("B" + crate).getChildFile (name + ".aif"), frames, 44100.0);
        }

        for (int crate = 0; crate < 25; ++crate)
        {
            // Tops the crates up: 20 copies and 20 fillers make 40 in each small one, 20 and 280
            // make 300 in each big one.
            fill (small.getChildFile ("S" + juce::String (crate)), 20, "s");
            fill (big.getChildFile ("B" + juce::String (crate)), 280, "b");
        }

        // 1000 played-file twins and copies + 750 factory + 25 × 300 crates so far.
        const int sofar = 500 + 250 + 25 * 40 + 25 * 300;

        // The sum so far is 9250, which leaves 10750 fillers: 43 folders of 250, L0 to L42.
        for (int n = 0, folder = 0; n < (int)indexSize - sofar; ++folder)
        {
            const auto count = juce::jmin (250, (int)indexSize - sofar - n);
            fill (library.getChildFile ("L" + juce::String (folder)), count, "f");
            n += count;
        }

        // "Session Samples" lies outside the four indexed folders, so the played files themselves
        // are not among the 20 000 entries.
        index = std::make_unique<klom::SampleIndex> (
            root.getChildFile ("indexData"), juce::StringArray{small.getFullPathName(), big.getFullPathName(),
                                                               factory.getFullPathName(), library.getFullPathName()});

        const auto end = juce::Time::getMillisecondCounter() + 120000;

        // Runs the message loop in 10 ms slices while the index fills, for at most two minutes.
        // Running out of time is not reported here; the benchmarks that depend on the count
        // compare it with indexSize themselves.
        while (index->copyEntries().size() < indexSize && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        formats.registerBasicFormats();
    }

    ~PlayedWorld()
    {
        // The index goes first, while its data folder and the indexed files still exist; as a
        // member it would otherwise outlive the deletion below.
        index.reset();
        root.deleteRecursively();
    }

    juce::File root, userData, factory;
    std::vector<juce::File> played;
    std::unique_ptr<klom::SampleIndex> index;
    juce::AudioFormatManager formats;
};

// Built once, on the first call, and shared by all benchmarks here. Each calls it before its timed
// loop, so writing and indexing the files is never measured, even when the library runs a
// benchmark function several times.
PlayedWorld& world()
{
    static PlayedWorld instance;
    return instance;
}

/** 1000 cold resolutions per iteration; the name table is built before timing. */
void BM_resolvePlayedColdCache (benchmark::State& state)
{
    auto& w = world();
    PlayedSampleResolver resolver (*w.index, w.factory, w.userData);
    resolver.resolve (w.played.front());

    if (w.index->copyEntries().size() != indexSize)
        state.SkipWithError ("the index was not filled");

    int reads = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        // Also drops the entry left by the untimed resolve above, so that every pass starts with
        // an empty cache.
        resolver.resolveCache.clear();
        const auto before = resolver.headerReads;
        state.ResumeTiming();

        for (const auto& file : w.played)
            benchmark::DoNotOptimize (resolver.resolve (file));

        // headerReads keeps counting over the resolver's life, so the difference is the count of
        // one pass. The last pass's figure is the one reported.
        reads = resolver.headerReads - before;
    }

    state.counters["headerReads"] = reads;
    state.SetItemsProcessed (state.iterations() * playedCount);
}
BENCHMARK (BM_resolvePlayedColdCache)->Unit (benchmark::kMillisecond);

/** The yardstick: opening the same files' headers, nothing else. */
void BM_headerReadsOfTheSameFiles (benchmark::State& state)
{
    auto& w = world();
    PlayedSampleResolver resolver (*w.index, w.factory, w.userData);
    std::vector<juce::File> files;
    // Records each path the resolver opens, in order and with repeats, so a file opened twice is
    // also opened twice in the timed loop.
    resolver.onHeaderRead = [&files] (const juce::String& path) { files.emplace_back (path); };

    for (const auto& file : w.played)
        resolver.resolve (file);

    if (w.index->copyEntries().size() != indexSize || (int)files.size() != resolver.headerReads)
        state.SkipWithError ("the yardstick does not open what the resolution opens");

    for (auto _ : state)
        for (const auto& file : files)
        {
            // Creating a reader opens the file and parses its header without reading samples. The
            // reader is destroyed in the same round, so closing the file is timed too.
            const std::unique_ptr<juce::AudioFormatReader> reader (w.formats.createReaderFor (file));
            benchmark::DoNotOptimize (reader != nullptr ? reader->lengthInSamples + (juce::int64)reader->sampleRate
                                                        : (juce::int64)-1);
        }

    state.counters["headerReads"] = (double)files.size();
    // Counts played files, not opened ones, so that items per second compare directly with the
    // cold resolution.
    state.SetItemsProcessed (state.iterations() * playedCount);
}
BENCHMARK (BM_headerReadsOfTheSameFiles)->Unit (benchmark::kMillisecond);

/** A resolution already in the cache. */
void BM_resolvePlayedCached (benchmark::State& state)
{
    auto& w = world();
    PlayedSampleResolver resolver (*w.index, w.factory, w.userData);

    for (const auto& file : w.played)
        resolver.resolve (file);

    size_t i = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (resolver.resolve (w.played[i]));
        // Walks through all 1000 files and wraps from 999 to 0, so that successive lookups ask for
        // different entries.
        i = (i + 1) % w.played.size();
    }
}
BENCHMARK (BM_resolvePlayedCached);

/** What every resolution, a cached one too, first asks the file system: does
    the played file still exist as a file. The floor under a cached resolution. */
void BM_statOfAPlayedFile (benchmark::State& state)
{
    auto& w = world();
    std::vector<std::string> paths;

    // Converts the paths beforehand, leaving only the stat call and the index step in the loop.
    for (const auto& file : w.played)
        paths.push_back (file.getFullPathName().toStdString());

    size_t i = 0;
    struct stat info;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (::stat (paths[i].c_str(), &info));
        i = (i + 1) % paths.size();
    }
}
BENCHMARK (BM_statOfAPlayedFile);
} // namespace

// PlayedWorld runs the dispatch loop while it waits for the index, which JUCE allows only on the
// message thread.
int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
