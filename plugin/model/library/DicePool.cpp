/*
 * Keeps an index of sample files by type and rolls new samples for an instrument's kit from it. A
 * low-priority thread refreshes the index in the background, and a caller that finds it out of
 * date builds one itself. `poolMutex` guards the config, the installed snapshot and the generation
 * numbers that tell whether it is current. Snapshots are not changed once built and are held by
 * shared pointers, so a roll reads its own without a lock. A roll gathers the slots, picks all
 * files, and only then writes to the tree.
 */
#include "plugin/model/library/DicePool.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/library/SampleTypes.h"
#include "plugin/model/library/ThreadStopping.h"
#include "vq_touchfield/IDs.h"

namespace klom
{
DicePool::DicePool (Feeds feedsToUse, const RollSource& rollSource)
    : platform::JoinableThread ("klom dice pool")
    , feeds (std::move (feedsToUse))
    , config (rollSource)
{
    // All four are called without a further check, from the pool's thread as well as from any
    // thread that asks for a snapshot.
    jassert (feeds.files && feeds.typeOf && feeds.indexGeneration && feeds.typesGeneration);
}

DicePool::~DicePool()
{
    // Comes first because the thread works on the members that are destroyed next.
    stopThreadWithoutForce (*this, stopTimeoutMs);

    const std::lock_guard lock (poolMutex);
    snapshot.reset();
}

// Also the wake-up call: a running thread may be waiting without a time limit and would not see a
// new config otherwise.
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

// An equal config returns early and causes no rebuild. Config and generation change under one
// lock, so a build in progress can tell that its copy is outdated. The thread is woken after the
// lock is released, since it takes the same mutex.
bool DicePool::setConfig (const RollSource& rollSource)
{
    {
        const std::lock_guard lock (poolMutex);

        if (config == rollSource)
            return false;

        config = rollSource;
        ++configGeneration;
    }

    start();
    return true;
}

// May build on the calling thread, which then waits for the whole file list to be sorted. The
// feeds are asked before the lock is taken, so their code does not run under `poolMutex`.
std::shared_ptr<const DicePool::Snapshot> DicePool::currentSnapshot()
{
    const auto indexGeneration = feeds.indexGeneration();
    const auto typesGeneration = feeds.typesGeneration();

    {
        const std::lock_guard lock (poolMutex);

        if (snapshot != nullptr && snapshotConfigGeneration == configGeneration &&
            snapshotIndexGeneration == indexGeneration && snapshotTypesGeneration == typesGeneration)
            return snapshot;
    }

    return buildSnapshot();
}

// The same test as in `currentSnapshot`, but without building, for the background loop.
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

            // The loop compares generation numbers, so changed files or types are noticed at the
            // next poll.
            wait (pollIntervalMs);
        }
        else
        {
            // Saved kits need no file index, so the thread sleeps until it is notified.
            wait (-1);
        }
    }
}

