/*
 * Keeps a list of the audio files found under a set of folders and rebuilds it on a background
 * thread. Construction loads the cached paths and scans only if they look incomplete. run()
 * collects files into a local list, publish() swaps that in under indexMutex, raises the
 * generation and writes the cache, and handleAsyncUpdate() then calls onUpdated. The message
 * thread changes the folder lists under the lock because run() copies them at its start. After
 * setUserFolders() the entries still reflect the old folders until rescan() is called.
 */
#include "plugin/model/library/SampleIndex.h"

#include "plugin/model/library/TextLines.h"
#include "plugin/model/library/ThreadStopping.h"

#include <algorithm>
#include <unordered_set>

namespace klom
{
namespace
{
    const char* const foldersFileName = "sampleFolders.txt";
    const char* const indexFileName = "sampleIndex.txt";

    // The added slash keeps siblings apart: "/a/Kit2/x.wav" does not lie inside "/a/Kit".
    bool liesInside (const juce::String& path, const juce::String& folder)
    {
        const auto folderWithSeparator = folder.endsWithChar ('/') ? folder : folder + "/";
        return path.startsWithIgnoreCase (folderWithSeparator);
    }
} // namespace

SampleIndex::SampleIndex (const juce::File& dataFolderToUse, const juce::StringArray& roots)
    : platform::JoinableThread ("klom sample index")
    , dataFolder (dataFolderToUse)
{
    for (const auto& root : roots)
        libraryRoots.addIfNotAlreadyThere (root);

    userFolders = readLines (dataFolder.getChildFile (foldersFileName));

    // Walks backwards so that a removal does not shift the items still to be visited.
    for (int i = userFolders.size(); --i >= 0;)
        if (libraryRoots.contains (userFolders[i]))
            userFolders.remove (i);

    // Has to come before scanRoots() below, which reads the existingRoots set here.
    refreshRoots();

    bool stale = false;

    // Files that still exist are kept even when others are gone, so there is a list to offer while
    // the scan runs.
    for (const auto& line : readLines (dataFolder.getChildFile (indexFileName)))
    {
        // Relative or otherwise odd lines name nothing we can check; they count as gone.
        if (!juce::File::isAbsolutePath (line))
        {
            stale = true;
            continue;
        }

        const juce::File file (line);

        if (file.existsAsFile())
            entries.push_back ({file, file.getFileNameWithoutExtension()});
        else
            stale = true;
    }

    // With no folder to scan, the entries loaded from the cache stay as they are.
    if (scanRoots().isEmpty())
        return;

    // The root check stands last because it may walk whole folders; the two cheap tests can spare
    // it.
    if (entries.empty() || stale || cacheMissesARoot())
        startScan();
}

SampleIndex::~SampleIndex()
{
    // The stop comes first because a scan still running could queue another update after the
    // cancel.
    stopThreadWithoutForce (*this, stopTimeoutMs);
    cancelPendingUpdate();
}

void SampleIndex::refreshRoots()
{
    const std::lock_guard lock (indexMutex);
    existingRoots.clear();

    // A root that is no folder at the moment stays in libraryRoots, so a later rescan() can pick
    // it up again.
    for (const auto& root : libraryRoots)
        if (root.isNotEmpty() && juce::File::isAbsolutePath (root) && juce::File (root).isDirectory())
            existingRoots.add (root);
}

// Takes no lock itself: run() calls this while holding indexMutex, and a std::mutex must not be
// locked twice by one thread.
juce::StringArray SampleIndex::scanRoots() const
{
    auto roots = existingRoots;
    roots.addArray (userFolders);
    return roots;
}

std::vector<SampleIndex::Entry> SampleIndex::copyEntries() const
{
    const std::lock_guard lock (indexMutex);
    return entries;
}

bool SampleIndex::isSupportedFile (const juce::File& file) { return file.hasFileExtension (supportedExtensions); }

// One cached entry under a root is enough for it to count as covered, and a root without audio
// files is not missed. The user's own folders are not looked at here.
bool SampleIndex::cacheMissesARoot() const
{
    for (const auto& root : libraryRoots)
    {
        if (root.isEmpty() || !juce::File::isAbsolutePath (root) || !juce::File (root).isDirectory())
            continue;

        bool holdsAudio = false;

        for (const auto& item : juce::RangedDirectoryIterator (juce::File (root), true, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::noCycles))
        {
            const auto& file = item.getFile();

            if (file.existsAsFile() && isSupportedFile (file))
            {
                // The first audio file settles the question, so only a root without any is walked
                // to its end.
                holdsAudio = true;
                break;
            }
        }

        if (!holdsAudio)
            continue;

        const bool listed =
            std::any_of (entries.begin(), entries.end(),
                         [&root] (const Entry& entry) { return liesInside (entry.file.getFullPathName(), root); });

        if (!listed)
            return true;
    }

    return false;
}

void SampleIndex::startScan()
{
    ++scansStarted;
    startThread (juce::Thread::Priority::low);
}

void SampleIndex::rescan()
{
    // The old scan is stopped before the roots change, so that it does not publish a list made
    // from the previous folders.
    stopThreadWithoutForce (*this, stopTimeoutMs);
    refreshRoots();

    if (!scanRoots().isEmpty())
    {
        startScan();
        return;
    }

    {
        // The lock ends with this block because writeIndexFile() takes the same mutex again.
        const std::lock_guard lock (indexMutex);
        entries.clear();
        ++generation;
    }

    writeIndexFile();

    if (onUpdated)
        onUpdated();
}

bool SampleIndex::addFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    // Only the same path is refused. A folder inside a listed one is accepted, and run() then
    // skips the files it has already seen.
    if (path.isEmpty() || !folder.isDirectory() || existingRoots.contains (path) || userFolders.contains (path))
        return false;

