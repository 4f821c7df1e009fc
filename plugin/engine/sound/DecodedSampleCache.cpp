/*
 * Lets sounds that name the same unchanged file share one decoded copy, through a mutex-guarded
 * map from file state to weak pointers. A caller makes a key, looks it up, and stores its own
 * decode after a miss.
 */
#include "plugin/engine/sound/DecodedSampleCache.h"

DecodedSampleCache& DecodedSampleCache::instance()
{
    static DecodedSampleCache cache;
    return cache;
}

juce::String DecodedSampleCache::keyFor (const juce::File& file)
{
    juce::int64 modified = 0, size = 0;

    if (file.exists())
    {
        modified = file.getLastModificationTime().toMilliseconds();
        size = file.getSize();
    }

    return file.getFullPathName() + "|" + juce::String (modified) + "|" + juce::String (size);
}

std::shared_ptr<const DecodedSample> DecodedSampleCache::find (const juce::String& key)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto entry = entries.find (key);

    if (entry == entries.end())
        return {};

    // Locking the weak pointer tests and takes ownership in one step, so the sample cannot die in
    // between.
    if (auto sample = entry->second.lock())
        return sample;

    entries.erase (entry);
    return {};
}

void DecodedSampleCache::store (const juce::String& key, const std::shared_ptr<const DecodedSample>& sample)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // find removes just the key it was asked for, so keys of changed files are swept here.
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.expired() ? entries.erase (it) : std::next (it);

    entries[key] = sample;
}
