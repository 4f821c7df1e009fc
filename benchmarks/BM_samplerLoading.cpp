// A 16-sound kit of one instrument edited through the session map, as the
// editor edits it: the session-state listener hands each change to the
// sampler loader. In one run: a live parameter (`gainAttack`) changed in
// place, a `samplePath` changed with every sample already decoded (warm
// reload), and the whole instrument added anew with none decoded (cold load).
// The session's own rebuild is held back by an open session edit scope while
// an edit is timed, so the figures are the loader's.
//
// Each round: 16 in-place edits (every sound once, as a turned knob gives
// them), 4 warm reloads and one cold load. Counters, medians of single edits:
// inPlaceMs (goal under 0.2; inPlaceMeanMs beside it), warmReloadMs,
// coldLoadMs, ratio (in place over the warm reload, goal under 0.05) and
// failedTryLocks (a render thread's try-locks of the engines' lock that failed
// while the edits and warm reloads ran, goal 0; coldFailedTryLocks for the
// cold loads, whose new engine is registered under the lock). The benchmark's
// time is the in-place edit's mean.
// Opens sockets: run it through scripts/private-net.

#include "MessageThreadMain.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/processor/PluginProcessor.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"
#include "tests/plugin/processor/MapBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
namespace S = klom::SoundIDs;
using Clock = std::chrono::steady_clock;

constexpr int soundCount = 16;
constexpr int frames = 48000; // one second each

struct Roots
{
    vq_test::TemporaryFolder temp{"klom-bench-loading"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};

    juce::File sample (const juce::String& set, int i) const
    {
        return temp.folder.getChildFile ("samples").getChildFile (set + juce::String (i) + ".wav");
    }

    Roots()
    {
        for (const auto* set : {"a", "b", "c"})
            for (int i = 0; i < soundCount; ++i)
                klom_test::writeToneWav (sample (set, i), 0.3f, 110.0 * (i + 1), frames);
    }
};

/** Try-locks the engines' lock as the audio callback does, about every 100 µs,
    and counts the failures of each phase apart. */
struct RenderTryLocks
{
    enum Phase
    {
        idle,
        edits,
        coldLoads
    };

    explicit RenderTryLocks (std::recursive_mutex& lockToTry)
        : lock (lockToTry)
        , thread (
              [this]
              {
                  while (!stop.load())
                  {
                      {
                          const auto current = phase.load();
                          const std::unique_lock held (lock, std::try_to_lock);
                          ++attempts[current];

                          if (!held.owns_lock())
                              ++failures[current];
                      }

                      std::this_thread::sleep_for (std::chrono::microseconds (100));
                  }
              })
    {
    }

    ~RenderTryLocks()
    {
        stop = true;
        thread.join();
    }

    std::recursive_mutex& lock;
    std::atomic<bool> stop{false};
    std::atomic<int> phase{idle};
    std::array<std::atomic<long>, 3> attempts{}, failures{};
    std::thread thread;
};

klom_test::GroupBuilder instrument (const Roots& roots, const char* set)
{
    klom_test::GroupBuilder builder ("inst_1");

    for (int i = 0; i < soundCount; ++i)
        builder.sound (roots.sample (set, i), 36 + i).pad (i + 1, 0, {36 + i});

    return builder;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double mean (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : std::accumulate (values.begin(), values.end(), 0.0) / (double)values.size();
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void BM_SamplerLoading16Sounds (benchmark::State& state)
{
    static Roots roots;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<PluginProcessor> processor (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    processor->prepareToPlay (48000.0, 512);

    auto plugin = klom_test::ownPlugin (*processor);
    auto group = instrument (roots, "a").build();
    plugin.appendChild (group, nullptr);
    processor->handleUpdateNowIfNeeded();

    // Keep the "a" and "b" samples decoded for the whole run: their reloads are warm.
    KlomSamplerEngine holderA (*processor), holderB (*processor);
    holderA.loadKit (klom_test::kitIn (instrument (roots, "a").build()), {});
    holderB.loadKit (klom_test::kitIn (instrument (roots, "b").build()), {});

    std::vector<double> inPlace, warm, cold;
    long rounds = 0;
    bool coldWasCold = true;

    RenderTryLocks render (processor->enginesLock);

    for (auto _ : state)
    {
        auto kit = klom_test::kitIn (group);
        render.phase = RenderTryLocks::edits;
        double roundInPlace = 0.0;

        // A burst of live edits, as a knob being turned gives them: every sound once.
        for (int i = 0; i < soundCount; ++i)
        {
            const vq_touchfield::SystemicProcessor::ScopedSessionEdit scope (*processor);
            const auto start = Clock::now();
            kit.getChild (i).setProperty (S::gainAttack, rounds % 2 == 0 ? 2.0 : 1.0, nullptr);
            inPlace.push_back (millisecondsSince (start));
            roundInPlace += inPlace.back();
        }

        state.SetIterationTime (roundInPlace / soundCount / 1000.0);

        for (int r = 0; r < 4; ++r)
        {
            const int i = (int)((rounds * 4 + r) % soundCount);
            auto sound = kit.getChild (i);
            const auto next = juce::File (sound[S::samplePath].toString()).getFileName().startsWith ("a") ? "b" : "a";
            const vq_touchfield::SystemicProcessor::ScopedSessionEdit scope (*processor);
            const auto start = Clock::now();
            sound.setProperty (S::samplePath, roots.sample (next, i).getFullPathName(), nullptr);
            warm.push_back (millisecondsSince (start));
        }

        render.phase = RenderTryLocks::idle;

        {
            // The whole instrument leaves and comes back on samples no one holds.
            processor->removeSoundSource (group);
            group = instrument (roots, "c").build();

            for (int s = 0; s < soundCount; ++s)
                roots.sample ("c", s).setLastModificationTime (juce::Time::getCurrentTime() +
                                                               juce::RelativeTime::seconds ((double)rounds));

            const vq_touchfield::SystemicProcessor::ScopedSessionEdit scope (*processor);
            render.phase = RenderTryLocks::coldLoads;
            const auto start = Clock::now();
            plugin.appendChild (group, nullptr);
            processor->handleUpdateNowIfNeeded();
            cold.push_back (millisecondsSince (start));
            render.phase = RenderTryLocks::idle;

            coldWasCold = coldWasCold && processor->engines.count ("inst_1") == 1 &&
                          processor->engines.at ("inst_1")->getNumSounds() == soundCount;
        }

        ++rounds;

        // Back to the warm set for the next round.
        processor->removeSoundSource (group);
        group = instrument (roots, "a").build();
        plugin.appendChild (group, nullptr);
        processor->handleUpdateNowIfNeeded();
    }

    const auto inPlaceMedian = median (inPlace);
    const auto warmMedian = median (warm);
    state.counters["inPlaceMs"] = inPlaceMedian;
    state.counters["inPlaceMeanMs"] = mean (inPlace);
    state.counters["warmReloadMs"] = warmMedian;
    state.counters["coldLoadMs"] = median (cold);
    state.counters["ratio"] = inPlaceMedian / warmMedian;
    state.counters["failedTryLocks"] = (double)render.failures[RenderTryLocks::edits].load();
    state.counters["tryLocks"] = (double)render.attempts[RenderTryLocks::edits].load();
    state.counters["coldFailedTryLocks"] = (double)render.failures[RenderTryLocks::coldLoads].load();
    state.counters["coldTryLocks"] = (double)render.attempts[RenderTryLocks::coldLoads].load();
    state.counters["loaded"] = coldWasCold ? 1.0 : 0.0;
}

BENCHMARK (BM_SamplerLoading16Sounds)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (32);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27723", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
