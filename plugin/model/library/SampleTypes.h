#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace klom
{
/** CR, LF and TAB become spaces, then white space is trimmed from both ends, so
    a type text always keeps the tab-separated line structure of its file. */
juce::String sanitizeTsvField (const juce::String& text);

/** The type word of each sample file: the user's own choice from
    "sampleTypes.txt" where there is one.

    Threads: typeFor may run on any thread (the message thread and the dice pool
    thread); it holds typesMutex only for the look-up. generation is read
    without a lock. */
class SampleTypes
{
public:
    enum class Mode
    {
        user = 0,
        removed = 1,
        automatic = 2
    };

    struct Override
    {
        Mode mode = Mode::automatic;
        juce::String type;
    };

    enum Origin
    {
        none = 0,
        guessed = 1,
        setByUser = 3,
        removedByUser = 4
    };

    struct Result
    {
        juce::String type;
        int origin = none;
    };

    /** Reads "sampleTypes.txt" of the data folder when it is a file. */
    explicit SampleTypes (const juce::File& dataFolder);

    /** The user's type for the file, or nothing. Entries in automatic mode are
        kept for the file but never answer here. */
    Result typeFor (const juce::File& file) const;

    juce::uint64 getGeneration() const noexcept { return generation.load(); }

    /** A copy of the overrides, keyed by full path. */
    std::map<juce::String, Override> copyOverrides() const;

    const juce::File& getDataFolder() const noexcept { return dataFolder; }

    /** Run by the sample browser after it changed an override. */
    std::function<void()> onChanged;

    static constexpr const char* fileName = "sampleTypes.txt";

private:
    void readFile();

    juce::File dataFolder;
    mutable std::mutex typesMutex;
    std::map<juce::String, Override> overrides;
    std::atomic<juce::uint64> generation{1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleTypes)
};
} // namespace klom
