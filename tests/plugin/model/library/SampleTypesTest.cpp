/*
 * Checks how a sample gets its type: from a stored override for its path if that answers,
 * otherwise from words in the file name and the folders above it. The stored side is tested both
 * ways, by reading a tab separated text with awkward lines and by comparing the written bytes.
 * Guessing depends on names alone, so a table of names covers it, and the last test repeats some
 * of them under other locales. Where a stored text is to be read, it has to be on disk before the
 * object is created.
 */
#include "plugin/model/library/SampleTypes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "TestSupport.h"

// Fields are mode, type and path, and a line may end in CR LF, LF or a lone CR. The line with only
// two fields is dropped and ride.wav appears twice, so six lines leave four overrides.
TEST (SampleTypes, OverridesComeFromTheFileAndAnswerForTheirPath)
{
    vq_test::TemporaryFolder temp;
    const auto kick = temp / "Kick 01.wav";
    const auto snare = temp / "snare.wav";
    const auto hat = temp / "hat.wav";
    const auto ride = temp / "ride.wav";

    (temp / "sampleTypes.txt")
        .replaceWithText ("user\tboom\t" + kick.getFullPathName() +
                          "\r\n"
                          "removed\t\t" +
                          snare.getFullPathName() +
                          "\n"
                          "auto\tkick\t" +
                          hat.getFullPathName() +
                          "\r"
                          "user\tonly two fields\n"
                          "user\tfirst\t" +
                          ride.getFullPathName() +
                          "\n"
                          "USER\t second\t" +
                          ride.getFullPathName() + "\textra\n");

    klom::SampleTypes types (temp.folder);

    const auto k = types.typeFor (kick);
    EXPECT_EQ (k.type, "boom");
    EXPECT_EQ (k.origin, klom::SampleTypes::setByUser);

    // A removed entry answers with an empty type and stops there; otherwise the word snare in the
    // name would have given a type.
    const auto s = types.typeFor (snare);
    EXPECT_EQ (s.type, "");
    EXPECT_EQ (s.origin, klom::SampleTypes::removedByUser);

    // An automatic entry is kept but never answers; a later line replaces an earlier one.
    // (it answers from the names instead).
    EXPECT_EQ (types.typeFor (hat).origin, klom::SampleTypes::guessed);
    EXPECT_EQ (types.typeFor (hat).type, "hat");
    EXPECT_EQ (types.copyOverrides().at (hat.getFullPathName()).type, "kick");
    // The mode is case sensitive: USER is not taken for user and the entry falls back to
    // automatic. The type loses its leading space and the fourth field is ignored.
    EXPECT_EQ (types.copyOverrides().at (ride.getFullPathName()).mode, klom::SampleTypes::Mode::automatic);
    EXPECT_EQ (types.copyOverrides().at (ride.getFullPathName()).type, "second");
    EXPECT_EQ (types.copyOverrides().size(), 4u);
    // A load moves the generation once, not once per line.
    EXPECT_EQ (types.getGeneration(), 1u);
}

TEST (SampleTypes, MissingFileOrFolderGivesNoOverrides)
{
    vq_test::TemporaryFolder temp;
    EXPECT_TRUE (klom::SampleTypes (temp.folder).copyOverrides().empty());

    (temp / "sampleTypes.txt").createDirectory();
    // A folder standing where the text file should be counts as no file at all.
    EXPECT_TRUE (klom::SampleTypes (temp.folder).copyOverrides().empty());
}

TEST (SampleTypes, SanitizeTurnsLineAndFieldBreaksIntoSpaces)
{
    // Tab, CR and LF become one space each and the ends are trimmed. The CR LF pair therefore
    // leaves two spaces between drum and x, as runs are not collapsed.
    EXPECT_EQ (klom::sanitizeTsvField ("\t kick\tdrum\r\nx \n"), "kick drum  x");
    EXPECT_EQ (klom::sanitizeTsvField (""), "");
}

namespace
{
juce::String guess (const juce::String& file, const juce::String& folder = {}, const juce::StringArray& further = {})
{
    return klom::SampleTypes::guessTypeFromName (file, folder, further);
}
} // namespace

