// Many instances of the built plug-in in one process, loaded through JUCE's
// VST3 hosting and rendered by one real-time audio thread (512-sample blocks at
// 48 kHz), beside as many plain JUCE samplers playing the same four samples in
// the same run. Each set settles, idles and plays the lesson's four notes.
// Goals, per instance and block: all threads at most 20 times the plain
// sampler's idle cost, the audio thread at most 4 times; resident memory
// steady while idle; at most 1 % late blocks. The busiest threads of each
// phase go to stderr, to show where the time goes.
// Switches for looking at memory: VQ_MANY_MEM_MS samples resident memory and
// the allocator over time, VQ_MANY_AFTER_S idles that long after playing,
// VQ_MANY_EXIT_AFTER_PLAY ends the process right after playing (for a heap
// profiler); VQ_BACKLOG_MS makes the plug-in write its queues (see BacklogProbe).
// Opens sockets: run it through scripts/private-net, from the build folder's
// parent or with VQ_BUILD_DIR set (the factory content comes from its share).

#include "MessageThreadMain.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"
#include "tests/plugin/processor/InstanceRoomHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File buildDir()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("VQ_BUILD_DIR", {});
    return named.isNotEmpty() ? juce::File (named) : juce::File (VQ_DEFAULT_BUILD_DIR);
}

juce::File sampleFolder() { return buildDir().getChildFile ("share/VANTORQUELL/KLOM/Factory Samples/Lesson Kit"); }

double seconds (const char* name, double fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    return value.isNotEmpty() ? value.getDoubleValue() : fallback;
}

/** With VQ_MANY_MEM_MS set, writes to stderr every that many milliseconds
    what the process holds: resident memory, the allocator's bytes in use, its
    free bytes, its mapped blocks and how many arenas it runs. Tells a backlog
    (bytes in use grow) from the allocator holding freed memory (they do not). */
class MemorySampler
{
public:
    MemorySampler()
    {
        const auto ms = juce::SystemStats::getEnvironmentVariable ("VQ_MANY_MEM_MS", {}).getIntValue();

        if (ms > 0)
            sampler = std::thread ([this, ms] { run (ms); });
    }

    ~MemorySampler()
    {
        stop = true;

        if (sampler.joinable())
            sampler.join();
    }

    void setPhase (const char* name) { phase = name; }

private:
    static int countArenas()
    {
        char* text = nullptr;
        size_t size = 0;
        auto* stream = ::open_memstream (&text, &size);

        if (stream == nullptr)
            return -1;

        ::malloc_info (0, stream);
        std::fclose (stream);
        int arenas = 0;

        for (const char* at = text; (at = std::strstr (at, "<heap nr=")) != nullptr; ++at)
            ++arenas;

        std::free (text);
        return arenas;
    }

    void run (int ms)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (!stop)
        {
            const auto info = ::mallinfo2();
            constexpr double mb = 1.0 / (1024.0 * 1024.0);
            std::fprintf (stderr, "mem t=%.1f phase=%s rss=%.1f inuse=%.1f free=%.1f mmapped=%.1f arenas=%d\n",
                          (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, phase.load(),
                          vq_test::residentMegabytes(), (double)info.uordblks * mb, (double)info.fordblks * mb,
                          (double)info.hblkhd * mb, countArenas());

            for (int waited = 0; waited < ms && !stop; waited += 50)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<const char*> phase{"start"};
    std::thread sampler;
};

/** What one phase cost: CPU of the whole process and of the audio thread, per
    target and block, and the threads that took most. */
struct Phase
{
    double processCpu = 0.0;
    double audioCpu = 0.0;
    int blocks = 0;
    int late = 0;
    double rssStart = 0.0, rssEnd = 0.0;
    std::map<std::string, double> byThreadName;
    double pluginMessageCpu = 0.0; // the plug-in's own message thread

    double perBlockUs (double cpu, int targets) const
    {
        return blocks > 0 && targets > 0 ? 1.0e6 * cpu / ((double)blocks * targets) : 0.0;
    }
};

std::string mainThreadName()
{
    const auto threads = vq_test::sampleThreads();
    const auto self = threads.find ((int)::getpid());
    return self != threads.end() ? self->second.name : std::string();
}

double audioCpuOf (const std::vector<std::shared_ptr<vq_test::RenderTarget>>& targets)
{
    double sum = 0.0;

    for (const auto& t : targets)
        sum += t->audioCpuSeconds;

    return sum;
}

Phase measure (vq_test::AudioRoom& room, const std::vector<std::shared_ptr<vq_test::RenderTarget>>& targets,
               double durationS)
{
    Phase phase;
    const auto threadsBefore = vq_test::sampleThreads();
    const auto cpuBefore = vq_test::processCpuSeconds();
    const auto audioBefore = audioCpuOf (targets);
    phase.rssStart = vq_test::residentMegabytes();
    room.resetCounters();

    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int)(durationS * 1000.0));

