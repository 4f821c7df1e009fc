#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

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

    /** The user's type for the file, else the type guessed from its name and
        the names of up to four folders above it. Entries in automatic mode are
        kept for the file but never answer here. */
    Result typeFor (const juce::File& file) const;

    /** Creates or replaces the file's entry (the type cleaned with
        sanitizeTsvField) and moves the generation on. The file is not written. */
    void setOverride (const juce::File& file, Mode mode, const juce::String& type);

    /** Removes the file's entry when there is one; the generation moves on in
        either case. The file is not written. */
    void clearOverride (const juce::File& file);

    /** Rewrites "sampleTypes.txt" from the overrides, through a hidden file
        beside it. Entries whose path holds CR, LF or TAB cannot be written as
        a line of their own and are left out of the file. Failures are ignored. */
    void writeOverrides();

    /** Types are answered at once; nothing is queued. */
    void request (const juce::File&) {}

    /** Empties the queue of files waiting for a reading of their type. */
    void clearPending();

    /** Queues the file for a reading of its type while no source gives it one
        yet (no choice of the user, nothing in its names). A path is queued
        once; past `maxPending` the oldest waiting path is dropped. No reader
        runs in this build, so the queue only records what is waiting. */
    void requestType (const juce::String& path);

    /** The queueing half of `requestType`, for a caller that already has
        `typeFor`'s answer of no type in the current generation. */
    void queueTypeReading (const juce::String& path);

    /** The paths waiting, oldest first. */
    juce::StringArray pendingTypeRequests() const;

    static constexpr int maxPending = 4000;

    /** The type word that the names suggest, or empty text: the file name
        (without extension), the folder holding the file, then further folder
        names going outward. Letters and case follow the "C" locale whatever
        the process has set. */
    static juce::String guessTypeFromName (const juce::String& fileName, const juce::String& folderName,
                                           const juce::StringArray& furtherFolderNames);

    /** The words of a name as the guess sees them: runs of ASCII letters, split
        at case changes (camel case), lower-cased; anything else separates. */
    static juce::StringArray wordsOf (const juce::String& text);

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
    std::deque<juce::String> pending;
    /** The paths in `pending`, to refuse a second request of one. */
    std::unordered_set<juce::String> pendingPaths;
    std::atomic<juce::uint64> generation{1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleTypes)
};
} // namespace klom
