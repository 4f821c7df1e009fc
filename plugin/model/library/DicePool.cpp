#include "plugin/model/library/DicePool.h"

#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/library/SampleTypes.h"
#include "plugin/model/library/ThreadStopping.h"

namespace klom
{
DicePool::DicePool (Feeds feedsToUse, const RollSource& rollSource)
    : platform::JoinableThread ("klom dice pool")
    , feeds (std::move (feedsToUse))
    , config (rollSource)
{
    jassert (feeds.files && feeds.typeOf && feeds.indexGeneration && feeds.typesGeneration);
}

DicePool::~DicePool()
{
    stopThreadWithoutForce (*this, stopTimeoutMs);

    const std::lock_guard lock (poolMutex);
    snapshot.reset();
}

void DicePool::start()
{
    if (isThreadRunning())
        notify();
    else
        startThread (juce::Thread::Priority::low);
}

RollSource DicePool::copyConfig() const
{
    const std::lock_guard lock (poolMutex);
    return config;
}

std::shared_ptr<const DicePool::Snapshot> DicePool::installedSnapshot() const
{
    const std::lock_guard lock (poolMutex);
    return snapshot;
}

bool DicePool::snapshotIsCurrent (juce::uint64 indexGeneration, juce::uint64 typesGeneration) const
{
    const std::lock_guard lock (poolMutex);
    return snapshot != nullptr && snapshotConfigGeneration == configGeneration &&
           snapshotIndexGeneration == indexGeneration && snapshotTypesGeneration == typesGeneration;
}

void DicePool::run()
{
    while (!threadShouldExit())
    {
        int mode;

        {
            const std::lock_guard lock (poolMutex);
            mode = config.mode;
        }

        if (mode == RollSource::sampleFolders)
        {
            if (!snapshotIsCurrent (feeds.indexGeneration(), feeds.typesGeneration()))
                buildSnapshot();

            wait (pollIntervalMs);
        }
        else
        {
            wait (-1);
        }
    }
}

juce::String DicePool::rollFolderOf (const juce::File& file, const juce::StringArray& folders)
{
    const auto path = file.getFullPathName();
    juce::String best;

    for (const auto& folder : folders)
    {
        if (folder.isEmpty() || folder.length() <= best.length())
            continue;

        const auto withSeparator = folder.endsWithChar ('/') ? folder : folder + "/";

        if (path.equalsIgnoreCase (folder) || path.startsWithIgnoreCase (withSeparator))
            best = folder;
    }

    return best;
}

std::shared_ptr<const DicePool::Snapshot> DicePool::buildSnapshot()
{
    RollSource source;
    juce::uint64 builtForConfig;

    {
        const std::lock_guard lock (poolMutex);
        source = config;
        builtForConfig = configGeneration;
    }

    const auto indexGeneration = feeds.indexGeneration();
    const auto typesGeneration = feeds.typesGeneration();

    auto built = std::make_shared<Snapshot>();

    if (source.mode == RollSource::sampleFolders)
    {
        for (const auto& file : feeds.files())
        {
            const auto folder = rollFolderOf (file, source.folders);

            if (folder.isEmpty() || source.foldersOff.contains (folder))
                continue;

            const auto type = sanitizeTsvField (feeds.typeOf (file));

            if (type.isEmpty())
                continue;

            // The descriptor words that make rolled sounds resemble each other
            // are not computed yet; picks carry only their file, type and folder.
            (*built)[type].push_back ({file, type, {}, {}, file.getParentDirectory().getFullPathName()});
        }
    }

    std::shared_ptr<const Snapshot> result = std::move (built);
    ++builds;

    const std::lock_guard lock (poolMutex);

    if (configGeneration == builtForConfig)
    {
        snapshot = result;
        snapshotConfigGeneration = builtForConfig;
        snapshotIndexGeneration = indexGeneration;
        snapshotTypesGeneration = typesGeneration;
    }

    return result;
}
} // namespace klom

//==============================================================================
namespace klom
{
namespace
{
    const juce::StringArray& pickStopWords()
    {
        static const juce::StringArray words{"one", "shot", "hit",  "final",  "new", "old", "take", "wav", "flac",
                                             "aif", "aiff", "mono", "stereo", "dry", "wet", "v",    "mk"};
        return words;
    }

    int sharedWords (const juce::StringArray& reference, const juce::StringArray& other)
    {
        int count = 0;

        for (const auto& word : reference)
            if (other.contains (word))
                ++count;

        return count;
    }
} // namespace

juce::StringArray DicePool::descriptorWords (const juce::String& text)
{
    juce::StringArray result;

    for (const auto& word : SampleTypes::wordsOf (text))
        if (word.length() >= 2 && !pickStopWords().contains (word) && !result.contains (word) &&
            SampleTypes::guessTypeFromName (word, {}, {}).isEmpty())
            result.add (word);

    return result;
}

DicePool::Pick DicePool::makePick (const juce::File& file)
{
    Pick pick;
    pick.file = file;
    pick.nameWords = descriptorWords (file.getFileNameWithoutExtension());
    pick.folderWords = descriptorWords (file.getParentDirectory().getFileName());
    pick.folderPath = file.getParentDirectory().getFullPathName();
    return pick;
}

int DicePool::similarityScore (const Pick& reference, const Pick& pick)
{
    return 3 * sharedWords (reference.nameWords, pick.nameWords) +
           2 * sharedWords (reference.nameWords, pick.folderWords) +
           2 * sharedWords (reference.folderWords, pick.nameWords) +
           2 * sharedWords (reference.folderWords, pick.folderWords) +
           (reference.folderPath.equalsIgnoreCase (pick.folderPath) ? 2 : 0);
}
} // namespace klom

namespace klom::hat_articulation
{
bool isOpenHat (const juce::File& file)
{
    static const juce::StringArray openWords{"open", "opened", "op", "oh", "hho", "openhat", "openhh"};
    static const juce::StringArray closedWords{"closed", "close", "tight",     "ch",
                                               "hhc",    "short", "closedhat", "closedhh"};

    const auto nameWords = SampleTypes::wordsOf (file.getFileNameWithoutExtension());
    const auto folderWords = SampleTypes::wordsOf (file.getParentDirectory().getFileName());

    const auto any = [&] (const juce::StringArray& wanted)
    {
        for (const auto* words : {&nameWords, &folderWords})
            for (const auto& word : *words)
                if (wanted.contains (word))
                    return true;
        return false;
    };

    if (any (openWords))
        return true;

    if (any (closedWords))
        return false;

    static std::mutex cacheLock;
    static std::map<juce::String, double> lengths;
    static const auto measure = lengthSource();

    const auto path = file.getFullPathName();
    {
        const std::lock_guard scoped (cacheLock);

        if (const auto found = lengths.find (path); found != lengths.end())
            return found->second >= 0.25;
    }

    // Measured outside the lock: a second thread may measure the same file once more.
    const double length = measure (file);
    const std::lock_guard scoped (cacheLock);
    lengths.emplace (path, length);
    return length >= 0.25;
}
} // namespace klom::hat_articulation