    phase.blocks = room.blocks;
    phase.late = room.lateBlocks;
    phase.processCpu = vq_test::processCpuSeconds() - cpuBefore;
    phase.audioCpu = audioCpuOf (targets) - audioBefore;
    phase.rssEnd = vq_test::residentMegabytes();

    const auto mainName = mainThreadName();

    for (const auto& [tid, sample] : vq_test::sampleThreads())
    {
        const auto before = threadsBefore.find (tid);
        const auto cpu = sample.cpuSeconds - (before != threadsBefore.end() ? before->second.cpuSeconds : 0.0);
        phase.byThreadName[sample.name] += cpu;

        // The plug-in's framework runs a message thread of its own: named
        // "KLOM messages" once the plug-in has named it, before that after the
        // thread that loaded it (no host thread of that name runs while measuring).
        if (tid != (int)::getpid() && (sample.name == mainName || sample.name == "KLOM messages"))
            phase.pluginMessageCpu += cpu;
    }

    return phase;
}

void printBusiest (const char* label, int k, const Phase& phase)
{
    std::vector<std::pair<double, std::string>> sorted;

    for (const auto& [name, cpu] : phase.byThreadName)
        sorted.emplace_back (cpu, name);

    std::sort (sorted.rbegin(), sorted.rend());
    std::cerr << label << " K=" << k << " process " << phase.processCpu << " s, audio " << phase.audioCpu
              << " s, plug-in message thread " << phase.pluginMessageCpu << " s over " << phase.blocks
              << " blocks; busiest threads:";

    for (size_t i = 0; i < std::min<size_t> (6, sorted.size()); ++i)
        std::cerr << " [" << sorted[i].second << " " << sorted[i].first << " s]";

    std::cerr << std::endl;
}

struct Settled
{
    double afterS = 0.0;        // until five quiet seconds had passed
    double lastActivityS = 0.0; // until the last whole tree or request for one
};

/** Lets the room meet and settle: at least minimumS, then until no whole tree
    or request for one went for five seconds (longer than the three
    digests in a row after which a peer asks for a tree), at most maximumS. Idle is
    measured in a settled room. Returns the seconds it took, and when the last
    whole tree or request went. */
Settled settle (const juce::File& dataHome, double minimumS, double maximumS)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsedS = [&] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
    auto last = -1;
    auto quietSince = start;
    Settled settled;

    while (elapsedS() < maximumS)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        const auto counts = vq_test::countSyncLines (dataHome);
        const auto now = counts.wholeTrees + counts.requests;

        if (now != last)
        {
            // Each instance writes its line once a second, for the second
            // before: this is late by up to a second.
            if (now > 0)
                settled.lastActivityS = elapsedS();

            last = now;
            quietSince = juce::Time::getMillisecondCounterHiRes();
        }

        if (elapsedS() >= minimumS && juce::Time::getMillisecondCounterHiRes() - quietSince >= 5000.0)
            break;
    }

    settled.afterS = elapsedS();
    return settled;
}

