/*
 * Checks how the sample index starts from its cache, when it scans, what a scan publishes and
 * writes, and how the line files beneath it are read and written. A test lays out files through
 * Library, then builds a SampleIndex, whose constructor loads the cache and may start a scan in
 * the background. Tests follow progress by the generation number: 1 after loading, then one more
 * for each published list. Files and roots therefore have to be in place before the index is
 * built.
 */
#include "plugin/model/library/SampleIndex.h"
#include "plugin/model/library/TextLines.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
struct Library
{
    vq_test::TemporaryFolder temp{"klom-index"};
    juce::File data = temp / "data";
    juce::File factory = temp / "factory";
    juce::File imported = temp / "imported";
    juce::File dicePicks = temp / "picks";

    // The data folder exists from the start but the roots do not, so each test decides which roots
    // are there.
    Library() { data.createDirectory(); }

    juce::StringArray roots() const
    {
        return {factory.getFullPathName(), imported.getFullPathName(), dicePicks.getFullPathName()};
    }

    // The content is a single letter, not audio: these tests depend on names and places alone.
    static juce::File touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return file;
    }

    // Leaves the cache file an earlier run would have left. Paths are written unchecked, so a test
    // can list files that do not exist.
    void cache (const juce::Array<juce::File>& files) const
    {
        juce::StringArray lines;

        for (const auto& f : files)
            lines.add (f.getFullPathName());

        klom::writeLines (data.getChildFile ("sampleIndex.txt"), lines);
    }
};
// Accepts any generation from the wanted one on, since the scan publishes from another thread and
// may be ahead of this check. Gives up with false after 20 seconds.
bool waitForGeneration (const klom::SampleIndex& index, juce::uint64 generation)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (index.getGeneration() < generation && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    return index.getGeneration() >= generation;
}
} // namespace

TEST (SampleIndex, StartStepScansOnlyWhenTheCacheCannotBeTrusted)
{
    struct Case
    {
        const char* name;
        std::function<void (Library&)> arrange;
        bool scans;
    };

    const std::vector<Case> cases{
        {"no cache, factory folder exists", [] (Library& l) { l.factory.createDirectory(); }, true},
        {"every cached file exists; roots hold no audio or a listed file",
         [] (Library& l)
         {
             // The listed kick covers the factory root, and notes.txt is not audio, so the
             // imported root gives no reason to scan.
             const auto kick = Library::touch (l.factory.getChildFile ("drums/kick.wav"));
             Library::touch (l.imported.getChildFile ("notes.txt"));
             l.cache ({kick});
         },
         false},
        {"factory folder holds audio that no cached entry lies in",
         [] (Library& l)
         {
             // The cached snare exists, so the one reason to scan is the unlisted kick. Its
             // upper-case ending must still count as audio.
             Library::touch (l.factory.getChildFile ("drums/kick.WAV"));
             l.cache ({Library::touch (l.imported.getChildFile ("snare.wav"))});
         },
         true},
        {"a cached file is gone",
         [] (Library& l)
         {
             // One vanished entry is enough, even though the other covers the root.
             const auto kick = Library::touch (l.factory.getChildFile ("kick.wav"));
             l.cache ({kick, l.factory.getChildFile ("gone.wav")});
         },
         true},
        {"no user folder and no existing root, whatever the cache",
         [] (Library& l) { l.cache ({l.temp / "elsewhere.wav"}); }, false},
    };

    for (const auto& c : cases)
    {
        // Declared before the index, so the index and its scan are gone before the temporary
        // folder is deleted.
        Library library;
        c.arrange (library);
        klom::SampleIndex index (library.data, library.roots());

        // The decision is made inside the constructor, so the count can be read at once without
        // waiting for the scan.
        EXPECT_EQ (index.getScansStarted() == 1, c.scans) << c.name;

        // A scan publishes once; without one the cache stands.
        if (c.scans)
            EXPECT_TRUE (waitForGeneration (index, 2)) << c.name;
        else
            EXPECT_EQ (index.getGeneration(), 1u) << c.name;
    }
}

