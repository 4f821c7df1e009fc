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

    Library() { data.createDirectory(); }

    juce::StringArray roots() const
    {
        return {factory.getFullPathName(), imported.getFullPathName(), dicePicks.getFullPathName()};
    }

    static juce::File touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return file;
    }

    void cache (const juce::Array<juce::File>& files) const
    {
        juce::StringArray lines;

        for (const auto& f : files)
            lines.add (f.getFullPathName());

        klom::writeLines (data.getChildFile ("sampleIndex.txt"), lines);
    }
};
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
             const auto kick = Library::touch (l.factory.getChildFile ("drums/kick.wav"));
             Library::touch (l.imported.getChildFile ("notes.txt"));
             l.cache ({kick});
         },
         false},
        {"factory folder holds audio that no cached entry lies in",
         [] (Library& l)
         {
             Library::touch (l.factory.getChildFile ("drums/kick.WAV"));
             l.cache ({Library::touch (l.imported.getChildFile ("snare.wav"))});
         },
         true},
        {"a cached file is gone",
         [] (Library& l)
         {
             const auto kick = Library::touch (l.factory.getChildFile ("kick.wav"));
             l.cache ({kick, l.factory.getChildFile ("gone.wav")});
         },
         true},
        {"no user folder and no existing root, whatever the cache",
         [] (Library& l) { l.cache ({l.temp / "elsewhere.wav"}); }, false},
    };

    for (const auto& c : cases)
    {
        Library library;
        c.arrange (library);
        klom::SampleIndex index (library.data, library.roots());

        EXPECT_EQ (index.getScansStarted() == 1, c.scans) << c.name;
        EXPECT_EQ (index.getGeneration(), 1u) << c.name;
    }
}

TEST (SampleIndex, LoadsTheCacheInFileOrderAndDropsVanishedFiles)
{
    Library library;
    const auto b = Library::touch (library.factory.getChildFile ("b.wav"));
    const auto a = Library::touch (library.factory.getChildFile ("a.flac"));
    library.data.getChildFile ("sampleIndex.txt")
        .replaceWithText (b.getFullPathName() + "\r\n   \r" + (library.temp / "gone.wav").getFullPathName() + "\n" +
                          a.getFullPathName());

    klom::SampleIndex index (library.data, library.roots());
    const auto entries = index.copyEntries();

    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].file, b);
    EXPECT_EQ (entries[0].name, "b");
    EXPECT_EQ (entries[1].file, a);
    EXPECT_EQ (index.getScansStarted(), 1);
}

TEST (SampleIndex, RootsAreKeptOnceAndUserFoldersLoseLibraryRoots)
{
    Library library;
    library.factory.createDirectory();
    library.dicePicks.createDirectory();
    const auto mine = (library.temp / "mine").getFullPathName();
    klom::writeLines (library.data.getChildFile ("sampleFolders.txt"),
                      {library.factory.getFullPathName(), mine, "  ", library.dicePicks.getFullPathName()});

    auto roots = library.roots();
    roots.add (library.factory.getFullPathName());
    klom::SampleIndex index (library.data, roots);

    EXPECT_EQ (index.getLibraryRoots(), library.roots());
    EXPECT_EQ (index.getExistingRoots(),
               juce::StringArray (library.factory.getFullPathName(), library.dicePicks.getFullPathName()));
    EXPECT_EQ (index.getUserFolders(), juce::StringArray (mine));
    EXPECT_EQ (index.scanRoots(),
               juce::StringArray (library.factory.getFullPathName(), library.dicePicks.getFullPathName(), mine));
}

TEST (TextLines, SplitAtEveryLineEndDroppingBlankLinesAndJoinWithCrLf)
{
    vq_test::TemporaryFolder temp;
    const auto file = temp / "sub/lines.txt";

    klom::writeLines (file, {"one", " two ", "three"});
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "one\r\n two \r\nthree");

    file.replaceWithText ("a\rb\r\n\r\n \t\nc\n");
    EXPECT_EQ (klom::readLines (file), juce::StringArray ("a", "b", "c"));
    EXPECT_TRUE (klom::readLines (temp / "missing.txt").isEmpty());
    EXPECT_TRUE (klom::readLines (temp.folder).isEmpty());

    klom::writeLines (file, {});
    EXPECT_EQ (file.getSize(), 0);
    EXPECT_EQ (temp.folder.getChildFile ("sub").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
