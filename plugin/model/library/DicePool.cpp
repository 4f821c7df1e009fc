#include "plugin/model/library/DicePool.h"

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
