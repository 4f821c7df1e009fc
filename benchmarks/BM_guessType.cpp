// Typing a whole sample library: SampleTypes::typeFor on 50,000 generated
// paths (file names and three folder levels of drum words, numbers, camel
// case and separators) with no overrides, as the dice pool does for a full
// index.
//
// Goal: all 50,000 in under 1 s on one core. Counters: perPath (ns per path,
// goal below 20,000) and typed (how many paths got a type, a sanity check).

#include "plugin/model/library/SampleTypes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
std::vector<juce::File> makePaths (int count)
{
    const char* words[] = {"Kick",    "snare",  "HiHat", "OpenHat", "clap",   "Tom",  "ride", "Crash",
                           "perc",    "Shaker", "bass",  "FX",      "chord",  "Lead", "vox",  "Loop",
                           "Piano",   "Warm",   "Dusty", "Hit",     "Analog", "BD",   "SD",   "CH",
                           "Vintage", "Tight",  "Long",  "Short",   "Room",   "Dry"};
    const char* separators[] = {" ", "_", "-", "", "."};
    constexpr int numWords = (int)std::size (words);

    juce::Random random (1234);
    std::vector<juce::File> paths;
    paths.reserve ((size_t)count);

    const auto name = [&] (int parts)
    {
        juce::String text;

        for (int i = 0; i < parts; ++i)
        {
            if (i > 0)
                text << separators[random.nextInt ((int)std::size (separators))];

            text << words[random.nextInt (numWords)];

            if (random.nextInt (3) == 0)
                text << juce::String (random.nextInt (200));
        }

        return text;
    };

    for (int i = 0; i < count; ++i)
    {
        const auto path = "/home/user/Samples/" + name (1 + random.nextInt (2)) + "/" + name (1 + random.nextInt (2)) +
                          "/" + name (1 + random.nextInt (3)) + "/" + name (1 + random.nextInt (4)) + "_" +
                          juce::String (i) + ".wav";
        paths.emplace_back (path);
    }

    return paths;
}

void BM_guessType (benchmark::State& state)
{
    const juce::File dataFolder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bm-guess-type", "", false);
    klom::SampleTypes types (dataFolder);
    const auto paths = makePaths (50000);
    int typed = 0;

    for (auto _ : state)
    {
        typed = 0;

        for (const auto& path : paths)
        {
            auto result = types.typeFor (path);
            typed += result.type.isNotEmpty() ? 1 : 0;
            benchmark::DoNotOptimize (result);
        }
    }

    state.counters["perPath"] = benchmark::Counter ((double)state.iterations() * (double)paths.size(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["typed"] = typed;
}
} // namespace

BENCHMARK (BM_guessType)->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