    {
        // Held just for the change, since rescan() locks the mutex again through refreshRoots().
        const std::lock_guard lock (indexMutex);
        userFolders.add (path);
    }

    writeLines (dataFolder.getChildFile (foldersFileName), userFolders);
    rescan();
    return true;
}

void SampleIndex::setUserFolders (const juce::StringArray& folders)
{
    {
        const std::lock_guard lock (indexMutex);
        userFolders = folders;
    }

    writeLines (dataFolder.getChildFile (foldersFileName), folders);
}

void SampleIndex::writeIndexFile() const
{
    juce::StringArray lines;

    {
        const std::lock_guard lock (indexMutex);
        lines.ensureStorageAllocated ((int)entries.size());

        for (const auto& entry : entries)
            lines.add (entry.file.getFullPathName());
    }

    writeLines (dataFolder.getChildFile (indexFileName), lines);
}

void SampleIndex::publish (std::vector<Entry> result)
{
    {
        const std::lock_guard lock (indexMutex);
        entries = std::move (result);
        // Raised after the list is replaced and under the same lock, so a reader that sees the new
        // number and then copies the entries gets this list or a later one.
        ++generation;
    }

    writeIndexFile();
    // Called on the scan thread; the update hands over to the message thread, where onUpdated
    // runs. The cache file has been written by then.
    triggerAsyncUpdate();
}

std::vector<SampleIndex::Entry> SampleIndex::sortedByName (std::vector<Entry> found)
{
    // Each name is upper-cased once rather than twice in every comparison;
    // names equal ignoring case keep the order in which the walk found them.
    std::vector<std::pair<juce::String, size_t>> keys;
    keys.reserve (found.size());

    for (size_t i = 0; i < found.size(); ++i)
        keys.emplace_back (found[i].name.toUpperCase(), i);

    std::sort (keys.begin(), keys.end(),
               [] (const auto& a, const auto& b)
               {
                   const auto order = a.first.compare (b.first);
                   // std::sort does not keep equal items in order, so the index decides. "Kick"
                   // found at 2 and "kick" found at 5 share the key "KICK", and 2 goes first.
                   return order != 0 ? order < 0 : a.second < b.second;
               });

    std::vector<Entry> sorted;
    sorted.reserve (found.size());

    // Each index occurs once in keys, so no entry is moved from twice.
    for (const auto& key : keys)
        sorted.push_back (std::move (found[key.second]));

    return sorted;
}

void SampleIndex::run()
{
    juce::StringArray roots;

    {
        const std::lock_guard lock (indexMutex);
        // A copy, so the long walk below runs without the lock and the message thread can change
        // its lists meanwhile.
        roots = scanRoots();
    }

    std::vector<Entry> result;
    // Full paths already taken, so that overlapping roots do not list a file twice.
    std::unordered_set<juce::String> seen;
    int pause = 0;

    for (const auto& root : roots)
    {
        if (root.isEmpty() || !juce::File::isAbsolutePath (root) || !juce::File (root).isDirectory())
            continue;

        // Links are followed, but a link back into a folder already being
        // walked is not: a loop would otherwise never end.
        for (const auto& item : juce::RangedDirectoryIterator (juce::File (root), true, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::noCycles))
        {
            if (threadShouldExit())
                return;

            const auto& file = item.getFile();

            if (file.existsAsFile() && isSupportedFile (file) && seen.insert (file.getFullPathName()).second)
                result.push_back ({file, file.getFileNameWithoutExtension()});

            // Rests at every 256th file, audio or not: 255 files raise the counter from 0 to 255,
            // and the next one resets it and waits 4 ms. The count carries on from one root to the
            // next.
            if (pause > 254)
            {
                pause = 0;

                wait (4);

                // Asked again because a stop may have been requested during the wait.
                if (threadShouldExit())
                    return;
            }
            else
            {
                ++pause;
            }

            // Leaves this root only; the same test after the loop leaves the rest. The entries
            // gathered so far are still sorted and published.
            if (result.size() >= maxEntries)
                break;
        }

        if (result.size() >= maxEntries)
            break;
    }

    // A stopped scan publishes nothing, so the entries, the cache file and the generation stay as
    // they were.
    if (threadShouldExit())
        return;

    publish (sortedByName (std::move (result)));
}

void SampleIndex::handleAsyncUpdate()
{
    if (onUpdated)
        onUpdated();
}
} // namespace klom
