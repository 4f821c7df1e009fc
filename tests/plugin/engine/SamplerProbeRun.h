#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace vq_test
{
/** What a run of the sampler probe program printed and how it ended. */
struct SamplerProbeRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs this build's vq_sampler_probe with the arguments and waits for it. */
inline SamplerProbeRun runSamplerProbe (const juce::StringArray& arguments)
{
    const auto* buildDir = std::getenv ("VQ_BUILD_DIR");

    if (buildDir == nullptr)
        return {};

    juce::StringArray command{juce::String (buildDir) + "/tools/vq_sampler_probe"};
    command.addArray (arguments);

    juce::ChildProcess probe;

    if (!probe.start (command))
        return {};

    SamplerProbeRun run;
    run.output = probe.readAllProcessOutput();
    // Generous: a busy machine may be slow, a finished probe returns at once.
    probe.waitForProcessToFinish (60000);
    run.exitCode = (int)probe.getExitCode();
    return run;
}
} // namespace vq_test
