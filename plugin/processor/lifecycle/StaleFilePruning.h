#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace klom
{
/** In every direct subfolder of the folder (never through a link): deletes the
    regular files last modified before the limit (a time that cannot be read
    counts as the oldest), then the subfolder itself once nothing visible is
    left in it. Files lying directly in the folder, links and whatever they
    point to are left alone; failures are skipped. Stops early when asked. */
void pruneStaleFilesIn (const juce::File& folder, juce::Time limit, const std::function<bool()>& shouldStop = {});

/** The pruning of "Session Samples" and "Dice Picks" in the user data folder,
    30 days back from now. */
void pruneStaleSessionFiles (const std::function<bool()>& shouldStop = {});

/** Runs the pruning once per process on a background thread. The thread
    belongs to an object of the module, which stops and joins it when the
    module is unloaded, so it never outlives the code it runs. */
class StaleFilePruning
{
public:
    /** Starts the job on the first call of the process; later calls do nothing. */
    static void launchOnce();

    /** How many jobs this process started (0 or 1). */
    static int launches();

    /** Waits until the job has ended; true when it has (or never started). */
    static bool waitUntilDone (int timeoutMs);

    StaleFilePruning() = delete;
};
} // namespace klom
