#pragma once

#include "platform/JoinableThread.h"
#include "plugin/model/library/RollSource.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace klom
{
/** The candidates the dice draws from in folder mode: every indexed sample that
    lies in a switched-on roll folder, grouped by type. A background thread
    keeps the snapshot in step with the sample index and the sample types by
    comparing their generations every two seconds.

    Threads: the pool thread builds snapshots; the message thread constructs,
    starts and reads. poolMutex guards config, configGeneration and the
    installed snapshot, and is never held while files are read. */
class DicePool : public platform::JoinableThread
{
public:
    /** What the pool reads of the index and the types; the processor gives all four. */
    struct Feeds
    {
        std::function<std::vector<juce::File>()> files;
        std::function<juce::String (const juce::File&)> typeOf;
        std::function<juce::uint64()> indexGeneration;
        std::function<juce::uint64()> typesGeneration;
    };

    struct Pick
    {
        juce::File file;
        juce::String type;
        juce::StringArray nameWords;
        juce::StringArray folderWords;
        juce::String folderPath;
    };

    /** Type text to its picks. Never changed once built. */
    using Snapshot = std::map<juce::String, std::vector<Pick>>;

    /** What a roll needs of the plug-in: this instance's instruments, its undo
        manager and its sample types. Message thread. */
    class RollTarget
    {
    public:
        virtual ~RollTarget() = default;

        /** The `SOUND_SOURCE` of this instance's instrument with that id, or invalid. */
        virtual juce::ValueTree findOwnSoundSource (const juce::String& id) = 0;
        virtual juce::UndoManager* rollUndoManager() = 0;
        /** The type text the sample types give the file. */
        virtual juce::String sampleTypeOf (const juce::File& file) = 0;
    };

    DicePool (Feeds feeds, const RollSource& rollSource);
    ~DicePool() override;

    /** Wakes the thread when it runs, else starts it at low priority. */
    void start();

    /** Builds a snapshot from the feeds and installs it unless the
        configuration changed meanwhile. */
    std::shared_ptr<const Snapshot> buildSnapshot();

    /** The installed snapshot, possibly empty. */
    std::shared_ptr<const Snapshot> installedSnapshot() const;

    /** The installed snapshot when it was built for the current configuration
        and the feeds' current generations; otherwise a fresh one. Any thread. */
    std::shared_ptr<const Snapshot> currentSnapshot();

    RollSource copyConfig() const;

    /** Takes a changed roll source: bumps the configuration and wakes (or
        starts) the thread. False, touching nothing, when it equals the pool's. */
    bool setConfig (const RollSource& rollSource);

    /** Gives the kit sounds of one instrument fresh samples of their types
        from the current snapshot, the later ones resembling the first, through
        the target's undo manager; labels the kit as an unsaved one. True when
        a sound changed. Message thread, inside the caller's transaction. */
    bool roll (RollTarget& target, const juce::String& instrumentId, juce::Random& random);
    bool roll (RollTarget& target, const juce::String& instrumentId);

    /** "<Type> n" for an unsaved kit of the sound source: the trimmed type with
        a capital first letter ("Kit" without one) and the smallest n from 1
        that names no saved kit. */
    static juce::String unsavedKitLabel (const juce::ValueTree& soundSource);

    /** How many snapshots were built; tells when the thread acted on a change. */
    int getBuildCount() const noexcept { return builds.load(); }

    /** The telling words of a name: lower-cased words of two or more letters
        that are no stop word and no type word on their own, each once. */
    static juce::StringArray descriptorWords (const juce::String& text);

    /** A pick of the file: its name and folder words and its folder's path (type left empty). */
    static Pick makePick (const juce::File& file);

    /** How much a pick resembles the roll's first pick: shared name words
        count 3, words shared across name and folder 2, the same folder 2. */
    static int similarityScore (const Pick& reference, const Pick& pick);

    /** The longest roll folder that is the file or holds it, or empty. */
    static juce::String rollFolderOf (const juce::File& file, const juce::StringArray& folders);

    static constexpr int pollIntervalMs = 2000;
    static constexpr int stopTimeoutMs = 3000;

private:
    void run() override;
    bool snapshotIsCurrent (juce::uint64 indexGeneration, juce::uint64 typesGeneration) const;

    const Feeds feeds;

    mutable std::mutex poolMutex;
    RollSource config;
    juce::uint64 configGeneration = 1;
    std::shared_ptr<const Snapshot> snapshot;
    juce::uint64 snapshotConfigGeneration = 0;
    juce::uint64 snapshotIndexGeneration = 0;
    juce::uint64 snapshotTypesGeneration = 0;
    std::atomic<int> builds{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DicePool)
};
} // namespace klom

namespace klom
{
/** This thread's random generator, seeded randomly at its first use. */
juce::Random& threadRandom();
} // namespace klom

namespace klom::hat_articulation
{
/** True for an open hat: an open word in the file's or its folder's name,
    else a closed word means closed, else a length of at least 0.25 s (measured
    once per path for the whole process). Any thread. */
bool isOpenHat (const juce::File& file);
} // namespace klom::hat_articulation
