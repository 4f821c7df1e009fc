/*
 * Rolls samples into the sound slots of an in-memory instrument and checks the picks, the kit
 * label, the refusals and the snapshot behind them. RollBench stands on both sides of the pool:
 * its feeds supply files, types and generation counters, and its overrides hand the roll the
 * instrument's tree and an undo manager. A test fills the bench, builds a DicePool over
 * folderMode() and rolls with a seeded random source. The pool keeps calling into the bench, so
 * the bench is declared first and outlives it.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/library/DicePool.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
namespace S = klom::SoundIDs;

/** A sample library of fixed files and types, and one instrument to roll. */
struct RollBench : klom::DicePool::RollTarget
{
    // Guards files and types, which the pool may read through the feeds from its own thread while
    // a test changes them.
    std::mutex lock;
    std::vector<juce::File> files;
    std::map<juce::String, juce::String> types;
    // addSample leaves both counters alone. A test that changes files or types after a snapshot
    // was built raises the matching one itself.
    std::atomic<juce::uint64> indexGeneration{1};
    std::atomic<juce::uint64> typesGeneration{1};

    juce::UndoManager undo;
    juce::ValueTree source{vq_touchfield::IDs::SOUND_SOURCE, {{vq_touchfield::IDs::id, "inst_1"}}};

    void addSample (const juce::String& path, const juce::String& type)
    {
        const std::lock_guard l (lock);
        files.push_back (juce::File (path));
        types[path] = type;
    }

    klom::DicePool::Feeds feeds()
    {
        // The lambdas hold a bare pointer to the bench. The file list is copied under the lock, so
        // the pool works on its own copy.
        return {[this]
                {
                    const std::lock_guard l (lock);
                    return files;
                },
                [this] (const juce::File& f) { return typeOf (f); }, [this] { return indexGeneration.load(); },
                [this] { return typesGeneration.load(); }};
    }

    // Takes the lock itself, and std::mutex is not recursive: calling this with the lock held
    // would hang.
    juce::String typeOf (const juce::File& f)
    {
        const std::lock_guard l (lock);
        // count() comes first because operator[] alone would insert an empty type for an unknown
        // path.
        return types.count (f.getFullPathName()) ? types[f.getFullPathName()] : juce::String();
    }

    juce::ValueTree findOwnSoundSource (const juce::String& id) override
    {
        // A ValueTree is a handle to shared data, so the roll writes into the same tree that the
        // test reads. An unknown id yields an invalid tree, which the roll has to refuse.
        return source[vq_touchfield::IDs::id].toString() == id ? source : juce::ValueTree();
    }

    juce::UndoManager* rollUndoManager() override { return &undo; }
    juce::String sampleTypeOf (const juce::File& f) override { return typeOf (f); }

    juce::ValueTree addSound (const juce::String& samplePath, const juce::String& wantedType = {})
    {
        // The set-up passes no undo manager here or below, so the undo history holds nothing but
        // what a roll puts there.
        auto kit = source.getOrCreateChildWithName (S::KIT, nullptr);
        // The old name, gain and start are there so that a test can see the roll replace or remove
        // them.
        juce::ValueTree sound (S::SOUND, {{S::soundId, kit.getNumChildren() + 1},
                                          {S::name, "old"},
                                          {S::samplePath, samplePath},
                                          {S::sampleGainDb, -3.0},
                                          {S::sampleStart, 0.2}});

        if (wantedType.isNotEmpty())
            sound.setProperty (S::wantedType, wantedType, nullptr);

        kit.appendChild (sound, nullptr);
        return sound;
    }

    void addSavedKit (const juce::String& name)
    {
        auto kits = source.getOrCreateChildWithName (klom::IDs::KITS, nullptr);
        // Each added kit becomes the current one, so after "Kick 1" and "Kick 2" the current kit
        // is "Kick 2".
        kits.setProperty (klom::IDs::current, name, nullptr);
        kits.appendChild (juce::ValueTree (klom::IDs::KIT_PRESET, {{klom::IDs::name, name}}), nullptr);
    }
};

klom::RollSource folderMode (juce::StringArray folders, juce::StringArray off = {})
{
    klom::RollSource source;
    source.mode = klom::RollSource::sampleFolders;
    source.folders = folders;
    source.foldersOff = off;
    return source;
}
} // namespace