TEST (SampleIndex, LoadsTheCacheInFileOrderAndDropsVanishedFiles)
{
    // The cached files lie outside every root and no root exists, so no scan
    // replaces the loaded list while it is looked at.
    Library library;
    // Listed b before a, against the alphabet, so that a sort on loading would show.
    const auto b = Library::touch (library.temp.folder.getChildFile ("elsewhere/b.wav"));
    const auto a = Library::touch (library.temp.folder.getChildFile ("elsewhere/a.flac"));
    // Four lines with mixed line ends: two existing files, a blank line and a file that is gone.
    // The last two must not become entries.
    library.data.getChildFile ("sampleIndex.txt")
        .replaceWithText (b.getFullPathName() + "\r\n   \r" + (library.temp / "gone.wav").getFullPathName() + "\n" +
                          a.getFullPathName());

    klom::SampleIndex index (library.data, library.roots());
    const auto entries = index.copyEntries();

    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].file, b);
    EXPECT_EQ (entries[0].name, "b");
    EXPECT_EQ (entries[1].file, a);
    EXPECT_EQ (index.getScansStarted(), 0);
}

TEST (SampleIndex, RootsAreKeptOnceAndUserFoldersLoseLibraryRoots)
{
    Library library;
    library.factory.createDirectory();
    library.dicePicks.createDirectory();
    // This folder is never created. User folders are kept whether or not they exist, unlike the
    // roots in getExistingRoots().
    const auto mine = (library.temp / "mine").getFullPathName();
    // The file lists two library roots and a blank line around the real user folder; just the
    // latter may remain.
    klom::writeLines (library.data.getChildFile ("sampleFolders.txt"),
                      {library.factory.getFullPathName(), mine, "  ", library.dicePicks.getFullPathName()});

    auto roots = library.roots();
    // Names the factory root a second time, which getLibraryRoots() has to drop while keeping the
    // order.
    roots.add (library.factory.getFullPathName());
    klom::SampleIndex index (library.data, roots);

    EXPECT_EQ (index.getLibraryRoots(), library.roots());
    EXPECT_EQ (index.getExistingRoots(),
               juce::StringArray (library.factory.getFullPathName(), library.dicePicks.getFullPathName()));
    EXPECT_EQ (index.getUserFolders(), juce::StringArray (mine));
    // Existing library roots come first, then the user folders. The imported root was never
    // created and is left out.
    EXPECT_EQ (index.scanRoots(),
               juce::StringArray (library.factory.getFullPathName(), library.dicePicks.getFullPathName(), mine));
}

