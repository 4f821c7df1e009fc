// One idle instance of the built plug-in, loaded through JUCE's VST3 hosting
// with fresh user data and the factory content, rendered block after block
// (512 samples at 48 kHz) as fast as one thread can, beside a plain JUCE
// sampler with the same four samples in the same run. The audio thread's time
// per block without the pacing and the other threads of BM_manyInstances: a
// quick and steady figure to profile (perf record -e cpu-clock) while the
// paced benchmark stays the one that counts.
// Opens sockets: run it through scripts/private-net.

#include "MessageThreadMain.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"
#include "tests/plugin/processor/InstanceRoomHost.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double idleBlockRate = 48000.0;
constexpr int idleBlockSize = 512;

juce::File idleBlockBuildDir()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("VQ_BUILD_DIR", {});
    return named.isNotEmpty() ? juce::File (named) : juce::File (VQ_DEFAULT_BUILD_DIR);
}

struct IdleBlockRoots
{
    vq_test::TemporaryFolder temp{"klom-idle-block"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS",
                                      idleBlockBuildDir().getChildFile ("share").getFullPathName().toRawUTF8()};
};

/** Seconds of this thread's CPU for `blocks` renders of the target. */
double renderIdleBlocks (vq_test::RenderTarget& target, int blocks)
{
    double seconds = 0.0;
    std::atomic<bool> done{false};

    // On a thread of its own, as a host's audio thread, while the message
    // thread goes on with the instance's timers.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (juce::jmax (2, target.channels()), idleBlockSize);
            juce::MidiBuffer midi;
            const auto start = vq_test::threadCpuSeconds();

            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                midi.clear();
                target.render (buffer, midi);
            }

            seconds = vq_test::threadCpuSeconds() - start;
            done = true;
        });

    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    audio.join();

    return seconds;
}

void BM_idleInstanceBlock (benchmark::State& state)
{
    static IdleBlockRoots roots;
    const int blocks = 20000;

    juce::VST3PluginFormat format;
    const auto description = vq_test::describeBundle (format, juce::File (KLOM_VST3_BINARY));

    if (description == nullptr)
    {
        state.SkipWithError ("the built plug-in was not found");
        return;
    }

    auto instance = vq_test::loadInstance (format, *description, idleBlockRate, idleBlockSize);

    if (instance == nullptr)
    {
        state.SkipWithError ("the instance did not load");
        return;
    }

    vq_test::PlainSampler plain (idleBlockBuildDir().getChildFile ("share/VANTORQUELL/KLOM/Factory Samples/Lesson Kit"),
                                 idleBlockRate);

    // Fresh user data: the instance loads its first kit on the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (6000);

    double instanceSeconds = 0.0, plainSeconds = 0.0;

    for (auto _ : state)
    {
        instanceSeconds += renderIdleBlocks (*instance, blocks);
        plainSeconds += renderIdleBlocks (plain, blocks);
    }

    const auto rounds = (double)state.iterations() * blocks;
    state.counters["instance_us"] = 1.0e6 * instanceSeconds / rounds;
    state.counters["plain_us"] = 1.0e6 * plainSeconds / rounds;
    state.counters["x"] = plainSeconds > 0.0 ? instanceSeconds / plainSeconds : 0.0;
    // The host scans a flag for every parameter each block.
    state.counters["parameters"] = (double)instance->instance->getParameters().size();
}
BENCHMARK (BM_idleInstanceBlock)->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
