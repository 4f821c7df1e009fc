#pragma once

// The names the system shows for this process's threads (what a profiler or
// `top -H` lists), read from /proc/self/task/*/comm: at most 15 bytes each.

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <functional>
#include <map>

namespace vq_test
{

/** Thread id to its name, for every thread of the process right now. */
inline std::map<int, juce::String> namesOfThreads()
{
    std::map<int, juce::String> names;

    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names[entry.getFileName().getIntValue()] = entry.getChildFile ("comm").loadFileAsString().trim();

    return names;
}

inline int countThreadsNamed (const juce::String& name)
{
    int count = 0;

    for (const auto& [id, threadName] : namesOfThreads())
        count += threadName == name ? 1 : 0;

    return count;
}

/** The name of the process's first thread: what a thread started without a
    name of its own inherits from the host. */
inline juce::String nameOfMainThread()
{
    return juce::File ("/proc/self/task/" + juce::String ((int)::getpid()) + "/comm").loadFileAsString().trim();
}

} // namespace vq_test
