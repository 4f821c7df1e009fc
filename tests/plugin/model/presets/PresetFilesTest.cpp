#include "plugin/model/presets/PresetFiles.h"
#include "plugin/model/files/SamplePaths.h"

#include <gtest/gtest.h>

#include "../files/RepeatingStream.h"
#include "TestSupport.h"

namespace
{
juce::File writeArchive (const juce::File& file, juce::InputStream* entry)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (entry, 9, "preset.xml", juce::Time::getCurrentTime());
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    builder.writeToStream (out, nullptr);
    return file;
}
} // namespace

TEST (PresetFiles, SmallArchivesThatInflateIntoHostileTextReadAsNoPreset)
{
    // A few kilobytes that nest forty thousand levels (the parser would
    // recurse through the stack), and a few dozen that inflate to sixteen
    // million elements (seconds and a gigabyte if parsed): both are refused
    // while inflating, after a small part of the text.
    struct Case
    {
        const char* what;
        std::string prefix, unit;
        juce::int64 count;
        std::string suffix;
        juce::int64 largestArchive;
    };

    const Case cases[] = {
        {"40,000 levels", "<KLOM>", "<a>", 40000, "", 4 * 1024},
        {"16 million elements", "<KLOM>", "<a/>", 16000000, "</KLOM>", 128 * 1024},
    };

    vq_test::TemporaryFolder temp;

    for (const auto& c : cases)
    {
        const auto file = writeArchive (temp.folder.getChildFile (juce::String (c.what) + ".preset"),
                                        new vq_test::RepeatingStream (c.prefix, c.unit, c.count, c.suffix));
        EXPECT_LT (file.getSize(), c.largestArchive) << c.what;
        EXPECT_FALSE (klom::readPresetFile (file).isValid()) << c.what;
    }

    // The same path reads a good archived preset.
    const auto good = writeArchive (temp / "good.preset",
                                    new vq_test::RepeatingStream ("<KLOM name=\"g\">", "<a/>", 1000, "</KLOM>"));
    EXPECT_EQ (klom::readPresetFile (good)["name"].toString(), "g");
}

TEST (PresetFiles, TextFilesHoldingOnlyByteOrderMarksReadAsEmpty)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        juce::String expected;
    };

    const Case cases[] = {
        {"a byte order mark", "\xef\xbb\xbf", ""},
        {"two byte order marks", "\xef\xbb\xbf\xef\xbb\xbf", juce::String::fromUTF8 ("\xef\xbb\xbf")},
        {"a byte order mark and text",
         "\xef\xbb\xbf"
         "abc",
         "abc"},
        {"a UTF-16 byte order mark", "\xff\xfe", ""},
        // Read 16 bits at a time from an odd address, this once gave "A".
        {"a UTF-8 byte order mark and a UTF-16 one", std::string ("\xef\xbb\xbf\xff\xfe\x41\x00", 7),
         juce::String::charToString (0xff) + juce::String::charToString (0xfe) + "A"},
        {"a UTF-16 text", std::string ("\xff\xfe\x41\x00\x42\x00", 6), "AB"},
        {"one byte", "a", "a"},
    };

    vq_test::TemporaryFolder temp;

    for (const auto& c : cases)
    {
        const auto plain = temp / "plain.txt";
        plain.replaceWithData (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (klom::readTextFile (plain), c.expected) << c.what;

        const auto zipped =
            writeArchive (temp / "zipped.preset", new juce::MemoryInputStream (c.bytes.data(), c.bytes.size(), true));
        EXPECT_EQ (klom::readTextFile (zipped), c.expected) << c.what;
    }
}