TEST (DiceRoll, TwoSnareSlotsShareTheOnlySnareAndTheKitGetsTheNextFreeLabel)
{
    RollBench bench;
    // Stray blanks and odd case must not reach the label: " kICK " becomes "Kick", and with 1 and
    // 2 taken by saved kits the next free number gives "Kick 3".
    bench.source.setProperty (vq_touchfield::IDs::type, " kICK ", nullptr);
    bench.addSample ("/lib/snares/crack.wav", "snare");
    bench.addSample ("/lib/kicks/boom.wav", "kick");
    const auto first = bench.addSound ("", "snare");
    const auto second = bench.addSound ("", "snare");
    bench.addSound (""); // neither sample nor wanted type: not a slot
    bench.addSavedKit ("Kick 1");
    bench.addSavedKit ("Kick 2");

    klom::DicePool pool (bench.feeds(), folderMode ({"/lib"}));
    // The seed does not matter here, since the library holds a single snare and both slots must
    // take it.
    juce::Random random (7);
    ASSERT_TRUE (pool.roll (bench, "inst_1", random));

    // The handles were taken before the roll and still show its result, because they share their
    // nodes with the tree.
    for (const auto& sound : {first, second})
    {
        EXPECT_EQ (sound[S::samplePath].toString(), "/lib/snares/crack.wav");
        EXPECT_EQ (sound[S::name].toString(), "crack");
        EXPECT_FALSE (sound.hasProperty (S::wantedType));
        EXPECT_FALSE (sound.hasProperty (S::sampleGainDb));
        EXPECT_FALSE (sound.hasProperty (S::sampleStart));
    }

    EXPECT_EQ (bench.source[klom::IDs::kitLabel].toString(), "Kick 3");
    // After a roll the kit no longer matches a saved one, so no saved kit may stay marked as
    // current.
    EXPECT_FALSE (bench.source.getChildWithName (klom::IDs::KITS).hasProperty (klom::IDs::current));

    // One undo brings every change back.
    bench.undo.undo();
    EXPECT_EQ (first[S::wantedType].toString(), "snare");
    EXPECT_EQ ((double)first[S::sampleGainDb], -3.0);
    EXPECT_FALSE (bench.source.hasProperty (klom::IDs::kitLabel));
    EXPECT_EQ (bench.source.getChildWithName (klom::IDs::KITS)[klom::IDs::current].toString(), "Kick 2");
}

TEST (DiceRoll, LabelsAndRefusals)
{
    juce::ValueTree untyped (vq_touchfield::IDs::SOUND_SOURCE);
    // Without a type the label falls back to "Kit", counted from 1. Saving a kit named "Kit 1"
    // then moves it on to 2.
    EXPECT_EQ (klom::DicePool::unsavedKitLabel (untyped), "Kit 1");
    untyped.getOrCreateChildWithName (klom::IDs::KITS, nullptr)
        .appendChild (juce::ValueTree (klom::IDs::KIT_PRESET, {{klom::IDs::name, "Kit 1"}}), nullptr);
    EXPECT_EQ (klom::DicePool::unsavedKitLabel (untyped), "Kit 2");

    RollBench bench;
    klom::DicePool pool (bench.feeds(), folderMode ({"/lib"}));
    juce::Random random (1);

    // No kit, an unknown id, and a kit whose types have no picks: nothing changes, no undo step.
    EXPECT_FALSE (pool.roll (bench, "inst_1", random));
    bench.addSound ("", "clap");
    // The library offers just a kick, so the clap slot has no candidate and the roll of inst_1 has
    // nothing to change.
    bench.addSample ("/lib/kick.wav", "kick");
    EXPECT_FALSE (pool.roll (bench, "inst_2", random));
    EXPECT_FALSE (pool.roll (bench, "inst_1", random));
    EXPECT_FALSE (bench.undo.canUndo());
    EXPECT_FALSE (bench.source.hasProperty (klom::IDs::kitLabel));
}

TEST (DiceRoll, SwitchedOffNestedFolderIsNeverPicked)
{
    RollBench bench;
    bench.addSample ("/lib/drums/kick-a.wav", "kick");
    bench.addSample ("/lib/drums/Off/kick-b.wav", "kick");
    bench.addSample ("/lib/drums/OFF/kick-c.wav", "kick");
    bench.addSample ("/elsewhere/kick-d.wav", "kick");
    bench.addSample ("/lib/drums/untyped.wav", "");

    // The nested folder stands in both lists: being switched off must win over being listed, and
    // over its parent being switched on.
    klom::DicePool pool (bench.feeds(), folderMode ({"/lib/drums", "/lib/drums/Off"}, {"/lib/drums/Off"}));
    const auto snapshot = pool.currentSnapshot();
    // One type in the map: the untyped sample gets no entry of its own, not even under an empty
    // key.
    ASSERT_EQ (snapshot->size(), 1u);
    // The switched-off folder holds its files at any letter case; files of no roll folder are left out.
    ASSERT_EQ (snapshot->at ("kick").size(), 1u);
    EXPECT_EQ (snapshot->at ("kick")[0].file.getFullPathName(), "/lib/drums/kick-a.wav");
    // The words start at the roll folder's own name; "lib" above it gives none.
    EXPECT_EQ (snapshot->at ("kick")[0].folderWords, juce::StringArray ("drums"));

    auto sound = bench.addSound ("", "kick");

    // Twenty seeds, so that a wrong candidate in the draw would very likely be picked at least
    // once.
    for (int seed = 0; seed < 20; ++seed)
    {
        // The rolled files do not exist, so the next roll needs the wanted type again.
        sound.setProperty (S::wantedType, "kick", nullptr);
        juce::Random random (seed);
        ASSERT_TRUE (pool.roll (bench, "inst_1", random));
        EXPECT_EQ (sound[S::samplePath].toString(), "/lib/drums/kick-a.wav");
    }
}

