/*
 * Runs loadRollSource() over a table of settings files and compares the mode, the instruments flag
 * and the two folder lists. Roots lays out the paths inside a temporary folder, and its load()
 * passes them on as the index roots. Each row arranges the file first, because the load reads it
 * once.
 */
#include "plugin/model/library/RollSource.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
struct Roots
{
    // Declared first, because the paths below are built from it while the struct is initialised.
    vq_test::TemporaryFolder temp{"klom-roll"};
    juce::File factory = temp / "factory";
    juce::File imported = temp / "imported";
    juce::File picks = temp / "picks";
    juce::String user = (temp / "mine").getFullPathName();

    juce::StringArray indexRoots() const
    {
        // The picks folder is an index root, yet the default folder list leaves it out.
        return {factory.getFullPathName(), imported.getFullPathName(), picks.getFullPathName(), user};
    }

    klom::RollSource load() const { return klom::loadRollSource (temp.folder, indexRoots(), factory, picks); }

    void write (const juce::String& text) const { (temp / "rollSource.txt").replaceWithText (text); }
};
} // namespace

TEST (RollSource, ReaderTable)
{
    // Expected folders are functions, since the paths are known only once the row's temporary
    // folder exists.
    struct Case
    {
        const char* name;
        std::function<void (const Roots&)> arrange;
        int mode;
        bool instruments;
        std::function<juce::StringArray (const Roots&)> folders;
        std::function<juce::StringArray (const Roots&)> foldersOff;
    };

    auto none = [] (const Roots&) { return juce::StringArray(); };
    auto factoryOnly = [] (const Roots& r) { return juce::StringArray (r.factory.getFullPathName()); };

    // Mode 0 is what "saved kits" reads as, and 1 what "folders" reads as. An unknown word such as
    // "anywhere" gives 1 while a folder is still switched on. Instruments stay on unless the file
    // turns them off with 0. A switched-off folder appears in both lists, repeats are dropped, and
    // "/x " keeps its trailing blank. A list line makes an empty list count as intended; without
    // it the factory folder steps in.
    const std::vector<Case> cases{
        {"no file: every default folder, folder mode", [] (const Roots&) {}, 1, true,
         [] (const Roots& r)
         { return juce::StringArray (r.factory.getFullPathName(), r.imported.getFullPathName(), r.user); },
         none},
        {"a folder in place of the file counts as no file",
         [] (const Roots& r) { (r.temp / "rollSource.txt").createDirectory(); }, 1, true,
         [] (const Roots& r)
         { return juce::StringArray (r.factory.getFullPathName(), r.imported.getFullPathName(), r.user); },
         none},
        {"saved kits, instruments off, explicit empty list",
         [] (const Roots& r) { r.write ("mode\tsaved kits\r\ninstruments\t0\r\nlist\t1\r\n"); }, 0, false, none, none},
        {"every folder switched off reads as saved kits",
         [] (const Roots& r) { r.write ("mode\tfolders\nlist\t1\nfolderoff\t/a\nfolderoff\t/b\nfolderoff\t/a\n"); }, 0,
         true, [] (const Roots&) { return juce::StringArray ("/a", "/b"); },
         [] (const Roots&) { return juce::StringArray ("/a", "/b"); }},
        {"no list line and no folders: the factory folder alone, mode as written",
         [] (const Roots& r) { r.write ("mode\t folders \ninstruments\tyes\n"); }, 1, true, factoryOnly, none},
        {"no list line, nothing said of the mode", [] (const Roots& r) { r.write ("colour\tred\n"); }, 0, true,
         factoryOnly, none},
        {"folders taken as written, once, with a switched-off one",
         [] (const Roots& r)
         { r.write ("mode\tanywhere\rfolder\t/x \nfolder\t/x \nfolderoff\t/y\nfolder\t\nlist\t1\n"); },
         1, true, [] (const Roots&) { return juce::StringArray ("/x ", "/y"); },
         [] (const Roots&) { return juce::StringArray ("/y"); }},
    };

    for (const auto& c : cases)
    {
        // A new folder for each row, so no settings file is left over from the row before.
        Roots roots;
        c.arrange (roots);
        const auto source = roots.load();

        EXPECT_EQ (source.mode, c.mode) << c.name;
        EXPECT_EQ (source.instruments, c.instruments) << c.name;
        EXPECT_EQ (source.folders, c.folders (roots)) << c.name;
        EXPECT_EQ (source.foldersOff, c.foldersOff (roots)) << c.name;
    }
}
