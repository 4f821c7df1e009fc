/*
 * Checks how tags are cleaned up, merged, read from and written to a text file with one tag per
 * line, and collected from the presets in a tree. Reading normalises the lines, drops blanks and
 * repeats, and returns them in natural order, while collecting from a tree leaves the spelling
 * alone.
 */
#include "plugin/model/kit/KitTags.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
namespace kt = klom::kit_tags;

TEST (KitTags, NormalisingAndMerging)
{
    // Commas and line ends turn into blanks before the text is trimmed, so a tag cannot split a
    // comma list or a line of the file.
    const std::pair<const char*, const char*> normalised[] = {
        {"warm", "WARM"}, {"  lo-fi \t", "LO-FI"}, {"a,b", "A B"}, {"\r\n", ""}, {"", ""}, {"x\ny", "X Y"}};

    for (const auto& [text, expected] : normalised)
        EXPECT_EQ (kt::normalise (text), expected) << text;

    const auto merged = kt::mergeSorted ({"TAG10", "warm"}, {"tag2", "Warm", "", " ", "TAG1", "tag10"});
    EXPECT_EQ (merged, juce::StringArray ({"TAG1", "TAG2", "TAG10", "warm"}))
        << "natural order, TAG2 before TAG10; the base stays as it was, repeats ignoring case are left out";
}

TEST (KitTags, TheBuiltInTags)
{
    EXPECT_EQ (kt::builtInTags().size(), 22);
    EXPECT_EQ (kt::builtInTags()[0], "VINTAGE");
    EXPECT_EQ (kt::builtInTags()[19], "LO-FI");
    EXPECT_EQ (kt::builtInTags()[21], "ACOUSTIC");
}

TEST (KitTags, TheFileIsReadWithAnyLineEndsAndWrittenInCrLf)
{
    vq_test::TemporaryFolder temp;
    const auto file = temp / "kitTags.txt";
    // Mixes LF, CR and CRLF with a blank line and a repeated tag, all in one file.
    file.replaceWithText ("lo-fi\n\nWarm \rTAG10\r\ntag2\nwarm\n");

    EXPECT_EQ (kt::readFile (file), juce::StringArray ({"LO-FI", "TAG2", "TAG10", "WARM"}));

    const auto written = (temp / "sub").getChildFile ("kitTags.txt");
    ASSERT_TRUE (kt::writeFile (written, {"A B", "TAG2", "TAG10"}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (written.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "A B\r\nTAG2\r\nTAG10\r\n");
    EXPECT_EQ (
        (temp / "sub").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
        1)
        << "no temporary file is left beside it";
    // Counted again with hidden files included, so a hidden leftover would show too.
    EXPECT_EQ ((temp / "sub").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (KitTags, OnlyARegularFileIsRead)
{
    vq_test::TemporaryFolder temp;
    EXPECT_TRUE (kt::readFile (temp / "missing.txt").isEmpty());
    EXPECT_TRUE (kt::readFile (temp.folder).isEmpty());

    // Opening a FIFO for reading waits until something writes to it, so the kind of file must be
    // checked before opening.
    const auto fifo = temp / "fifo";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (kt::readFile (fifo).isEmpty()) << "a FIFO would block the message thread";
    // A device with no end, so reading it to the end would never finish.
    EXPECT_TRUE (kt::readFile (juce::File ("/dev/zero")).isEmpty());
}

TEST (KitTags, TagsInUseAreCollectedFromEveryKit)
{
    juce::ValueTree root ("ROOT");
    juce::ValueTree kits ("KITS");
    kits.appendChild (juce::ValueTree ("KIT_PRESET", {{"name", "a"}, {"tag", "WARM, dark"}}), nullptr);
    kits.appendChild (juce::ValueTree ("KIT_PRESET", {{"name", "b"}}), nullptr);
    juce::ValueTree deeper ("X");
    deeper.appendChild (juce::ValueTree ("KIT_PRESET", {{"tag", "lo-fi"}}), nullptr);
    root.appendChild (kits, nullptr);
    root.appendChild (deeper, nullptr);

    // The text is split at commas without trimming, which is why " dark" keeps its blank. The
    // preset without a tag adds nothing, and presets are found at different depths.
    EXPECT_EQ (kt::usedIn (root), juce::StringArray ({"WARM", " dark", "lo-fi"}));
}
} // namespace