TEST (SampleTypes, GuessingFromNames)
{
    // An empty expected type means undecided, either because no word matched or because two types
    // conflict. For 808 in One Shots with Drums and Toms above, the file name, One Shots and Drums
    // give nothing, so Toms decides.
    const struct
    {
        const char* file;
        const char* folder;
        juce::StringArray further;
        const char* expected;
    } cases[] = {
        {"Kick 01", "Anything", {}, "kick"},
        {"Hit 01", "Kicks", {}, "kick"},
        {"Kick & Snare", "Kicks", {}, ""},   // conflict: folders not consulted
        {"Ride Crash", "", {}, "ride"},      // both count as cymbal: no conflict
        {"Percussion Loop", "", {}, "perc"}, // main comes before samples
        {"Bass Loop", "", {}, "bass"},
        {"Piano Loop", "", {}, "samples"},
        {"Vocal Chop", "", {}, "voice"},
        {"808", "", {}, ""},
        {"808", "Claps", {}, "clap"},
        {"808", "One Shots", {"Drums", "Toms"}, "tom"}, // further folders, nearest first
        {"808", "Hits", {"Snares", "Kicks"}, "snare"},
        {"subkick", "", {}, ""}, // "sub" has no beginning test
        {"subkick", "BD", {}, "kick"},
        {"BD_Tight_01", "", {}, "kick"},
        {"OpenHat", "", {}, "hat"}, // open, hat
        {"HHat", "", {}, "hat"},    // h, hat
        {"kickSnare", "", {}, ""},  // kick, snare: conflict
        {"Hihats", "", {}, "hat"},
        {"claps", "", {}, "clap"}, // singular
        {"bass", "", {}, "bass"},  // not made singular to "bas"
        {"Shakers_Egg", "", {}, "shaker"},
        {"Egg Kick", "", {}, ""},       // shaker and kick
        {"Conga Kick", "", {}, "perc"}, // perc is no conflict type; first word decides
        {"Kickdrum Long", "", {}, "kick"},
        {"Kickers", "", {}, "kick"},         // begins with "kick"
        {"Chord Stab", "Kicks", {}, "kick"}, // main in folders before chord in file
        {"Big Stab", "", {}, "chord"},
        {"Pluck", "Vocals", {}, "lead"}, // lead before voice
        {"Adlib", "", {}, "voice"},
        {"Warm Pad", "", {}, "samples"},
        {"Warm", "Pads", {}, ""}, // samples: the file name only
        {"Texture", "Vocal", {}, "voice"},
        {"Riser", "", {}, "fx"},
        {"Tom_Tom", "", {}, "tom"},
        {"", "", {}, ""},
        {"Bdé 01", "", {}, "kick"},    // é is no letter: only separates
        {"naïveKick", "", {}, "kick"}, // na, ve, kick
    };

    // The names go into the failure message because the line number is the same for the whole
    // table.
    for (const auto& c : cases)
        EXPECT_EQ (guess (c.file, c.folder, c.further), c.expected) << c.file << " in " << c.folder;
}

TEST (SampleTypes, TypeForUsesOverridesThenNames)
{
    vq_test::TemporaryFolder temp;
    klom::SampleTypes types (temp.folder);
    // None of these paths is created on disk: typeFor needs only the path text. Reach is counted
    // from the file upwards, so in Toms/q/r/808.wav the folder Toms is the third one and still
    // counts.
    const auto deep = temp.folder.getChildFile ("a/b/c");
    const auto hit = deep.getChildFile ("Kicks/Hit 01.wav");
    const auto clash = deep.getChildFile ("Kicks/Kick & Snare.wav");
    const auto plain = deep.getChildFile ("x/808.wav");
    const auto inToms = temp.folder.getChildFile ("Toms/p/q/r/s/808.wav");

    EXPECT_EQ (types.typeFor (hit).type, "kick");
    EXPECT_EQ (types.typeFor (hit).origin, klom::SampleTypes::guessed);
    // Kick and snare in one name conflict, and that ends the search, so the Kicks folder cannot
    // settle it.
    EXPECT_EQ (types.typeFor (clash).origin, klom::SampleTypes::none);
    EXPECT_EQ (types.typeFor (plain).type, "");
    EXPECT_EQ (types.typeFor (inToms).type, ""); // four folders up: out of reach
    EXPECT_EQ (types.typeFor (temp.folder.getChildFile ("Toms/q/r/808.wav")).type, "tom");
    // A file directly in the root has no folder names to offer, and its own name must be enough.
    EXPECT_EQ (types.typeFor (juce::File ("/Kick.wav")).type, "kick");

    // Compared relative to this value, since loading has already moved the counter.
    const auto generation = types.getGeneration();
    types.setOverride (hit, klom::SampleTypes::Mode::user, "Boom");
    EXPECT_EQ (types.typeFor (hit).type, "Boom");
    EXPECT_EQ (types.typeFor (hit).origin, klom::SampleTypes::setByUser);
    types.setOverride (plain, klom::SampleTypes::Mode::removed, "");
    EXPECT_EQ (types.typeFor (plain).origin, klom::SampleTypes::removedByUser);
    // An automatic override is stored and counts as a change, but the answer still comes from the
    // names, which conflict here.
    types.setOverride (clash, klom::SampleTypes::Mode::automatic, "kick");
    EXPECT_EQ (types.typeFor (clash).origin, klom::SampleTypes::none);
    EXPECT_EQ (types.getGeneration(), generation + 3);

    types.clearOverride (hit);
    types.clearOverride (hit); // nothing to remove: the generation still moves
    EXPECT_EQ (types.getGeneration(), generation + 5);
    EXPECT_EQ (types.typeFor (hit).origin, klom::SampleTypes::guessed);
}

