#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace vq_bench
{
/** Runs the benchmarks on this thread as the message thread, as the plug-in
    and the bridge run their peers and sessions. */
inline int runOnTheMessageThread (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace vq_bench