TEST (TextLines, SplitAtEveryLineEndDroppingBlankLinesAndJoinWithCrLf)
{
    vq_test::TemporaryFolder temp;
    // The folder "sub" does not exist yet, so writeLines has to create it.
    const auto file = temp / "sub/lines.txt";

    klom::writeLines (file, {"one", " two ", "three"});
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Blanks around a line are written as they are, and no line end follows the last line.
    EXPECT_EQ (bytes.toString(), "one\r\n two \r\nthree");

    file.replaceWithText ("a\rb\r\n\r\n \t\nc\n");
    // The empty line and the one made of a blank and a tab both go, which leaves three lines.
    EXPECT_EQ (klom::readLines (file), juce::StringArray ("a", "b", "c"));
    // A missing file and a folder both read as no lines, without an error.
    EXPECT_TRUE (klom::readLines (temp / "missing.txt").isEmpty());
    EXPECT_TRUE (klom::readLines (temp.folder).isEmpty());

    klom::writeLines (file, {});
    EXPECT_EQ (file.getSize(), 0);
    // The target is the one entry in its folder, so repeated writing leaves no helper file behind.
    EXPECT_EQ (temp.folder.getChildFile ("sub").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

namespace
{
// Reads the file raw, so a comparison also covers the line ends. A missing file gives an empty
// string.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString();
}

juce::StringArray namesOf (const klom::SampleIndex& index)
{
    juce::StringArray names;

    for (const auto& entry : index.copyEntries())
        names.add (entry.name);

    return names;
}
} // namespace

TEST (SampleIndex, RescanWithoutRootsPublishesAnEmptyIndexAtOnce)
{
    Library library;
    // The sample lies outside the roots and no root exists, so the constructor keeps the cached
    // entry and starts no scan.
    library.cache ({Library::touch (library.temp / "elsewhere/kick.wav")});
    klom::SampleIndex index (library.data, library.roots());
    ASSERT_EQ (index.copyEntries().size(), 1u);

    int updates = 0;
    // Counts by reference to a local. The check right after rescan() runs no message loop, so the
    // callback has to come before rescan() returns.
    index.onUpdated = [&] { ++updates; };
    index.rescan();

    EXPECT_EQ (updates, 1);
    EXPECT_TRUE (index.copyEntries().empty());
    EXPECT_EQ (index.getGeneration(), 2u);
    // The cache is emptied, not deleted. The sample itself still exists but belongs to no root, so
    // it leaves the index.
    EXPECT_TRUE (library.data.getChildFile ("sampleIndex.txt").existsAsFile());
    EXPECT_EQ (library.data.getChildFile ("sampleIndex.txt").getSize(), 0);
}

TEST (SampleIndex, ScanFindsEachAudioFileOnceSortedAndWritesBothFiles)
{
    Library library;
    // The same name in two roots and in different case: these are two files, and both have to be
    // kept.
    const auto kickUpper = Library::touch (library.factory.getChildFile ("one/Kick.WAV"));
    const auto kickLower = Library::touch (library.imported.getChildFile ("kick.wav"));
    const auto clap = Library::touch (library.imported.getChildFile ("mine/clap.aiff"));
    const auto bass = Library::touch (library.imported.getChildFile ("mine/Bass.mp3"));
    Library::touch (library.imported.getChildFile ("mine/loop.txt"));
    // A folder with an audio ending must not become an entry itself, but the file inside it must
    // be found.
    library.imported.getChildFile ("mine/folder.wav").createDirectory();
    Library::touch (library.imported.getChildFile ("mine/folder.wav/inside.ogg"));

    klom::SampleIndex index (library.data, library.roots());
    // Waits for the first scan, so that generation 3 further down can only come from the folder
    // added next.
    ASSERT_TRUE (waitForGeneration (index, 2));

    // A user folder inside a root: its files are indexed once.
    const auto mine = library.imported.getChildFile ("mine");
    EXPECT_TRUE (index.addFolder (mine));
    // The refusals in turn: a folder already added, a library root, a missing folder and a plain
    // file. None may change the list or start a scan.
    EXPECT_FALSE (index.addFolder (mine));
    EXPECT_FALSE (index.addFolder (library.imported));
    EXPECT_FALSE (index.addFolder (library.temp / "missing"));
    EXPECT_FALSE (index.addFolder (clap));
    EXPECT_EQ (index.getUserFolders(), juce::StringArray (mine.getFullPathName()));
    EXPECT_EQ (bytesOf (library.data.getChildFile ("sampleFolders.txt")), mine.getFullPathName());
    ASSERT_TRUE (waitForGeneration (index, 3));

    const auto entries = index.copyEntries();
    // Two kicks, clap, Bass and inside. loop.txt is no audio, and the files under "mine" count
    // once although a root and a user folder both reach them.
    ASSERT_EQ (entries.size(), 5u);
    // Bass before clap, so the order goes by name and ignores case.
    EXPECT_EQ (namesOf (index)[0], "Bass");
    EXPECT_EQ (namesOf (index)[1], "clap");
    EXPECT_EQ (namesOf (index)[2], "inside");
    // Which of the two kicks comes first is left open, so the names are compared without case.
    EXPECT_TRUE (namesOf (index)[3].equalsIgnoreCase ("kick"));
    EXPECT_TRUE (namesOf (index)[4].equalsIgnoreCase ("kick"));

    // Exact bytes: paths in index order joined by CR LF, none after the last.
    juce::StringArray paths;

    for (const auto& entry : entries)
        paths.add (entry.file.getFullPathName());

    EXPECT_EQ (bytesOf (library.data.getChildFile ("sampleIndex.txt")), paths.joinIntoString ("\r\n"));
    EXPECT_TRUE (paths.contains (kickUpper.getFullPathName()) && paths.contains (kickLower.getFullPathName()));
    EXPECT_TRUE (paths.contains (bass.getFullPathName()));

    // A second folder: both lines, CR LF between.
    const auto other = library.temp / "other";
    other.createDirectory();
    EXPECT_TRUE (index.addFolder (other));
    // The folder file is read right after addFolder, so it has to be written before that call
    // returns and not by the scan.
    EXPECT_EQ (bytesOf (library.data.getChildFile ("sampleFolders.txt")),
               mine.getFullPathName() + "\r\n" + other.getFullPathName());
    ASSERT_TRUE (waitForGeneration (index, 4));
}

TEST (SampleIndex, LinkLoopsEndAndAStopKeepsThePreviousIndex)
{
    Library library;
    const auto sample = Library::touch (library.factory.getChildFile ("a/snare.flac"));
    // The temporary folder's clean-up would follow the loop: the links go first,
    // even when an assertion below ends the test early.
    struct Links
    {
        juce::File back, self;
        // Declared after the library, so this runs before the temporary folder is removed. In a
        // full run the links are already deleted by then.
        ~Links()
        {
            back.deleteFile();
            self.deleteFile();
        }
    } links{library.factory.getChildFile ("a/back"), library.factory.getChildFile ("a/self")};

    // The called file is the target and the argument the link: "back" leads up to the factory
    // folder and "self" to the folder it lies in. A walk that followed them without a check would
    // never end.
    ASSERT_TRUE (library.factory.createSymbolicLink (library.factory.getChildFile ("a/back"), true));
    ASSERT_TRUE (library.factory.getChildFile ("a").createSymbolicLink (library.factory.getChildFile ("a/self"), true));

    {
        klom::SampleIndex index (library.data, library.roots());
        ASSERT_TRUE (waitForGeneration (index, 2));
        ASSERT_GE (index.copyEntries().size(), 1u);
        // The bounds leave room for the same sample being found again through a link. What matters
        // is that the scan ends.
        EXPECT_LE (index.copyEntries().size(), 4u);
        EXPECT_EQ (index.copyEntries()[0].name, "snare");
    }

    // The links go before the second index is built, since samples found through them would spoil
    // the count of 3001.
    EXPECT_TRUE (links.back.deleteFile());
    EXPECT_TRUE (links.self.deleteFile());

    // Many files: destroying the index while it scans leaves the cache as it was.
    for (int i = 0; i < 3000; ++i)
        Library::touch (library.imported.getChildFile ("bulk/s" + juce::String (i) + ".wav"));

    // Written by the first index, so it lists the snare but none of the 3000 new files.
    const auto cacheBefore = bytesOf (library.data.getChildFile ("sampleIndex.txt"));

    {
        // The imported root now holds audio that the cache does not list, so a scan starts. The
        // scope ends at once and the destructor meets it at work.
        klom::SampleIndex index (library.data, library.roots());
        EXPECT_EQ (index.getScansStarted(), 1);
    }

    // Read after the destructor has returned, when no scan can still be writing.
    const auto cacheAfter = bytesOf (library.data.getChildFile ("sampleIndex.txt"));
    // Either the scan was stopped (file untouched) or it had already finished
    // (all 3001 files); never half of it.
    if (cacheAfter != cacheBefore)
    {
        // The 3000 bulk files and the snare.
        EXPECT_EQ (klom::readLines (library.data.getChildFile ("sampleIndex.txt")).size(), 3001);
    }
}

TEST (TextLines, LinesHoldingLineEndsAreLeftOut)
{
    vq_test::TemporaryFolder temp;
    const auto file = temp / "list.txt";
    // An entry with a line end inside would read back as two lines, the second a path nobody
    // listed. It is dropped whole, so not even "/b/two" is written.
    klom::writeLines (file, {"/a/one.wav", "/b/two\r\n/etc/forged.wav", "/c/three\n.wav", "/d/four.wav"});
    EXPECT_EQ (bytesOf (file), "/a/one.wav\r\n/d/four.wav");
    // An empty list replaces the earlier content instead of leaving it in place.
    klom::writeLines (file, {});
    EXPECT_EQ (file.getSize(), 0);
}