TEST (SampleTypes, TheFileAsWritten)
{
    vq_test::TemporaryFolder temp;
    const auto data = temp.folder.getChildFile ("user root");
    const auto file = data.getChildFile ("sampleTypes.txt");

    {
        klom::SampleTypes types (data);
        types.writeOverrides(); // an empty map, into a folder that did not exist
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // With no overrides the text is a single line break rather than zero bytes.
    EXPECT_EQ (bytes.toString(), "\r\n");

    klom::SampleTypes types (data);
    // The last two paths contain a tab and a line break, which the format cannot hold. Written
    // raw, the second would end its line at /s/l and the rest would read back as a kick override
    // for /s/z.wav.
    const juce::File b ("/s/b.wav"), a ("/s/a.wav"), c ("/s/c.wav"), tabbed ("/s/t\tx.wav"),
        broken ("/s/l\nuser\tkick\t/s/z.wav");
    types.setOverride (b, klom::SampleTypes::Mode::removed, "");
    // The tab in the type becomes a space when written; unlike a path, a type can be altered
    // without pointing at another file.
    types.setOverride (a, klom::SampleTypes::Mode::user, "big\tboom");
    types.setOverride (c, klom::SampleTypes::Mode::automatic, "kick");
    types.setOverride (tabbed, klom::SampleTypes::Mode::user, "x");
    types.setOverride (broken, klom::SampleTypes::Mode::user, "x");
    types.writeOverrides();

    // Loading appends to the block, so the two bytes from the first read have to be cleared.
    ASSERT_TRUE (file.loadFileAsData (bytes = {}));
    // Lines come out sorted by path, although b was set before a. The removed entry keeps its
    // empty middle field so that the path stays third.
    EXPECT_EQ (bytes.toString(), "user\tbig boom\t/s/a.wav\r\n"
                                 "removed\t\t/s/b.wav\r\n"
                                 "auto\tkick\t/s/c.wav\r\n");
    EXPECT_EQ (types.typeFor (tabbed).type, "x"); // kept in memory, only left out of the file

    // Read back as written; no temporary file is left beside it.
    klom::SampleTypes again (data);
    EXPECT_EQ (again.typeFor (a).type, "big boom");
    EXPECT_EQ (again.copyOverrides().size(), 3u);
    EXPECT_EQ (data.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    // This count includes hidden files, so a hidden leftover would make it 2.
    EXPECT_EQ (data.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (SampleTypes, TheSameTypesUnderAnotherLocale)
{
    const juce::StringArray names{"Bdé 01", "ÉKick", "Snareß", "İHat", "naïveKick", "Caixa_Ç"};
    // Taken before any switch, as the reference for all locales tried below.
    juce::StringArray before;
    for (const auto& name : names)
        before.add (guess (name));

    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale (LC_ALL, nullptr);
    bool switched = false;
    for (const auto* locale : {"tr_TR.UTF-8", "de_DE.UTF-8", "C.UTF-8", "en_US.UTF-8"})
        if (std::setlocale (LC_ALL, locale) != nullptr)
        {
            switched = true;
            juce::StringArray after;
            for (const auto& name : names)
                after.add (guess (name));
            EXPECT_EQ (after, before) << locale;
        }

    std::setlocale (LC_ALL, saved.c_str());
    // Without at least one installed locale the loop would have compared nothing, so that counts
    // as a failure.
    EXPECT_TRUE (switched);
    // Equality alone would also hold if each guess were empty; this pins one real answer.
    EXPECT_EQ (before[0], "kick");
}
