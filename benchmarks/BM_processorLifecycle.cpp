// Start and teardown of one plug-in instance, beside a bare session processor
// started and deleted the same way, so that the difference is what the
// instance itself adds (goal: at most 50 ms to each; no teardown waits out a
// thread's time-out). Median of 20 repetitions.
// Opens sockets: run it through scripts/private-net.

#include "MessageThreadMain.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
/** The session processor alone, as the plug-in's base builds it. */
class BareSession final : public vq_touchfield::SystemicProcessor
{
public:
    ~BareSession() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"KLOM", {1, 0, 1}, true}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
};

/** Data roots of this run, with a factory sample so that the instance starts
    its index and dice pool threads as on a real machine. */
struct Roots
{
    Roots()
    {
        const auto kick = temp.folder.getChildFile ("shared/VANTORQUELL/KLOM/Factory Samples/kick.wav");
        kick.getParentDirectory().createDirectory();
        kick.replaceWithText ("x");
    }

    vq_test::TemporaryFolder temp{"klom-bench"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
};

Roots& roots()
{
    static Roots r;
    return r;
}

std::unique_ptr<juce::AudioProcessor> makeInstance()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

std::unique_ptr<BareSession> makeBare() { return std::make_unique<BareSession>(); }

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

template <typename Make>
void measureStart (benchmark::State& state, Make make)
{
    roots();

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto object = make();
        state.SetIterationTime (secondsSince (start));
        object.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

template <typename Make>
void measureTeardown (benchmark::State& state, Make make)
{
    roots();

    for (auto _ : state)
    {
        auto object = make();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        const auto start = std::chrono::steady_clock::now();
        object.reset();
        state.SetIterationTime (secondsSince (start));
    }
}

void BM_InstanceStart (benchmark::State& state) { measureStart (state, makeInstance); }
void BM_BareSessionStart (benchmark::State& state) { measureStart (state, makeBare); }
void BM_InstanceTeardown (benchmark::State& state) { measureTeardown (state, makeInstance); }
void BM_BareSessionTeardown (benchmark::State& state) { measureTeardown (state, makeBare); }

#define VQ_LIFECYCLE_BENCHMARK(name)                                                                                   \
    BENCHMARK (name)                                                                                                   \
        ->Iterations (1)                                                                                               \
        ->Repetitions (20)                                                                                             \
        ->UseManualTime()                                                                                              \
        ->Unit (benchmark::kMillisecond)                                                                               \
        ->ReportAggregatesOnly (true)

VQ_LIFECYCLE_BENCHMARK (BM_BareSessionStart);
VQ_LIFECYCLE_BENCHMARK (BM_InstanceStart);
VQ_LIFECYCLE_BENCHMARK (BM_BareSessionTeardown);
VQ_LIFECYCLE_BENCHMARK (BM_InstanceTeardown);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27720", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
