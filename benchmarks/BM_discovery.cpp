// Time from a probe process's start to the "new peer" line of a peer already on
// the network: how long a newly started plug-in or bridge takes to be met.
// Each repetition starts one probe and stops it cleanly again; the median of the
// repetitions is the figure to watch (goal: under 700 ms).
// Opens sockets: run it through scripts/private-net.

#include "tests/vq_networking/ProbeProcess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
/** The peer that is already there when each probe starts. */
struct Listener
{
    Listener()
        : process ({"--name", "LISTENER", "--log-dir", logs.folder.getFullPathName()})
    {
        if (auto line = process.readStartLine())
            start = *line;
    }

    vq_test::TemporaryFolder logs;
    vq_test::ProbeProcess process;
    vq_test::ProbeStart start;
};

Listener& listener()
{
    static Listener shared;
    return shared;
}

/** Polls the log closely: the poll interval adds straight to the measured time. */
bool waitForLine (const juce::File& folder, const juce::String& line, int timeoutMs, const juce::String& orLine = {})
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (auto text = vq_test::logText (folder); !text.contains (line) && (orLine.isEmpty() || !text.contains (orLine));
         text = vq_test::logText (folder))
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

void BM_ProbeStartToNewPeer (benchmark::State& state)
{
    auto& there = listener();

    if (there.start.uuid.isEmpty())
    {
        state.SkipWithError ("the listening probe did not start");
        return;
    }

    for (auto _ : state)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        vq_test::ProbeProcess newcomer ({"--name", "NEWCOMER"});
        const auto line = newcomer.readStartLine();

        if (!line.has_value() || !waitForLine (there.logs.folder, "new peer NEWCOMER-v0.0.0@" + line->uuid, 30000))
        {
            state.SkipWithError ("the listening probe never met the new one");
            return;
        }

        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);

        // The next newcomer should meet a listener that has forgotten this one: by its
        // goodbye, or, when the goodbye did not get through, by its silence.
        newcomer.stop();
        waitForLine (there.logs.folder, "peer disconnected NEWCOMER@" + line->uuid, 30000,
                     line->uuid + " not seen for long, erasing from peers");
    }
}

BENCHMARK (BM_ProbeStartToNewPeer)
    ->Iterations (1)
    ->Repetitions (20)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->ReportAggregatesOnly (true);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27700", 0);
    ::setenv ("VQ_BUILD_DIR", VQ_DEFAULT_BUILD_DIR, 0);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
