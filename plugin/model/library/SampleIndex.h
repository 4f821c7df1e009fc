#pragma once

#include "platform/JoinableThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace klom
{
/** The list of every sample file the plug-in can offer, cached in
    "sampleIndex.txt" so that a start can use it at once, together with the
    folders it covers: the library roots and the user's own folders from
    "sampleFolders.txt".

    Threads: construction, the folder lists and onUpdated belong to the message
    thread; the scan thread and other readers (the dice pool) copy the entries
    under indexMutex and read the generation without a lock. */
class SampleIndex : public platform::JoinableThread, private juce::AsyncUpdater
{
public:
    struct Entry
    {
        juce::File file;
        juce::String name;
    };

    /** Audio file kinds the index takes, compared without regard to case. */
    static constexpr const char* supportedExtensions = "wav;aif;aiff;flac;ogg;mp3;m4a";

    /** Reads both files and starts a scan only when the cache cannot be trusted:
        it is empty, names a file that is gone, or misses a library root that
        holds audio files. Roots that are the same text are kept once. */
    SampleIndex (const juce::File& dataFolder, const juce::StringArray& libraryRoots);
    ~SampleIndex() override;

    /** existingRoots becomes the library roots that are folders now. */
    void refreshRoots();

    /** What a scan covers: existingRoots, then userFolders. */
    juce::StringArray scanRoots() const;

    /** Stops a running scan (waiting for it, never killing it), refreshes the
        roots and scans them again; with no roots at all publishes an empty
        index at once. Message thread. */
    void rescan();

    /** Adds an existing folder that is neither a root nor a user folder yet,
        saves "sampleFolders.txt" and rescans; false when nothing changed. */
    bool addFolder (const juce::File& folder);

    /** The user's folders changed by the caller (relink, remove); saves
        "sampleFolders.txt". A rescan is the caller's next step. */
    void setUserFolders (const juce::StringArray& folders);

    /** Writes the entries' paths to "sampleIndex.txt", copied under the lock
        and written outside it. */
    void writeIndexFile() const;

    /** The most entries a scan keeps. */
    static constexpr size_t maxEntries = 50000;

    std::vector<Entry> copyEntries() const;
    juce::uint64 getGeneration() const noexcept { return generation.load(); }

    const juce::File& getDataFolder() const noexcept { return dataFolder; }
    const juce::StringArray& getLibraryRoots() const noexcept { return libraryRoots; }
    const juce::StringArray& getExistingRoots() const noexcept { return existingRoots; }
    const juce::StringArray& getUserFolders() const noexcept { return userFolders; }

    /** How many times a scan was started; tells whether the start step trusted
        the cache. */
    int getScansStarted() const noexcept { return scansStarted.load(); }

    /** Runs on the message thread after a scan was published. */
    std::function<void()> onUpdated;

    static bool isSupportedFile (const juce::File& file);

    static constexpr int stopTimeoutMs = 2000;

private:
    void run() override;
    void handleAsyncUpdate() override;

    void startScan();
    bool cacheMissesARoot() const;
    /** The entries in name order, ignoring case. */
    static std::vector<Entry> sortedByName (std::vector<Entry> found);
    void publish (std::vector<Entry> result);

    juce::File dataFolder;
    juce::StringArray libraryRoots;
    juce::StringArray existingRoots;
    juce::StringArray userFolders;

    mutable std::mutex indexMutex;
    std::vector<Entry> entries;
    std::atomic<juce::uint64> generation{1};
    std::atomic<int> scansStarted{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleIndex)
};
} // namespace klom
