#pragma once

#include "plugin/engine/sound/DecodedSample.h"

#include <map>
#include <memory>
#include <mutex>

/** The process-wide table of decoded sample files, shared by every engine of
    every plug-in instance in the host. It never keeps a sample alive: entries
    are weak, a sample lives as long as some sound holds it. The mutex guards
    look-ups and insertions only, never a decode. */
class DecodedSampleCache
{
public:
    static DecodedSampleCache& instance();

    /** Full path, "|", modification time in ms, "|", size in bytes (0 and 0 when
        the file's status cannot be read): a file changed on disk gets a new key. */
    static juce::String keyFor (const juce::File& file);

    /** The live sample stored under the key; a dead entry is removed. */
    std::shared_ptr<const DecodedSample> find (const juce::String& key);

    /** Sweeps dead entries, then stores the sample under the key. */
    void store (const juce::String& key, const std::shared_ptr<const DecodedSample>& sample);

private:
    DecodedSampleCache() = default;

    struct CodePointOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
    };

    std::mutex mutex;
    std::map<juce::String, std::weak_ptr<const DecodedSample>, CodePointOrder> entries;
};