// Compares text only and does not touch the disk. The longest match wins, so a deeper listed
// folder overrides the one around it, and `buildSnapshot` has to look up the off mark for that
// single folder only.
juce::String DicePool::rollFolderOf (const juce::File& file, const juce::StringArray& folders)
{
    const auto path = file.getFullPathName();
    juce::String best;

    for (const auto& folder : folders)
    {
        if (folder.isEmpty() || folder.length() <= best.length())
            continue;

        // The separator keeps /s/kick from matching /s/kicks/a.wav.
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

    // Read before the files are listed: a change during the build then leaves the snapshot with an
    // old number and the next check rebuilds it. Read afterwards, the numbers would pass old
    // content off as current.
    const auto indexGeneration = feeds.indexGeneration();
    const auto typesGeneration = feeds.typesGeneration();

    auto built = std::make_shared<Snapshot>();

    // In the other mode the snapshot stays empty but is still installed, so it counts as current.
    if (source.mode == RollSource::sampleFolders)
    {
        for (const auto& file : feeds.files())
        {
            const auto folder = rollFolderOf (file, source.folders);

            if (folder.isEmpty() || source.foldersOff.contains (folder))
                continue;

            // Cleaned the same way as the slot types in `roll`, because the cleaned text is the
            // key both sides meet on. Files without a type are left out.
            const auto type = sanitizeTsvField (feeds.typeOf (file));

            if (type.isEmpty())
                continue;

            auto pick = makePick (file);
            pick.type = type;
            (*built)[type].push_back (std::move (pick));
        }
    }

    std::shared_ptr<const Snapshot> result = std::move (built);
    ++builds;

    const std::lock_guard lock (poolMutex);

    // If the config changed meanwhile, the result still goes to the caller but is not installed,
    // so it cannot replace a snapshot of the newer config.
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

    // Counts words of the first list found in the second. Lists from `descriptorWords` hold no
    // repeats, so a word scores once.
    int sharedWords (const juce::StringArray& reference, const juce::StringArray& other)
    {
        int count = 0;

        for (const auto& word : reference)
            if (other.contains (word))
                ++count;

        return count;
    }
} // namespace

// Keeps the words that can tell one sample from another in character. Single letters, stop words
// and repeats are dropped, as is a word that on its own already yields a sample type.
juce::StringArray DicePool::descriptorWords (const juce::String& text)
{
    juce::StringArray result;

    for (const auto& word : SampleTypes::wordsOf (text))
        if (word.length() >= 2 && !pickStopWords().contains (word) && !result.contains (word) &&
            SampleTypes::guessTypeFromName (word, {}, {}).isEmpty())
            result.add (word);

    return result;
}

// The words are split once here, while the snapshot is built, so that scoring in a roll only
// compares lists. The type is left for the caller to fill in.
DicePool::Pick DicePool::makePick (const juce::File& file)
{
    Pick pick;
    pick.file = file;
    pick.nameWords = descriptorWords (file.getFileNameWithoutExtension());
    pick.folderWords = descriptorWords (file.getParentDirectory().getFileName());
    pick.folderPath = file.getParentDirectory().getFullPathName();
    return pick;
}

// One shared name word, one shared folder word and the same folder give 3 + 2 + 2 = 7, if no word
// crosses between name and folder. A word of the name found in the other's folder, or the reverse,
// counts 2.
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

    // Open words are tested first, so a file with both kinds in its name or folder counts as open.
    // The length is measured only when neither kind occurs.
    if (any (openWords))
        return true;

    if (any (closedWords))
        return false;

    static std::mutex cacheLock;
    static std::map<juce::String, double> lengths;
    // Fetched once, on the first file that needs measuring, and kept from then on.
    static const auto measure = lengthSource();

    const auto path = file.getFullPathName();
    {
        const std::lock_guard scoped (cacheLock);

        // Kept by path for the life of the process; a file replaced under the same path keeps its
        // first length.
        if (const auto found = lengths.find (path); found != lengths.end())
            return found->second >= 0.25;
    }

    // Measured outside the lock: a second thread may measure the same file once more.
    const double length = measure (file);
    const std::lock_guard scoped (cacheLock);
    // `emplace` leaves an entry alone that another thread has added in the meantime.
    lengths.emplace (path, length);
    return length >= 0.25;
}
} // namespace klom::hat_articulation