TEST (DiceRoll, LaterSlotsResembleTheFirstPick)
{
    RollBench bench;
    bench.addSample ("/lib/acoustic/kick-warm.wav", "kick");
    bench.addSample ("/lib/acoustic/snare-warm.wav", "snare");
    bench.addSample ("/lib/electro/snare-zap.wav", "snare");
    bench.addSample ("/lib/electro/snare-buzz.wav", "snare");
    // The kick slot comes first and has one candidate, which fixes what the snare slot is compared
    // with at every seed.
    auto kick = bench.addSound ("", "kick");
    auto snare = bench.addSound ("", "snare");

    klom::DicePool pool (bench.feeds(), folderMode ({"/lib"}));

    for (int seed = 0; seed < 20; ++seed)
    {
        // The previous roll removed both wanted types, and its picks do not exist on disk, so each
        // slot needs its type back.
        kick.setProperty (S::wantedType, "kick", nullptr);
        snare.setProperty (S::wantedType, "snare", nullptr);
        juce::Random random (seed);
        ASSERT_TRUE (pool.roll (bench, "inst_1", random));
        EXPECT_EQ (kick[S::samplePath].toString(), "/lib/acoustic/kick-warm.wav");
        // "warm" in the name and the same folder: 3 + 2 + 2 beats every other snare.
        EXPECT_EQ (snare[S::samplePath].toString(), "/lib/acoustic/snare-warm.wav");
    }
}

TEST (DiceRoll, HatSlotsKeepTheirArticulation)
{
    vq_test::TemporaryFolder temp ("klom-dice-hats");
    // This sample has to exist on disk, because the slot below has no wanted type and gets its
    // type from its current file.
    const auto current = temp / "hats/open-hat-1.wav";
    current.getParentDirectory().createDirectory();
    ASSERT_TRUE (current.replaceWithText ("not audio")); // named open: no length needed

    RollBench bench;
    bench.addSample (current.getFullPathName(), "hat");
    bench.addSample ("/lib/hats/closed-hat.wav", "hat");
    bench.addSample ("/lib/hats/hat-open-2.wav", "hat");
    auto sound = bench.addSound (current.getFullPathName());

    // The current file lies outside the roll folders, so the open one there is the only candidate.
    klom::DicePool pool (bench.feeds(), folderMode ({"/lib"}));

    for (int seed = 0; seed < 20; ++seed)
    {
        // Back to the existing open hat. The last pick, hat-open-2.wav, is not on disk and would
        // leave the slot without a type.
        sound.setProperty (S::samplePath, current.getFullPathName(), nullptr);
        juce::Random random (seed);
        ASSERT_TRUE (pool.roll (bench, "inst_1", random));
        // The closed hat is never a candidate for an open-hat slot.
        EXPECT_EQ (sound[S::samplePath].toString(), "/lib/hats/hat-open-2.wav");
    }
}

TEST (DiceRoll, CurrentSnapshotFollowsTheIndexTheTypesAndTheSource)
{
    RollBench bench;
    bench.addSample ("/lib/a.wav", "kick");
    klom::DicePool pool (bench.feeds(), folderMode ({"/lib"}));

    const auto first = pool.currentSnapshot();
    // Compares the handles, not the contents: an unchanged library must return the same snapshot
    // without a second build.
    EXPECT_EQ (pool.currentSnapshot(), first); // nothing changed: the installed one
    EXPECT_EQ (pool.getBuildCount(), 1);

    {
        // Changes the map directly, since addSample would list the file a second time.
        const std::lock_guard l (bench.lock);
        bench.types["/lib/a.wav"] = "snare";
    }
    // Raised after the change. The other way round, a build in between could pair the new number
    // with the old type.
    ++bench.typesGeneration;
    const auto retyped = pool.currentSnapshot();
    ASSERT_NE (retyped, first);
    EXPECT_EQ (retyped->count ("snare"), 1u);
    EXPECT_EQ (first->count ("kick"), 1u); // an older snapshot never changes

    bench.addSample ("/lib/b.wav", "snare");
    ++bench.indexGeneration;
    // Two snares: the retyped a.wav and the new b.wav.
    EXPECT_EQ (pool.currentSnapshot()->at ("snare").size(), 2u);

    // An equal configuration reports no change. Switching off the one roll folder does, and leaves
    // no file to draw from, so the next snapshot is empty.
    EXPECT_FALSE (pool.setConfig (folderMode ({"/lib"})));
    EXPECT_TRUE (pool.setConfig (folderMode ({"/lib"}, {"/lib"})));
    EXPECT_TRUE (pool.currentSnapshot()->empty());
    // The changed source woke the thread, which keeps the snapshot in step.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return pool.isThreadRunning(); }));
}
