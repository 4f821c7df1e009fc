/*
 * Checks the log that a program keeps about itself: its stamps, file names, on/off setting,
 * clean-up, size limit and use from several threads. The tests drive static functions and then
 * read the files they leave behind, so the file's exact bytes are the contract. The usual path is
 * initialise, which reads the setting and clears out old logs, then log, whose first line creates
 * the file, and setEnabled, which writes the setting and deletes logs. The fixture gives each test
 * a fresh folder and a fixed time zone, but doesn't reset the Diagnostics state itself.
 */
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/diagnostics/SystemDescription.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// The diagnostics state is one per process and initialise works once, so every
// test that initialises it is a TEST of its own: CTest runs each in a process of
// its own.

using vq_networking::Diagnostics;

namespace
{
// Covers the 23 characters of a stamp, 10 for the date, a space and 12 for the time. regex_match
// needs the whole string to fit, so callers cut the stamp off first.
const std::regex stampPattern (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");

// tzset() makes the C library read TZ again. The change holds for the whole process and isn't
// undone, so a test that depends on the zone sets it itself.
void setTimeZone (const char* tz)
{
    setenv ("TZ", tz, 1);
    tzset();
}

// Keeps empty lines but doesn't count a closing line end as one more: "a\n\nb\n" gives "a", "" and
// "b". A last line without a line end is still returned, so a cut-off file would show.
std::vector<std::string> splitLines (const juce::String& text)
{
    std::vector<std::string> lines;
    std::string current;

    for (auto c : text.toStdString())
    {
        if (c == '\n')
        {
            lines.push_back (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }

    if (!current.empty())
        lines.push_back (current);

    return lines;
}

// Uses the log's own format. Its fields have fixed widths and run from year to millisecond, so
// comparing two stamps as strings compares their times, as long as the zone stays the same.
juce::String now() { return Diagnostics::timestamp (juce::Time::getCurrentTime()); }

// Creates missing folders on the way and writes the bytes as they are, with no conversion of line
// ends. It returns void because ASSERT_TRUE leaves the function with a plain return.
void writeFile (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
}

juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;

    for (const auto& f : files)
        names.add (f.getFileName());

    return names;
}

class DiagnosticsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Stamps are local time: fix the zone before anything is logged.
        setTimeZone ("UTC0");
        // The random name keeps tests running side by side in separate processes out of each
        // other's files.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vq-diagnostics-test-" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        // Only root exists at this point. Diagnostics is left to be created by writeFile or by
        // initialise, so a test can see whether it appears.
        folder = root.getChildFile ("Diagnostics");
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::File root, folder;
};
} // namespace

TEST (DiagnosticsTimestamp, IsLocalTimeWithThreeDigitMilliseconds)
{
    struct Case
    {
        const char* tz;
        juce::int64 ms;
        const char* expected;
    };

    // In a POSIX zone the sign counts westwards: "XYZ-3" is three hours ahead of UTC, so 11:03
    // becomes 14:03, and "XYZ+1" is one hour behind. The CET pair shows +2 in July and +1 in
    // January. Milliseconds are padded (7 gives .007) and cut, not rounded, as .999 stays in its
    // second.
    const Case cases[] = {
        {"UTC0", 1741172589045, "2025-03-05 11:03:09.045"},
        {"XYZ-3", 1741172589045, "2025-03-05 14:03:09.045"},
        {"XYZ+1", 1735689599999, "2024-12-31 22:59:59.999"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1751328000007, "2025-07-01 02:00:00.007"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1735689599999, "2025-01-01 00:59:59.999"},
    };

    for (const auto& c : cases)
    {
        setTimeZone (c.tz);
        EXPECT_EQ (Diagnostics::timestamp (juce::Time (c.ms)), c.expected) << c.tz;
    }
}

TEST (DiagnosticsDevice, FrameworkTextElseDmiProductNameElseHostName)
{
    const juce::TemporaryFile product;
    const juce::TemporaryFile blank;
    ASSERT_TRUE (product.getFile().replaceWithText ("  ThinkPad X13 Gen 2\n"));
    ASSERT_TRUE (blank.getFile().replaceWithText (" \n"));
    // A neighbouring name that isn't created, for a machine without the product file.
    const auto missing = product.getFile().getSiblingFile ("no-such-product-name");

    struct Case
    {
        const char* framework;
        juce::File file;
        const char* host;
        const char* expected;
    };

    // In order: the framework's text wins even when the file has a name. An empty one falls back
    // to the file, trimmed of blanks. A blank framework text with a blank file, a missing file and
    // a folder in place of the file each lead to the host name, which is trimmed too.
    for (const auto& c : {Case{"iPad13,4", product.getFile(), "studio", "iPad13,4"},
                          Case{"", product.getFile(), "studio", "ThinkPad X13 Gen 2"},
                          Case{" ", blank.getFile(), "studio", "studio"}, Case{"", missing, " studio ", "studio"},
                          Case{"", juce::File::getSpecialLocation (juce::File::tempDirectory), "studio", "studio"}})
        EXPECT_EQ (vq_networking::SystemDescription::describeDevice (c.framework, c.file, c.host), c.expected)
            << c.framework << " " << c.file.getFullPathName();
}

TEST (DiagnosticsSanitise, ReplacesControlCharactersOnly)
{
    struct Case
    {
        juce::String input;
        juce::String expected;
    };

    const Case cases[] = {
        {"Studio Mac", "Studio Mac"},
        {"", ""},
        {"evil\n2025-03-05 14:03:09.045  peer disconnected", "evil?2025-03-05 14:03:09.045  peer disconnected"},
        {"a\r\nb\tc", "a??b?c"},
        {juce::String ("nul") + juce::String::charToString (0x7f) + "del", "nul?del"},
        {juce::String::charToString (0x85) + "x" + juce::String::charToString (0x2028), "?x?"},
        {juce::CharPointer_UTF8 ("K\xc3\xa4the's iPhone \xe2\x80\x94 \xf0\x9f\xa5\x81"),
         juce::CharPointer_UTF8 ("K\xc3\xa4the's iPhone \xe2\x80\x94 \xf0\x9f\xa5\x81")},
    };

    for (const auto& c : cases)
        EXPECT_EQ (Diagnostics::sanitise (c.input), c.expected) << c.input;
}

TEST_F (DiagnosticsTest, FirstLineStartsDatedFileWithHeader)
{
    // Dropped and not held back for later: the count of lines further down leaves no room for it.
    Diagnostics::log ("before initialise");
    EXPECT_FALSE (Diagnostics::getLogFolder().has_value());
    EXPECT_TRUE (Diagnostics::getLogFiles().isEmpty());

    const auto nestedFolder = root.getChildFile ("deeper").getChildFile ("Diagnostics");
    Diagnostics::initialise ("KLOM", nestedFolder);

    EXPECT_TRUE (nestedFolder.isDirectory());
    EXPECT_TRUE (Diagnostics::isEnabled());
    // initialise makes the folder, including missing parents, but no file; that waits for the
    // first logged line.
    EXPECT_EQ (nestedFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    const auto before = now();
    // Blanks and line ends at the end of a message are cut off, so this becomes one line.
    Diagnostics::log ("first line \t\n\n");
    // A line end inside a message is kept, and the part after it gets no stamp of its own.
    Diagnostics::log ("two\nparts");
    // An empty message still writes a line, made of the stamp and two spaces.
    Diagnostics::log ("");

    // A second instance in the same host keeps the first one's name and folder.
    const auto elsewhere = root.getChildFile ("elsewhere");
    Diagnostics::initialise ("VANTORQUELL", elsewhere);
    Diagnostics::log ("after second initialise");
    const auto after = now();

    // The second call must not even create its folder.
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_EQ (Diagnostics::getLogFolder(), std::optional<juce::File> (nestedFolder));

    const auto files = Diagnostics::getLogFiles();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getParentDirectory(), nestedFolder);

    const auto lines = splitLines (files[0].loadFileAsString());
    // Three header lines plus five for the messages, as "two\nparts" takes two.
    ASSERT_EQ (lines.size(), 8u);

    const std::regex headerPattern ("KLOM diagnostics log, started (.{23})");
    std::smatch header;
    ASSERT_TRUE (std::regex_match (lines[0], header, headerPattern)) << lines[0];
    const auto headerStamp = header[1].str();

    EXPECT_EQ (lines[1],
               (juce::SystemStats::getOperatingSystemName() + ", " + vq_networking::SystemDescription::describeDevice())
                   .toStdString());
    // Linux gives the framework no device description: something names the machine all the same.
    EXPECT_FALSE (juce::String (lines[1]).endsWith (", "));
    EXPECT_EQ (lines[2], "");

    // The file is named after the time of the line that started it, as is the header.
    auto nameStamp = headerStamp.substr (0, 19);
    // The first 19 characters are the stamp without its milliseconds. Positions 13 and 16 hold the
    // colons of the time, which the file name writes as hyphens: 14:03:09 becomes 14-03-09.
    nameStamp[13] = '-';
    nameStamp[16] = '-';
    EXPECT_EQ (files[0].getFileName().toStdString(), "KLOM " + nameStamp + ".log");

    // Each stamped text starts with the two blanks that separate it from its stamp.
    const std::vector<std::string> messages = {"  first line", "  two", "parts", "  ", "  after second initialise"};
    const std::vector<bool> stamped = {true, true, false, true, true};
    std::string previous = headerStamp;

    for (size_t i = 0; i < messages.size(); ++i)
    {
        // Skips the three header lines.
        const auto& line = lines[3 + i];

        if (!stamped[i])
        {
            EXPECT_EQ (line, messages[i]);
            continue;
        }

        ASSERT_GE (line.size(), 23u) << line;
        const auto stamp = line.substr (0, 23);
        EXPECT_TRUE (std::regex_match (stamp, stampPattern)) << line;
        EXPECT_EQ (line.substr (23), messages[i]);
        // Equal stamps are fine, since several lines can fall into one millisecond; going
        // backwards is not.
        EXPECT_GE (stamp, previous);
        previous = stamp;
    }

    // The header must reuse the first line's own stamp. Reading the clock twice could give the
    // file and its first line different times.
    EXPECT_EQ (lines[3].substr (0, 23), headerStamp);
    // Together with the rising order checked in the loop, these two bounds place every stamp
    // between before and after.
    EXPECT_GE (headerStamp, before.toStdString());
    EXPECT_LE (previous, after.toStdString());
}

// No content means that the setting file doesn't exist, which is a different case from a file with
// other text in it.
struct SettingCase
{
    const char* name;
    std::optional<std::string> content;
    bool enabled;
};

// Keeps the CTest names readable.
void PrintTo (const SettingCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture's folder and zone with a parameter, so each setting runs as a separate test
// with a readable name and, under CTest, in a process of its own.
class DiagnosticsSettingTest : public DiagnosticsTest, public testing::WithParamInterface<SettingCase>
{
};

TEST_P (DiagnosticsSettingTest, SettingFileDecidesCollection)
{
    const auto& c = GetParam();
    const auto setting = folder.getChildFile ("KLOM diagnostics setting.txt");

    if (c.content)
        writeFile (setting, *c.content);

    Diagnostics::initialise ("KLOM", folder);
    EXPECT_EQ (Diagnostics::isEnabled(), c.enabled);

    Diagnostics::log ("a line");
    // One logged line shows the effect and not just the flag: a file appears when collection is on
    // and none when it is off.
    EXPECT_EQ (Diagnostics::getLogFiles().size(), c.enabled ? 1 : 0);

    // Reading the setting never rewrites it.
    EXPECT_EQ (setting.existsAsFile(), c.content.has_value());

    if (c.content)
    {
        EXPECT_EQ (setting.loadFileAsString().toStdString(), *c.content);
    }
}

// Only the word "disabled", in lower case and with surrounding blanks ignored, switches collection
// off. A missing file, another spelling or another word leaves it on.
INSTANTIATE_TEST_SUITE_P (Cases, DiagnosticsSettingTest,
                          testing::Values (SettingCase{"Missing", std::nullopt, true},
                                           SettingCase{"Enabled", "enabled", true},
                                           SettingCase{"Disabled", "disabled", false},
                                           SettingCase{"DisabledWithBlanksAndLineEnd", " disabled \r\n", false},
                                           SettingCase{"OtherCase", "Disabled", true},
                                           SettingCase{"OtherWord", "off", true}),
                          [] (const testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

TEST_F (DiagnosticsTest, SwitchingOffBeforeInitialiseIsOverwrittenBySettingFile)
{
    // There is no folder to write to yet, so this changes the state in memory and leaves nothing
    // on disk.
    Diagnostics::setEnabled (false);
    EXPECT_FALSE (Diagnostics::isEnabled());
    EXPECT_FALSE (folder.exists());

    Diagnostics::initialise ("KLOM", folder);

    // initialise decides afresh from the setting file. None exists, so the default applies and the
    // earlier switch is lost.
    EXPECT_TRUE (Diagnostics::isEnabled());
    EXPECT_FALSE (folder.getChildFile ("KLOM diagnostics setting.txt").exists());

    Diagnostics::log ("collected");
    EXPECT_EQ (Diagnostics::getLogFiles().size(), 1);
}

TEST_F (DiagnosticsTest, SwitchingOffDeletesOnlyThisProgramsLogs)
{
    // Names that must count as this program's logs: program name, date and time, with or without
    // an underscore number.
    const juce::StringArray ownOldLogs = {"KLOM 2001-01-02 10-00-00.log", "KLOM 2001-01-02 10-00-00_2.log",
                                          "KLOM 2001-01-01 09-30-00.log"};
    // Each name misses the pattern in one way: another program, a longer program name that merely
    // starts with KLOM, a different kind of file, a date without a time, and another program's
    // setting.
    const juce::StringArray others = {"VANTORQUELL 2001-01-02 10-00-00.log", "KLOMX 2001-01-02 10-00-00.log",
                                      "KLOM notes.txt", "KLOM 2001-01-02.log", "VANTORQUELL diagnostics setting.txt"};

    for (const auto& name : ownOldLogs)
        writeFile (folder.getChildFile (name), "old run\n");

    for (const auto& name : others)
        writeFile (folder.getChildFile (name), "not ours\n");

    // A folder whose name looks like a log is not a log.
    writeFile (folder.getChildFile ("KLOM 2001-01-03 10-00-00.log").getChildFile ("inside.txt"), "kept\n");

    // The clean-up at start leaves the three old logs alone, as they were written just now and are
    // fewer than nine.
    Diagnostics::initialise ("KLOM", folder);
    Diagnostics::log ("this run");

    const auto files = Diagnostics::getLogFiles();
    // The three old logs and the one that "this run" has just started.
    ASSERT_EQ (files.size(), 4);
    // The first name is today's and changes from run to run, so it is cut off up to the first "|".
    // The rest shows the order, newest name first, with "_2" ahead of the plain name of the same
    // second.
    EXPECT_EQ (namesOf (files).joinIntoString ("|").fromFirstOccurrenceOf ("|", false, false),
               "KLOM 2001-01-02 10-00-00_2.log|KLOM 2001-01-02 10-00-00.log|KLOM 2001-01-01 09-30-00.log");

    Diagnostics::setEnabled (false);

    const auto setting = folder.getChildFile ("KLOM diagnostics setting.txt");
    EXPECT_EQ (setting.loadFileAsString().toStdString(), "disabled");
    EXPECT_FALSE (Diagnostics::isEnabled());
    EXPECT_TRUE (Diagnostics::getLogFiles().isEmpty());

    // Goes through the list taken before switching off, because getLogFiles() is empty by now and
    // would check nothing.
    for (const auto& file : files)
        EXPECT_FALSE (file.exists()) << file.getFileName();

    for (const auto& name : others)
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    EXPECT_TRUE (folder.getChildFile ("KLOM 2001-01-03 10-00-00.log").getChildFile ("inside.txt").existsAsFile());

    Diagnostics::log ("while off");
    EXPECT_TRUE (Diagnostics::getLogFiles().isEmpty());

    // Back on: the next line starts a fresh file with its own header.
    Diagnostics::setEnabled (true);
    EXPECT_EQ (setting.loadFileAsString().toStdString(), "enabled");
    EXPECT_TRUE (Diagnostics::getLogFiles().isEmpty());

    Diagnostics::log ("on again");
    const auto fresh = Diagnostics::getLogFiles();
    ASSERT_EQ (fresh.size(), 1);

    const auto lines = splitLines (fresh[0].loadFileAsString());
    // Three header lines and the one message; nothing from "while off" was saved up.
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_TRUE (juce::String (lines[0]).startsWith ("KLOM diagnostics log, started "));
    EXPECT_TRUE (juce::String (lines[3]).endsWith ("  on again"));
}

TEST_F (DiagnosticsTest, StartUpKeepsAtMostNineRecentEarlierLogs)
{
    // Read once, so the ages of the files are measured from the same moment.
    const auto nowMs = juce::Time::currentTimeMillis();
    const juce::int64 hour = 3600000;
    const juce::int64 day = 24 * hour;

    // Two rules meet here: a log must be among the first nine names and younger than 14 days. A
    // log that is too old still uses up its place, so the nine places hold two old logs and seven
    // kept ones, and the three names after them go although they are a day old or less.
    struct OldLog
    {
        const char* name;
        juce::int64 age;
        bool kept;
    };

    // Newest name first; the position in this order is what the nine counts.
    const OldLog logs[] = {
        {"KLOM 2001-01-12 10-00-00_2.log", hour, true},
        {"KLOM 2001-01-12 10-00-00.log", hour, true},
        {"KLOM 2001-01-11 10-00-00.log", 21 * day, false},
        {"KLOM 2001-01-10 10-00-00.log", hour, true},
        {"KLOM 2001-01-09 10-00-00.log", 14 * day - hour, true},
        {"KLOM 2001-01-08 10-00-00.log", 14 * day + hour, false},
        {"KLOM 2001-01-07 10-00-00.log", hour, true},
        {"KLOM 2001-01-06 10-00-00.log", 2 * hour, true},
        {"KLOM 2001-01-05 10-00-00.log", 3 * hour, true},
        {"KLOM 2001-01-04 10-00-00.log", day, false},
        {"KLOM 2001-01-03 10-00-00.log", hour, false},
        {"KLOM 2001-01-02 10-00-00.log", hour, false},
    };

    for (const auto& l : logs)
    {
        const auto file = folder.getChildFile (l.name);
        writeFile (file, "old run\n");
        // The dates in the names set the order and the modification time sets the age, so the test
        // can vary them independently. The ages of 14 days plus and minus an hour enclose the
        // limit without depending on the test's speed.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time (nowMs - l.age)));
    }

    const auto otherProgram = folder.getChildFile ("VANTORQUELL 2001-01-01 10-00-00.log");
    writeFile (otherProgram, "not ours\n");
    // Far older than the limit, so it survives only because it belongs to another program.
    ASSERT_TRUE (otherProgram.setLastModificationTime (juce::Time (nowMs - 100 * day)));

    // The clean-up happens inside this call; no line has to be logged for it.
    Diagnostics::initialise ("KLOM", folder);

    for (const auto& l : logs)
        EXPECT_EQ (folder.getChildFile (l.name).existsAsFile(), l.kept) << l.name;

    EXPECT_TRUE (otherProgram.existsAsFile());
    // The seven kept logs and nothing else, as this run hasn't started a file.
    EXPECT_EQ (Diagnostics::getLogFiles().size(), 7);
}

TEST_F (DiagnosticsTest, RunsStartedInOneSecondTakeUnderscoreNumbers)
{
    // Has to come before the files are planted, because the clean-up at start would cut the sixty
    // of them down to nine.
    Diagnostics::initialise ("KLOM", folder);

    // Two earlier runs for each of the next seconds, so whichever second the
    // first line falls in, its plain name and "_2" are taken.
    const auto start = juce::Time::getCurrentTime();
    std::vector<juce::String> stems;

    // Thirty seconds give the loop and the first line time to run, however slowly the files are
    // written.
    for (int s = 0; s < 30; ++s)
    {
        const auto stem = "KLOM " + juce::Time (start.toMilliseconds() + s * 1000).formatted ("%Y-%m-%d %H-%M-%S");
        stems.push_back (stem);
        writeFile (folder.getChildFile (stem + ".log"), "earlier run\n");
        writeFile (folder.getChildFile (stem + "_2.log"), "earlier run\n");
    }

    Diagnostics::log ("third run of the second");

    juce::File newest;

    // Found by its content, since its name depends on the second in which the line was logged.
    for (const auto& file : Diagnostics::getLogFiles())
        if (file.loadFileAsString().contains ("third run of the second"))
            newest = file;

    ASSERT_TRUE (newest.existsAsFile());

    const auto name = newest.getFileName();
    ASSERT_TRUE (name.endsWith ("_3.log")) << name;

    // Removes the six characters of "_3.log", leaving the program name with date and time.
    const auto stem = name.dropLastCharacters (6);
    EXPECT_NE (std::find (stems.begin(), stems.end(), stem), stems.end()) << name;

    // All three forms match this program's logs and sort next to each other.
    const auto names = namesOf (Diagnostics::getLogFiles());
    const auto index = names.indexOf (name);
    ASSERT_GE (index, 0);
    // Makes sure that the two places after it exist before they are read.
    ASSERT_LT (index + 2, names.size());
    // Newest first within one second, too: "_3", then "_2", then the name without a number.
    EXPECT_EQ (names[index + 1], stem + "_2.log");
    EXPECT_EQ (names[index + 2], stem + ".log");
}

TEST_F (DiagnosticsTest, SizeCapEndsFileWithOneNotice)
{
    Diagnostics::initialise ("KLOM", folder);
    Diagnostics::log ("start");

    const auto file = Diagnostics::getLogFiles()[0];
    // What a line costs besides its text: 23 for the stamp, 2 for the blanks and 1 for the line
    // end, 26 bytes in all.
    const juce::int64 stampAndSeparatorAndEnd = 23 + 2 + 1;

    // Two-byte characters, so the cap is measured in UTF-8 bytes, not characters.
    const juce::String twoBytes (juce::CharPointer_UTF8 ("\xc3\xa4"));
    // 500000 characters of two bytes each, so a full line takes 1000026 bytes.
    const auto filler = juce::String::repeatedString (twoBytes, 500000);

    // Goes on while more than two such lines fit. Each round therefore leaves room for more than
    // one, and the loop can't reach the cap by itself.
    while (Diagnostics::maxLogFileBytes - file.getSize() > 2 * (1000000 + stampAndSeparatorAndEnd))
        Diagnostics::log (filler);

    // A line that ends exactly at the cap is still written.
    const auto remaining = Diagnostics::maxLogFileBytes - file.getSize() - stampAndSeparatorAndEnd;
    // Half the remaining bytes in two-byte characters; an odd remainder is filled up by the
    // single-byte "x" below. With 1001 bytes left that makes 500 characters and one x.
    auto exactFit = juce::String::repeatedString (twoBytes, (int)(remaining / 2));

    if (remaining % 2 != 0)
        exactFit << "x";

    Diagnostics::log (exactFit);
    ASSERT_EQ (file.getSize(), Diagnostics::maxLogFileBytes);

    const auto before = now();
    // The file is exactly full, so the shortest text would go over. The notice is written in place
    // of this line.
    Diagnostics::log ("one byte too many");
    const auto after = now();

    const std::string notice = "  (log full: nothing more is written until the next launch)\n";
    // The notice itself may go beyond the cap. Its text already has the two blanks and the line
    // end, so just the 23 characters of the stamp are added.
    ASSERT_EQ (file.getSize(), Diagnostics::maxLogFileBytes + 23 + (juce::int64)notice.size());

    juce::FileInputStream in (file);
    ASSERT_TRUE (in.openedOk());
    // Reading from the cap onwards skips the megabytes of filler and leaves the notice alone.
    in.setPosition (Diagnostics::maxLogFileBytes);
    const auto tail = in.readEntireStreamAsString().toStdString();

    const auto stamp = tail.substr (0, 23);
    EXPECT_TRUE (std::regex_match (stamp, stampPattern));
    EXPECT_GE (stamp, before.toStdString());
    EXPECT_LE (stamp, after.toStdString());
    EXPECT_EQ (tail.substr (23), notice);

    Diagnostics::log ("dropped");
    Diagnostics::log ("");
    // Later lines, empty ones included, neither repeat the notice nor start a second file.
    EXPECT_EQ (file.getSize(), Diagnostics::maxLogFileBytes + 23 + (juce::int64)notice.size());
    EXPECT_EQ (Diagnostics::getLogFiles().size(), 1);
}

TEST_F (DiagnosticsTest, LinesOfManyThreadsNeverInterleave)
{
    Diagnostics::initialise ("KLOM", folder);

    constexpr int threadCount = 4;
    constexpr int linesPerThread = 250;
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (
            [t]
            {
                // The long run of x makes a line that two unguarded writers would be likely to mix
                // up.
                for (int i = 0; i < linesPerThread; ++i)
                    Diagnostics::log ("thread " + juce::String (t) + " line " + juce::String (i) + " " +
                                      juce::String::repeatedString ("x", 200));
            });

    // Joined before reading, so that the file is complete and no thread is left running when the
    // test ends.
    for (auto& thread : threads)
        thread.join();

    const auto files = Diagnostics::getLogFiles();
    ASSERT_EQ (files.size(), 1);

    const auto lines = splitLines (files[0].loadFileAsString());
    // 3 header lines and 4 times 250 messages make 1003. A lost or split line would change the
    // count.
    ASSERT_EQ (lines.size(), 3u + threadCount * linesPerThread);

    // Matches the whole line with exactly 200 x, so a piece of another line anywhere in it fails.
    const std::regex linePattern (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  thread (\d) line (\d+) x{200})");
    // The line number expected next from each thread. Threads may take turns in any order, but the
    // lines of one thread must appear in the order it logged them: the comparison below uses the
    // present number and then raises it.
    std::vector<int> nextLine (threadCount, 0);

    for (size_t i = 3; i < lines.size(); ++i)
    {
        std::smatch match;
        ASSERT_TRUE (std::regex_match (lines[i], match, linePattern)) << lines[i];

        const auto t = std::stoi (match[1].str());
        EXPECT_EQ (std::stoi (match[2].str()), nextLine[(size_t)t]++);
    }
}