struct DataRoots
{
    vq_test::TemporaryFolder temp{"klom-many"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", buildDir().getChildFile ("share").getFullPathName().toRawUTF8()};
};

void BM_manyInstances (benchmark::State& state)
{
    const int k = (int)state.range (0);
    const auto settleS = seconds ("VQ_MANY_SETTLE_S", 6.0);
    const auto settleMaxS = seconds ("VQ_MANY_SETTLE_MAX_S", 120.0);
    const auto idleS = seconds ("VQ_MANY_IDLE_S", 10.0);
    const auto playS = seconds ("VQ_MANY_PLAY_S", 10.0);
    const auto afterS = seconds ("VQ_MANY_AFTER_S", 0.0); // idle again after playing, to watch memory
    static DataRoots roots;
    MemorySampler memory;

    for (auto _ : state)
    {
        // The yardstick first, alone in the process.
        Phase plainIdle, plainPlay;

        {
            vq_test::AudioRoom room (rate, blockSize);
            std::vector<std::shared_ptr<vq_test::RenderTarget>> samplers;

            for (int i = 0; i < k; ++i)
            {
                samplers.push_back (std::make_shared<vq_test::PlainSampler> (sampleFolder(), rate));
                room.add (samplers.back());
            }

            // As long as the instances' idle: the yardstick's few milliseconds
            // a second swing as much as theirs over a short time.
            room.start();
            plainIdle = measure (room, samplers, idleS);
            room.setPlaying (true);
            plainPlay = measure (room, samplers, 3.0);
            room.stop();
        }

        juce::VST3PluginFormat format;
        const auto description = vq_test::describeBundle (format, juce::File (KLOM_VST3_BINARY));

        if (description == nullptr)
        {
            state.SkipWithError ("the built plug-in was not found");
            return;
        }

        const auto rssBeforeLoad = vq_test::residentMegabytes();
        vq_test::AudioRoom room (rate, blockSize);
        std::vector<std::shared_ptr<vq_test::RenderTarget>> instances;

        for (int i = 0; i < k; ++i)
        {
            auto instance = vq_test::loadInstance (format, *description, rate, blockSize);

            if (instance == nullptr)
            {
                state.SkipWithError ("an instance did not load");
                return;
            }

            instances.push_back (instance);
            room.add (instance);
        }

        room.start();
        memory.setPhase ("settle");
        const auto settled = settle (roots.temp / "home", settleS, settleMaxS);
        const auto syncBefore = vq_test::countSyncLines (roots.temp / "home");
        memory.setPhase ("idle");
        const auto idle = measure (room, instances, idleS);
        const auto syncIdle = vq_test::countSyncLines (roots.temp / "home");
        room.setPlaying (true);
        memory.setPhase ("play");
        const auto play = measure (room, instances, playS);
        room.setPlaying (false);
        const auto syncPlay = vq_test::countSyncLines (roots.temp / "home");

        // For a heap profiler: what the process holds at the end of playing
        // then shows as never freed.
        if (juce::SystemStats::getEnvironmentVariable ("VQ_MANY_EXIT_AFTER_PLAY", {}).isNotEmpty())
        {
            std::fflush (stderr);
            ::_exit (0);
        }

        if (afterS > 0.0)
        {
            memory.setPhase ("after");
            const auto after = measure (room, instances, afterS);
            state.counters["rss_after_growth_mb"] = after.rssEnd - after.rssStart;
        }

        memory.setPhase ("delete");

        int heard = 0;

        for (const auto& i : instances)
            heard += i->peak > 1.0e-3 ? 1 : 0;

        printBusiest ("plain idle", k, plainIdle);
        printBusiest ("idle", k, idle);
        printBusiest ("play", k, play);

        // Deleted from a thread of the host's while the message loop runs.
        const auto deleteStart = juce::Time::getMillisecondCounterHiRes();
        std::atomic<bool> deleted{false};
        double longestDeleteMs = 0.0; // of one instance, the host thread's
        std::thread host (
            [&]
            {
                for (auto& i : instances)
                    room.take (i.get());

                for (size_t i = 0; i < instances.size(); ++i)
                {
                    const auto oneStart = juce::Time::getMillisecondCounterHiRes();
                    instances[(i * 7) % instances.size()].reset();
                    longestDeleteMs = std::max (longestDeleteMs, juce::Time::getMillisecondCounterHiRes() - oneStart);
                }

                instances.clear();
                deleted = true;
            });
        vq_test::pumpUntil ([&] { return deleted.load(); }, 300000);
        host.join();
        const auto deleteMs = juce::Time::getMillisecondCounterHiRes() - deleteStart;
        room.stop();

        // The instances' log, kept for a look at what they did.
        if (const auto keep = juce::SystemStats::getEnvironmentVariable ("VQ_MANY_KEEP_LOG", {}); keep.isNotEmpty())
            for (const auto& log : (roots.temp / "home").findChildFiles (juce::File::findFiles, true, "*.log"))
                log.copyFileTo (juce::File (keep).getChildFile ("K" + juce::String (k) + "-" + log.getFileName()));

        const auto plainIdleAll = plainIdle.perBlockUs (plainIdle.processCpu, k);
        const auto plainIdleAudio = plainIdle.perBlockUs (plainIdle.audioCpu, k);
        state.counters["plain_idle_all_us"] = plainIdleAll;
        state.counters["plain_idle_audio_us"] = plainIdleAudio;
        state.counters["plain_play_all_us"] = plainPlay.perBlockUs (plainPlay.processCpu, k);
        state.counters["plain_play_audio_us"] = plainPlay.perBlockUs (plainPlay.audioCpu, k);
        state.counters["idle_all_us"] = idle.perBlockUs (idle.processCpu, k);
        state.counters["idle_audio_us"] = idle.perBlockUs (idle.audioCpu, k);
        state.counters["idle_msg_us"] = idle.perBlockUs (idle.pluginMessageCpu, k);
        state.counters["play_msg_us"] = play.perBlockUs (play.pluginMessageCpu, k);
        state.counters["play_all_us"] = play.perBlockUs (play.processCpu, k);
        state.counters["play_audio_us"] = play.perBlockUs (play.audioCpu, k);
        state.counters["idle_all_x"] = plainIdleAll > 0 ? idle.perBlockUs (idle.processCpu, k) / plainIdleAll : 0.0;
        state.counters["idle_audio_x"] = plainIdleAudio > 0 ? idle.perBlockUs (idle.audioCpu, k) / plainIdleAudio : 0.0;
        state.counters["rss_per_instance_mb"] = (idle.rssStart - rssBeforeLoad) / k;
        state.counters["rss_idle_growth_mb"] = idle.rssEnd - idle.rssStart;
        state.counters["rss_play_growth_mb"] = play.rssEnd - play.rssStart;
        state.counters["late_idle_pct"] = idle.blocks > 0 ? 100.0 * idle.late / idle.blocks : 0.0;
        state.counters["late_play_pct"] = play.blocks > 0 ? 100.0 * play.late / play.blocks : 0.0;
        state.counters["whole_trees_idle"] = syncIdle.wholeTrees - syncBefore.wholeTrees;
        state.counters["requests_idle"] = syncIdle.requests - syncBefore.requests;
        state.counters["whole_trees_play"] = syncPlay.wholeTrees - syncIdle.wholeTrees;
        state.counters["requests_play"] = syncPlay.requests - syncIdle.requests;
        state.counters["heard"] = heard;
        state.counters["settle_s"] = settled.afterS;
        state.counters["settle_last_sync_s"] = settled.lastActivityS;
        state.counters["delete_ms"] = deleteMs;
        state.counters["delete_longest_ms"] = longestDeleteMs;
    }
}
BENCHMARK (BM_manyInstances)->Arg (1)->Arg (8)->Arg (16)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
