#include "plugin/model/library/SampleIndex.h"

#include "plugin/model/library/TextLines.h"
#include "plugin/model/library/ThreadStopping.h"

namespace klom
{
namespace
{
    const char* const foldersFileName = "sampleFolders.txt";
    const char* const indexFileName = "sampleIndex.txt";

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

    for (int i = userFolders.size(); --i >= 0;)
        if (libraryRoots.contains (userFolders[i]))
            userFolders.remove (i);

    refreshRoots();

    bool stale = false;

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

    if (scanRoots().isEmpty())
        return;

    if (entries.empty() || stale || cacheMissesARoot())
        startScan();
}

SampleIndex::~SampleIndex()
{
    stopThreadWithoutForce (*this, stopTimeoutMs);
    cancelPendingUpdate();
}

void SampleIndex::refreshRoots()
{
    const std::lock_guard lock (indexMutex);
    existingRoots.clear();

    for (const auto& root : libraryRoots)
        if (root.isNotEmpty() && juce::File::isAbsolutePath (root) && juce::File (root).isDirectory())
            existingRoots.add (root);
}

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

bool SampleIndex::cacheMissesARoot() const
{
    for (const auto& root : libraryRoots)
    {
        if (root.isEmpty() || !juce::File::isAbsolutePath (root) || !juce::File (root).isDirectory())
            continue;

        bool holdsAudio = false;

        for (const auto& item : juce::RangedDirectoryIterator (juce::File (root), true, "*", juce::File::findFiles))
        {
            const auto& file = item.getFile();

            if (file.existsAsFile() && isSupportedFile (file))
            {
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

void SampleIndex::run()
{
    // The walk of the roots is not written yet: the scan ends at once and the
    // cached index stands.
}

void SampleIndex::handleAsyncUpdate()
{
    if (onUpdated)
        onUpdated();
}
} // namespace klom
