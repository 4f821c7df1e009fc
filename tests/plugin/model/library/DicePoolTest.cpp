/*
 * Runs the pool against a library held in memory and checks when it rebuilds and which files a
 * snapshot holds. The pool draws on four callbacks: the file list, the type of a file and two
 * generation counters. After a change to the lists, a raised counter makes the pool's thread build
 * anew. The first test waits for that thread; the second calls `buildSnapshot` directly without
 * starting it.
 */
#include "plugin/model/library/DicePool.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
/** Feeds the pool from fixed lists that a test can change. */
struct FakeLibrary
{
    // Guards `files` and `types`, which the pool's thread reads while a test changes them. The
    // counters are atomic and do without it.
    std::mutex lock;
    std::vector<juce::File> files;
    std::map<juce::String, juce::String> types;
    std::atomic<juce::uint64> indexGeneration{1};
    std::atomic<juce::uint64> typesGeneration{1};
    std::atomic<int> fileReads{0};

    klom::DicePool::Feeds feeds()
    {
        // The callbacks keep `this`, so the library must outlive the pool. The tests declare it
        // first, so it is destroyed last.
        return {[this]
                {
                    ++fileReads;
                    const std::lock_guard l (lock);
                    return files;
                },
                [this] (const juce::File& f)
                {
                    const std::lock_guard l (lock);
                    // Checks with `count` first, since `[]` would insert an empty entry for an
                    // unknown path.
                    return types.count (f.getFullPathName()) ? types[f.getFullPathName()] : juce::String();
                },
                [this] { return indexGeneration.load(); }, [this] { return typesGeneration.load(); }};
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

TEST (DicePool, SavedKitsBuildNothingAndFolderModeFollowsTheIndex)
{
    FakeLibrary library;
    library.files = {juce::File ("/lib/drums/kick.wav")};
    library.types["/lib/drums/kick.wav"] = "kick";

    {
        // A default `RollSource` means saved kits. The block ends this pool before the next one
        // uses the same library.
        klom::DicePool pool (library.feeds(), klom::RollSource{});
        pool.start();
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return pool.isThreadRunning(); }));
        // Saved kits: the thread sleeps until woken and builds nothing.
        EXPECT_EQ (pool.getBuildCount(), 0);
        EXPECT_EQ (library.fileReads.load(), 0);
    }

    klom::DicePool pool (library.feeds(), folderMode ({"/lib"}));
    pool.start();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return pool.installedSnapshot() != nullptr; }));
    EXPECT_EQ (pool.installedSnapshot()->at ("kick").size(), 1u);

    {
        const std::lock_guard l (library.lock);
        library.files.push_back (juce::File ("/lib/drums/kick2.wav"));
        // The blanks around the type must be trimmed, or this file would land under a key of its
        // own and "kick" would stay at one.
        library.types["/lib/drums/kick2.wav"] = " kick\t";
    }
    // Raised after both lists are changed. The other way round, the pool could see the new number,
    // read the old lists and take itself to be up to date.
    ++library.indexGeneration;

    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            // Fetched once, so that both lookups see the same snapshot even if a new one is
            // installed in between.
            const auto s = pool.installedSnapshot();
            return s->count ("kick") && s->at ("kick").size() == 2;
        }));
}

TEST (DicePool, SnapshotTakesFilesOfSwitchedOnFoldersWithAType)
{
    FakeLibrary library;
    library.files = {juce::File ("/lib/a.wav"),       juce::File ("/lib/off/b.wav"),
                     juce::File ("/LIB/c.wav"),       juce::File ("/elsewhere/d.wav"),
                     juce::File ("/lib/untyped.wav"), juce::File ("/lib/off/on/e.wav")};
    library.types = {{"/lib/a.wav", "kick"},
                     {"/lib/off/b.wav", "kick"},
                     {"/LIB/c.wav", "snare"},
                     {"/elsewhere/d.wav", "hat"},
                     {"/lib/off/on/e.wav", "hat"}};

    // /lib/off takes b.wav out, and /lib/off/on below it brings e.wav back. c.wav counts because
    // case is ignored, d.wav lies outside, and untyped.wav has no type to be filed under.
    klom::DicePool pool (library.feeds(), folderMode ({"/lib", "/lib/off", "/lib/off/on"}, {"/lib/off"}));
    const auto snapshot = pool.buildSnapshot();

    // Counts types, not files: kick, snare and hat.
    ASSERT_EQ (snapshot->size(), 3u);
    EXPECT_EQ (snapshot->at ("kick").size(), 1u);
    EXPECT_EQ (snapshot->at ("kick")[0].file, juce::File ("/lib/a.wav"));
    EXPECT_EQ (snapshot->at ("kick")[0].folderPath, "/lib");
    EXPECT_EQ (snapshot->at ("snare")[0].file, juce::File ("/LIB/c.wav"));
    EXPECT_EQ (snapshot->at ("hat")[0].file, juce::File ("/lib/off/on/e.wav"));
    // Building also installs the result, so both pointers are the same.
    EXPECT_EQ (pool.installedSnapshot(), snapshot);

    // The longest listed folder wins, here /lib/off over /lib. /library merely begins with the
    // same letters as /lib and is not below it, so the answer is empty.
    EXPECT_EQ (klom::DicePool::rollFolderOf (juce::File ("/lib/off/b.wav"), {"/lib", "/lib/off"}), "/lib/off");
    EXPECT_EQ (klom::DicePool::rollFolderOf (juce::File ("/library/x.wav"), {"/lib"}), "");
}