//==============================================================================
namespace klom
{
juce::Random& threadRandom()
{
    // One generator per thread, because `juce::Random` must not be shared between threads without
    // a lock.
    thread_local juce::Random random = []
    {
        juce::Random seeded;
        seeded.setSeedRandomly();
        return seeded;
    }();

    return random;
}

// Counts up until a label is free: type "snare" with "Snare 1" already saved gives "Snare 2". The
// search starts at 1, so a gap in the numbers is filled first.
juce::String DicePool::unsavedKitLabel (const juce::ValueTree& soundSource)
{
    const auto type = soundSource[vq_touchfield::IDs::type].toString().trim();
    const auto stem =
        type.isEmpty() ? juce::String ("Kit") : type.substring (0, 1).toUpperCase() + type.substring (1).toLowerCase();

    for (int n = 1;; ++n)
    {
        const auto label = stem + " " + juce::String (n);

        if (!kits::findKitPreset (soundSource, label).isValid())
            return label;
    }
}

bool DicePool::roll (RollTarget& target, const juce::String& instrumentId)
{
    return roll (target, instrumentId, threadRandom());
}

// False means that nothing was written, since every early return comes before the first change to
// the tree. Passing in a seeded generator makes the random draws repeatable for the same pool and
// kit.
bool DicePool::roll (RollTarget& target, const juce::String& instrumentId, juce::Random& random)
{
    auto source = target.findOwnSoundSource (instrumentId);

    if (!source.isValid())
        return false;

    const auto instrumentType = source[vq_touchfield::IDs::type].toString();
    const auto kit = source.getChildWithName (SoundIDs::KIT);

    if (!kit.isValid())
        return false;

    struct Slot
    {
        juce::ValueTree sound;
        juce::String type; // cleaned
        int openHat = -1;  // -1: no articulation to match
        juce::File chosen;
    };

    std::vector<Slot> slots;

    for (const auto& sound : kit)
    {
        if (!sound.hasType (SoundIDs::SOUND))
            continue;

        const auto stored = sound[SoundIDs::samplePath].toString();
        const auto wanted = sound[SoundIDs::wantedType].toString();

        // A sound with neither a sample nor a wanted type is an empty slot and stays empty.
        if (stored.isEmpty() && wanted.isEmpty())
            continue;

        Slot slot{sound, {}, -1, {}};
        const auto file = stored.isEmpty() ? juce::File() : resolveSamplePath (stored, {});
        const bool exists = file != juce::File() && file.existsAsFile();
        juce::String type = exists ? target.sampleTypeOf (file) : juce::String();

        // The type comes from the existing file, else from the wanted type, else from the
        // instrument. A sound whose file is missing can therefore still be rolled.
        if (type.isEmpty())
            type = wanted;

        if (type.isEmpty())
            type = instrumentType;

        slot.type = sanitizeTsvField (type);

        // Only an existing hat sample sets open or closed; a slot that merely wants a hat takes
        // either.
        if (exists && slot.type == "hat")
            slot.openHat = hat_articulation::isOpenHat (file) ? 1 : 0;

        slots.push_back (std::move (slot));
    }

    if (slots.empty())
        return false;

    // One snapshot for the whole roll, even when a newer one is installed meanwhile.
    const auto pool = currentSnapshot();
    // These point into the snapshot and stay valid because `pool` holds it until the roll ends.
    std::vector<const Pick*> candidates;
    juce::StringArray typesTaken;

    for (const auto& slot : slots)
    {
        if (slot.type.isEmpty() || typesTaken.contains (slot.type))
            continue;

        // Gathers a type once even when several slots share it; otherwise its files would appear
        // repeatedly and be tried more than once.
        typesTaken.add (slot.type);

        if (const auto found = pool->find (slot.type); found != pool->end())
            for (const auto& pick : found->second)
                candidates.push_back (&pick);
    }

    juce::StringArray used;
    const Pick* reference = nullptr;

    for (auto& slot : slots)
    {
        if (slot.type.isEmpty())
            continue;

        std::vector<const Pick*> eligible;

        for (const auto* pick : candidates)
            if (pick->type == slot.type &&
                (slot.openHat < 0 || hat_articulation::isOpenHat (pick->file) == (slot.openHat == 1)))
                eligible.push_back (pick);

        std::vector<const Pick*> picks;

        for (const auto* pick : eligible)
            if (!used.contains (pick->file.getFullPathName(), true))
                picks.push_back (pick);

        // Fresh files are only preferred: two slots of one type share the
        // pool's single file rather than one keeping its old sample.
        if (picks.empty())
            picks = eligible;

        if (picks.empty())
            continue;

        // The first slot to be filled draws freely and its file becomes the reference. Later slots
        // keep only the files closest to it, so that the kit sounds related.
        if (reference != nullptr)
        {
            // Starts below the lowest possible score, so files with nothing in common still
            // qualify. Scores of 2, 7 and 7 leave the last two, and chance decides between them.
            int best = -1;
            std::vector<const Pick*> closest;

            for (const auto* pick : picks)
            {
                const auto score = similarityScore (*reference, *pick);

                if (score > best)
                {
                    best = score;
                    closest.clear();
                }

                if (score == best)
                    closest.push_back (pick);
            }

            picks = std::move (closest);
        }

        // The list cannot be empty here, which `nextInt` relies on for its upper limit.
        const auto* chosen = picks[(size_t)random.nextInt ((int)picks.size())];
        slot.chosen = chosen->file;
        used.add (chosen->file.getFullPathName());

        // Set once and kept, so all later slots are measured against the same file instead of
        // drifting from one pick to the next.
        if (reference == nullptr)
            reference = chosen;
    }

    static const auto userLibrary = importedSamplesFolder();
    static const auto factoryLibrary = factorySamplesFolder();
    auto* undo = target.rollUndoManager();
    bool changed = false;

    for (auto& slot : slots)
    {
        // A slot for which the pool had no file keeps its sample and settings.
        if (slot.chosen == juce::File())
            continue;

        slot.sound.setProperty (SoundIDs::samplePath, tokenizeSamplePath (slot.chosen, userLibrary, factoryLibrary),
                                undo);
        // The wish is fulfilled by the new sample, so it must not linger and steer a later roll.
        slot.sound.removeProperty (SoundIDs::wantedType, undo);
        slot.sound.setProperty (SoundIDs::name, slot.chosen.getFileNameWithoutExtension(), undo);

        // Gain, pitch, start and length were set for the old sample and would distort the new one.
        for (const auto& id :
             {SoundIDs::sampleGainDb, SoundIDs::samplePitch, SoundIDs::sampleStart, SoundIDs::sampleLengthRatio})
            slot.sound.removeProperty (id, undo);

        changed = true;
    }

    if (!changed)
        return false;

    // The rolled sounds are no longer those of a saved kit, so the source gets an unused label and
    // `current` is cleared. Both go through the same undo manager as the samples.
    source.setProperty (IDs::kitLabel, unsavedKitLabel (source), undo);

    if (auto kits = source.getChildWithName (IDs::KITS); kits.isValid())
        kits.removeProperty (IDs::current, undo);

    return true;
}
} // namespace klom
