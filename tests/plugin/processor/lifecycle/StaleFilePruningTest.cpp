/*
 * Checks the deletion of old sample files: what a run removes and leaves, that it can work beside
 * a writer without losing files, and that a process launches it once for both of its folders. Test
 * files get their age from a modification time set relative to one fixed moment, and a limit of 30
 * days parts old from recent. The first two tests call the pruning directly, while the last goes
 * through the launch and waits for it to finish.
 */
#include "plugin/processor/lifecycle/StaleFilePruning.h"
#include "plugin/model/files/EmbeddedSamples.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace
{
// Taken once, so that file ages and limits share one base and 29 and 31 days fall clearly on
// either side of 30.
const auto now = juce::Time::getCurrentTime();

juce::File fileAged (const juce::File& file, int days)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
    // Has to follow the write, which stamps the file with the current time.
    file.setLastModificationTime (now - juce::RelativeTime::days (days));
    return file;
}

void link (const juce::File& target, const juce::File& at)
{
    at.getParentDirectory().createDirectory();
    // Throws when the link cannot be made, so the test fails instead of passing without its links.
    std::filesystem::create_symlink (target.getFullPathName().toStdString(), at.getFullPathName().toStdString());
}
} // namespace

TEST (StaleFilePruning, DeletesOldFilesOfSubfoldersAndEmptiedSubfoldersOnly)
{
    vq_test::TemporaryFolder temp;
    const auto folder = temp / "Session Samples";
    const auto outside = temp / "outside";
    // At 400 days it is far past the limit and would be deleted if the pruning followed one of the
    // links to its folder.
    const auto outsideOld = fileAged (outside.getChildFile ("precious.wav"), 400);
    const auto limit = now - juce::RelativeTime::days (30);

    const auto old = fileAged (folder.getChildFile ("a/old.wav"), 31);
    // Recent, but hidden: it does not keep its folder once old.wav is gone.
    fileAged (folder.getChildFile ("a/.recent"), 0);
    const auto young = fileAged (folder.getChildFile ("b/young.wav"), 29);
    const auto loose = fileAged (folder.getChildFile ("loose.wav"), 90);
    link (outside, folder.getChildFile ("c/pointer"));
    fileAged (folder.getChildFile ("c/old.wav"), 31);
    link (outside, folder.getChildFile ("linked"));
    // A hidden link does not keep its folder either, unlike the visible one in c.
    link (outside, folder.getChildFile ("d/.hidden-link"));
    fileAged (folder.getChildFile ("d/old.wav"), 45);

    klom::pruneStaleFilesIn (folder, limit);

    EXPECT_FALSE (old.exists());
    EXPECT_FALSE (folder.getChildFile ("a").exists()) << "only a hidden file was left";
    EXPECT_TRUE (young.existsAsFile());
    EXPECT_TRUE (loose.existsAsFile()) << "files directly in the folder are not touched";
    EXPECT_FALSE (folder.getChildFile ("c/old.wav").exists());
    EXPECT_TRUE (folder.getChildFile ("c/pointer").isSymbolicLink()) << "a link is no regular file";
    EXPECT_TRUE (folder.getChildFile ("linked").isSymbolicLink());
    EXPECT_FALSE (folder.getChildFile ("d").exists());

    EXPECT_TRUE (outsideOld.existsAsFile()) << "nothing is followed through a link";
    EXPECT_TRUE (outside.isDirectory());
}

TEST (StaleFilePruning, SamplesWrittenWhileItRunsAreKept)
{
    // A session restored right after start-up writes its samples into fresh
    // subfolders while the pruning looks for empty ones.
    vq_test::TemporaryFolder temp;
    const auto folder = temp / "Session Samples";
    folder.createDirectory();
    const auto limit = now - juce::RelativeTime::days (30);
    const juce::MemoryBlock bytes ("sample bytes", 12);
    std::atomic<bool> writing{true};

    // Runs without a pause, so that a pass can fall between the creation of a subfolder and the
    // arrival of its file, the moment at which the folder looks empty.
    std::thread pruner (
        [&]
        {
            while (writing)
                klom::pruneStaleFilesIn (folder, limit);
        });

    int failedWrites = 0;

    for (int i = 0; i < 400; ++i)
        if (!klom::embedded_samples::writeReplacing (folder.getChildFile ("s" + juce::String (i) + "/kick.flac"),
                                                     bytes))
            ++failedWrites;

    // The pruner is stopped and joined before the files are counted, so no pass can still change
    // the result.
    writing = false;
    pruner.join();

    int missing = 0;

    // A missing file has size 0, so comparing with the 12 bytes written catches lost and cut-off
    // files alike.
    for (int i = 0; i < 400; ++i)
        if (folder.getChildFile ("s" + juce::String (i) + "/kick.flac").getSize() != 12)
            ++missing;

    EXPECT_EQ (failedWrites, 0);
    EXPECT_EQ (missing, 0);
}

TEST (StaleFilePruning, RunsOncePerProcessOverBothFolders)
{
    vq_test::TemporaryFolder temp;
    // Set before the launch, so that the data folders are looked up below the temporary folder.
    vq_test::ScopedEnvironment home ("XDG_DATA_HOME", temp.folder.getFullPathName().toRawUTF8());
    const auto root = temp.folder.getChildFile ("VANTORQUELL/KLOM");
    const auto session = fileAged (root.getChildFile ("Session Samples/0123/kick.wav"), 31);
    const auto picks = fileAged (root.getChildFile ("Dice Picks/set/snare.wav"), 31);

    // The count belongs to the process, so this holds only while nothing else in it has launched
    // the pruning.
    EXPECT_EQ (klom::StaleFilePruning::launches(), 0);
    klom::StaleFilePruning::launchOnce();
    klom::StaleFilePruning::launchOnce();
    EXPECT_EQ (klom::StaleFilePruning::launches(), 1);

    ASSERT_TRUE (klom::StaleFilePruning::waitUntilDone (20000));
    EXPECT_FALSE (session.exists());
    EXPECT_FALSE (picks.exists());
    // The folder itself stays, although its only subfolder was emptied and removed.
    EXPECT_TRUE (root.getChildFile ("Session Samples").isDirectory());
}
