/*
 * Checks how a diagnostic report is assembled, summarised, zipped and saved. The helpers supply a
 * fixed program, machine and moment, so the summary can be compared character for character, and
 * the tests with expected local times set the zone first. Data runs from a subject through its
 * callbacks into named entries, from there into the summary and the archive, and back out through
 * a ZIP reader. The save tests also look at what is left in the folder, because a failed save must
 * leave neither a partial file nor a damaged earlier report.
 */
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/diagnostics/DiagnosticReportSaving.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "ScopedEnvironment.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

using vq_networking::DiagnosticReport;
using vq_networking::DiagnosticReportSubject;
using vq_networking::SystemDescription;

namespace
{
using vq_test::ScopedTimeZone;
using vq_test::TemporaryFolder;

// Takes the month as 1 to 12 and lowers it by one, since juce::Time counts months from 0: March
// goes in as 2. The final false has the fields read as UTC, so the moment stays the same whichever
// zone a test sets.
juce::Time utc (int year, int month, int day, int hours, int minutes, int seconds)
{
    return juce::Time (year, month - 1, day, hours, minutes, seconds, 0, false);
}

// The callbacks capture their values by copy, so the subject stays usable after the caller's
// arguments are gone. The entries are added as session, network, daemon, the reverse of their
// sorted order, so a sorted result must come from the report itself.
DiagnosticReportSubject makeSubject (bool collectionEnabled, juce::Array<juce::File> logs = {})
{
    DiagnosticReportSubject subject;
    subject.name = "KLOM";
    subject.version = "1.0.1";
    subject.uuid = juce::Uuid ("0123456789abcdef0123456789abcdef");
    subject.room = 7;
    subject.isCollectionEnabled = [collectionEnabled] { return collectionEnabled; };
    subject.getLogFiles = [logs] { return logs; };
    subject.addDiagnostics = [] (DiagnosticReport& report)
    {
        report.add ("session/session.txt", "session state");
        report.add ("network/peers.txt", "peers");
        report.add ("daemon/daemon.txt", "bridge");
    };
    return subject;
}

// Literal values keep the expected summary the same on whichever machine runs the tests; querying
// the host would make it vary.
SystemDescription makeSystem()
{
    SystemDescription system;
    system.operatingSystem = "Mac OSX 14.5";
    system.deviceDescription = "MacBookPro18,3";
    system.deviceManufacturer = "Apple";
    system.computerName = "Studio";
    system.cpuVendor = "Apple";
    system.cpuModel = "Apple M1 Pro";
    system.numPhysicalCpus = 8;
    system.numLogicalCpus = 10;
    system.cpuSpeedMegahertz = 3228;
    system.memoryMegabytes = 16384;
    system.userLanguage = "en";
    system.userRegion = "GB";
    system.juceVersion = "JUCE v7.0.5";
    return system;
}

// The ZIP reader hands over ownership of the stream, hence the unique_ptr. An entry that can't be
// opened gives a marker text, which fails a comparison legibly and can't be mistaken for an entry
// that is merely empty.
juce::String readEntry (juce::ZipFile& zip, int index)
{
    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    return stream != nullptr ? stream->readEntireStreamAsString() : juce::String ("<unreadable>");
}

// Root writes everywhere, so the write runs in a child that has given root up.
// Returns the body's exit code.
int runWithoutWriteAccessTo (const juce::File& folder, std::function<int()> body)
{
    if (geteuid() != 0)
    {
        // Not recursive: the folder itself is what refuses new, renamed or removed files, while
        // the files inside keep their own permissions.
        folder.setReadOnly (true, false);
        const auto result = body();
        // Undone before returning, so that the caller's temporary folder can be cleaned up again.
        folder.setReadOnly (false, false);
        return result;
    }

    // The child works on a copy of the test's memory. The body can read what it captured, but
    // nothing it changes there comes back; the exit code is the one result the parent receives.
    const auto child = fork();

    if (child == 0)
    {
        // The group has to go first, because a process that has given up root may no longer change
        // it. access() returns 0 when writing is still possible, and then the body would prove
        // nothing, so the child stops with 90.
        if (setgid (65534) != 0 || setuid (65534) != 0 || access (folder.getFullPathName().toRawUTF8(), W_OK) == 0)
            _exit (90);

        // _exit skips the exit handlers and buffered output that the child copied from the parent,
        // which would otherwise run or be written twice.
        _exit (body());
    }

    int status = 0;
    waitpid (child, &status, 0);
    // The exit status has a meaning only after a normal exit. A child killed by a signal gives 91,
    // which the caller can tell from the body's 0 or 1 and from the 90 above.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 91;
}
} // namespace

TEST (DiagnosticReport, EntriesAreOrderedByCodePointAndTheLaterAddWins)
{
    DiagnosticReport report;
    report.add ("session/session.txt", "s");
    report.add ("report.txt", "r");
    report.add ("network/tcp-stats.txt", "t");
    // No such file exists: adding one records the path without looking at the disk.
    report.addFile ("logs/KLOM 2025-03-05 14-03-09.log", juce::File ("/nowhere/a.log"));
    report.add ("network/peers.txt", "first");
    report.add ("daemon/daemon.txt", "d");
    // Upper case 'Z' (0x5A) comes before 'd' (0x64) by code point; an order that ignored case
    // would put this name last.
    report.add ("Zeta.txt", "upper case first");
    report.add ("network/peers.txt", "second");

    // Eight adds give seven names, as network/peers.txt was added twice and keeps one place.
    EXPECT_EQ (report.getEntryNames(),
               (juce::StringArray{"Zeta.txt", "daemon/daemon.txt", "logs/KLOM 2025-03-05 14-03-09.log",
                                  "network/peers.txt", "network/tcp-stats.txt", "report.txt", "session/session.txt"}));
    EXPECT_EQ (report.getEntries().at ("network/peers.txt").text, "second");
    EXPECT_EQ (report.getEntries().at ("logs/KLOM 2025-03-05 14-03-09.log").file, juce::File ("/nowhere/a.log"));
}

TEST (DiagnosticReport, SummaryTextWithCollectionOn)
{
    ScopedTimeZone zone ("UTC");

    const auto text = vq_networking::makeDiagnosticReportSummary (
        makeSubject (true), true, makeSystem(), {"daemon/daemon.txt", "logs/a.log", "network/peers.txt"},
        utc (2025, 3, 5, 9, 3, 9));

    // Day and hour carry no leading zero, minutes and seconds do: 9:03:09. The offset text follows
    // "UTC" directly and is "Z" at zero, hence "UTCZ". The CPU line prints vendor and model in
    // full one after the other, so "Apple Apple" is expected.
    EXPECT_EQ (text, "VANTORQUELL diagnostic report\n"
                     "\n"
                     "Created: 5 Mar 2025 9:03:09 (UTCZ)\n"
                     "App: KLOM v1.0.1\n"
                     "Peer: 0123456789abcdef0123456789abcdef, room 7\n"
                     "Diagnostics collection: on (this build's default: on)\n"
                     "\n"
                     "OS: Mac OSX 14.5 (64-bit)\n"
                     "Device: MacBookPro18,3 Apple\n"
                     "Computer name: Studio\n"
                     "CPU: Apple Apple M1 Pro, 8 physical / 10 logical cores, 3228 MHz\n"
                     "Memory: 16384 MB\n"
                     "Language: en-GB\n"
                     "JUCE: JUCE v7.0.5\n"
                     "\n"
                     "Contents:\n"
                     "  daemon/daemon.txt\n"
                     "  logs/a.log\n"
                     "  network/peers.txt\n");
}

TEST (DiagnosticReport, CreatedLineShowsLocalTimeAndItsOffset)
{
    struct Case
    {
        const char* zone;
        juce::Time moment;
        const char* expectedLine;
    };

    // 14:03:09 UTC plus 5:30 is 19:33:09. St John's is checked in winter and summer, so the offset
    // must belong to the moment shown and not to today. A POSIX zone counts westwards, so
    // "<-0030>0:30" lies half an hour behind UTC: the hours of its offset are 00, yet the minus
    // sign must survive.
    const Case cases[] = {
        {"UTC", utc (2025, 3, 5, 14, 3, 9), "Created: 5 Mar 2025 14:03:09 (UTCZ)"},
        {"Asia/Kolkata", utc (2025, 3, 5, 14, 3, 9), "Created: 5 Mar 2025 19:33:09 (UTC+05:30)"},
        {"America/St_Johns", utc (2025, 1, 15, 12, 0, 0), "Created: 15 Jan 2025 8:30:00 (UTC-03:30)"},
        {"America/St_Johns", utc (2025, 7, 15, 12, 0, 0), "Created: 15 Jul 2025 9:30:00 (UTC-02:30)"},
        {"<-0030>0:30", utc (2025, 7, 15, 12, 0, 0), "Created: 15 Jul 2025 11:30:00 (UTC-00:30)"},
    };

    for (const auto& c : cases)
    {
        ScopedTimeZone zone (c.zone);
        const auto lines = juce::StringArray::fromLines (
            vq_networking::makeDiagnosticReportSummary (makeSubject (true), true, makeSystem(), {}, c.moment));

        // Index 2 is the Created line, after the title and an empty line.
        EXPECT_EQ (lines[2], c.expectedLine) << c.zone;
    }
}

TEST (DiagnosticReport, BuiltReportHoldsSectionsLogsAndSummary)
{
    ScopedTimeZone zone ("UTC");
    TemporaryFolder temp;
    const auto log = temp / "KLOM 2025-03-05 14-03-09.log";
    ASSERT_TRUE (log.replaceWithText ("line one\n"));

    auto subject = makeSubject (true, {log});
    const auto report = vq_networking::buildDiagnosticReport (subject, makeSystem(), utc (2025, 3, 5, 14, 3, 9));

    // The report names its log entry after the file's own name, put under logs/.
    EXPECT_EQ (report.getEntryNames(), (juce::StringArray{"daemon/daemon.txt", "logs/KLOM 2025-03-05 14-03-09.log",
                                                          "network/peers.txt", "report.txt", "session/session.txt"}));
    EXPECT_EQ (report.getEntries().at ("logs/KLOM 2025-03-05 14-03-09.log").file, log);
    // The contents list names the other four entries but not report.txt, the entry that holds it.
    EXPECT_TRUE (report.getEntries()
                     .at ("report.txt")
                     .text.endsWith ("Contents:\n  daemon/daemon.txt\n  logs/KLOM 2025-03-05 14-03-09.log\n  "
                                     "network/peers.txt\n  session/session.txt\n"));
}

TEST (DiagnosticReport, ReportWithCollectionOffSaysSoAndHasNoLogs)
{
    ScopedTimeZone zone ("UTC");

    const auto report =
        vq_networking::buildDiagnosticReport (makeSubject (false), makeSystem(), utc (2025, 3, 5, 14, 3, 9));
    const auto summary = report.getEntries().at ("report.txt").text;

    for (const auto& name : report.getEntryNames())
        EXPECT_FALSE (name.startsWith ("logs/")) << name;

    // The present state and the build's default are separate facts: switching collection off
    // changes the first and leaves the second at "on".
    EXPECT_TRUE (summary.contains ("\nDiagnostics collection: off (this build's default: on)\n"));
    EXPECT_TRUE (summary.endsWith (
        "  session/session.txt\n"
        "\n"
        "Diagnostics collection is off: no logs, only what the app knew when the report was made.\n"));
}

TEST (DiagnosticReport, ArchiveReadsBackWithEveryEntryInOrder)
{
    TemporaryFolder temp;
    const auto log = temp / "run.log";
    // Plain bytes without a byte order mark, and with the line end kept as "\n", so the text read
    // back from the archive can be compared exactly.
    ASSERT_TRUE (log.replaceWithText ("2025-03-05 14:03:09.123  started\n", false, false, "\n"));
    // Seconds above 31 and odd: ZIP keeps times to two seconds.
    const auto logTime = juce::Time (2024, 10, 2, 8, 30, 47, 0, true);
    ASSERT_TRUE (log.setLastModificationTime (logTime));

    DiagnosticReport report;
    report.add ("report.txt", juce::String (juce::CharPointer_UTF8 ("summary \xe2\x80\x94 caf\xc3\xa9\n")));
    report.add ("network/peers.txt", "");
    report.addFile ("logs/run.log", log);
    // A log can vanish between listing and saving. This missing file and the folder below are left
    // out of the archive, and writing it still succeeds.
    report.addFile ("logs/deleted.log", temp / "deleted.log");
    report.addFile ("logs/folder.log", temp.folder);

    // An even second fits the ZIP's two-second steps, so this time must come back unchanged on the
    // entry made from text.
    const auto confirmedAt = juce::Time (2025, 2, 5, 14, 3, 58, 0, true);
    const auto target = temp / "out.zip";
    ASSERT_TRUE (report.writeArchive (target, confirmedAt));

    juce::ZipFile zip (target);
    // Five entries went in and three come out. An assertion, because the checks below use the
    // entries at 0 to 2.
    ASSERT_EQ (zip.getNumEntries(), 3);

    EXPECT_EQ (zip.getEntry (0)->filename, "logs/run.log");
    EXPECT_EQ (readEntry (zip, 0), "2025-03-05 14:03:09.123  started\n");
    // The odd second is rounded down, from 47 to 46. The file's own time is kept here, not the
    // time passed to writeArchive.
    EXPECT_EQ (zip.getEntry (0)->fileTime, juce::Time (2024, 10, 2, 8, 30, 46, 0, true));

    EXPECT_EQ (zip.getEntry (1)->filename, "network/peers.txt");
    EXPECT_EQ (readEntry (zip, 1), "");

    EXPECT_EQ (zip.getEntry (2)->filename, "report.txt");
    EXPECT_EQ (readEntry (zip, 2), juce::String (juce::CharPointer_UTF8 ("summary \xe2\x80\x94 caf\xc3\xa9\n")));
    // Counted in UTF-8 bytes: 13 for the plain characters and the line end, 3 for the dash and 2
    // for the accented letter make 18.
    EXPECT_EQ (zip.getEntry (2)->uncompressedSize, 18);
    EXPECT_EQ (zip.getEntry (2)->fileTime, confirmedAt);

    // The two files are run.log and out.zip.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file may stay behind";
}

TEST (DiagnosticReport, ChosenFileAlwaysEndsInZip)
{
    TemporaryFolder temp;
    DiagnosticReport report;
    report.add ("report.txt", "summary");

    // A missing ending is added and a different one replaced, so the three choices meet at one
    // path. The second and third rounds therefore also save over an existing report.
    for (const char* chosen : {"report", "report.txt", "report.zip"})
    {
        const auto outcome = vq_networking::writeDiagnosticReport (report, temp / chosen, juce::Time::getCurrentTime());

        EXPECT_FALSE (outcome.isError) << chosen;
        EXPECT_EQ (outcome.file, temp / "report.zip") << chosen;
        EXPECT_EQ (outcome.title, "Diagnostic report saved");
        EXPECT_EQ (
            outcome.message,
            "Saved as \"report.zip\".\n\n"
            "Please email it to the VANTORQUELL team, with a few words on what you were doing and what went wrong.");
        EXPECT_FALSE ((temp / "report").exists());
        EXPECT_FALSE ((temp / "report.txt").exists());
    }

    // Still one entry after three saves: a save replaces the old archive and doesn't append to it.
    juce::ZipFile zip (temp / "report.zip");
    EXPECT_EQ (zip.getNumEntries(), 1);
}

TEST (DiagnosticReport, FailedSaveReportsThePathAndKeepsWhatWasThere)
{
    TemporaryFolder temp;
    DiagnosticReport earlier;
    earlier.add ("report.txt", "earlier");

    DiagnosticReport later;
    later.add ("report.txt", "later");

    const auto missingFolder = temp / "gone";
    const auto targetIsAFolder = temp / "taken.zip";
    ASSERT_TRUE (targetIsAFolder.createDirectory());

    // One target lies in a folder that doesn't exist, the other is itself a folder. Both names
    // already end in .zip, so the path in the message is the one passed in.
    for (const auto& target : {missingFolder.getChildFile ("report.zip"), targetIsAFolder})
    {
        const auto outcome = vq_networking::writeDiagnosticReport (later, target, juce::Time::getCurrentTime());

        EXPECT_TRUE (outcome.isError);
        EXPECT_EQ (outcome.title, "Diagnostic report");
        EXPECT_EQ (outcome.message, "The report couldn't be written to " + target.getFullPathName() + ".");
    }

    EXPECT_TRUE (targetIsAFolder.isDirectory());
    // Subfolders aren't counted, so taken.zip doesn't show up here and the count must be 0.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 0) << "no temporary file may stay behind";
}

TEST (DiagnosticReport, SaveIntoReadOnlyFolderLeavesEarlierReportIntact)
{
    TemporaryFolder temp;
    const auto folder = temp / "reports";
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("report.zip");

    DiagnosticReport earlier;
    earlier.add ("report.txt", "earlier");
    ASSERT_TRUE (earlier.writeArchive (target, juce::Time::getCurrentTime()));

    // Kept as raw bytes, so that even a rewrite with equal content but another time would show up
    // below.
    juce::MemoryBlock earlierBytes;
    ASSERT_TRUE (target.loadFileAsData (earlierBytes));

    DiagnosticReport later;
    later.add ("report.txt", "later");

    // The lambda reports by return value and not by EXPECT, because it may run in a forked child,
    // where a failed expectation would be lost to the parent. For the same reason it prints the
    // unexpected outcome itself.
    const auto exitCode = runWithoutWriteAccessTo (
        folder,
        [&]
        {
            const auto outcome = vq_networking::writeDiagnosticReport (later, target, juce::Time::getCurrentTime());
            const auto expected = "The report couldn't be written to " + target.getFullPathName() + ".";

            if (outcome.isError && outcome.title == "Diagnostic report" && outcome.message == expected)
                return 0;

            std::cerr << "outcome: " << outcome.title << " / " << outcome.message << " / " << outcome.isError
                      << std::endl;
            return 1;
        });

    // 90 means that the condition of the test was never set up, which is kept apart from a save
    // that behaved wrongly.
    ASSERT_NE (exitCode, 90) << "could not drop the right to write";
    EXPECT_EQ (exitCode, 0);

    juce::MemoryBlock bytesAfter;
    ASSERT_TRUE (target.loadFileAsData (bytesAfter));
    EXPECT_EQ (bytesAfter, earlierBytes);

    juce::ZipFile zip (target);
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_EQ (readEntry (zip, 0), "earlier");
}

TEST (DiagnosticReport, DefaultFileNameIsLegalAndDated)
{
    ScopedTimeZone zone ("Asia/Kolkata");
    const auto now = utc (2025, 3, 5, 14, 3, 9);

    // The name uses local time, 14:03 UTC being 19:33 in this zone, and leaves the seconds out.
    EXPECT_EQ (vq_networking::getDefaultDiagnosticReportFileName ("VANTORQUELL", now),
               "VANTORQUELL diagnostics 2025-03-05 19-33.zip");
    // The colon, slash and question mark are dropped without a replacement, so "A/B?" becomes
    // "AB".
    EXPECT_EQ (vq_networking::getDefaultDiagnosticReportFileName ("KLOM: A/B?", now),
               "KLOM AB diagnostics 2025-03-05 19-33.zip");
}

TEST (DiagnosticReport, TheChooserOpensOnTheDesktopFolderOrElseHome)
{
    juce::TemporaryFile temp;
    const auto home = temp.getFile();
    ASSERT_TRUE (home.createDirectory());
    // HOME points at an empty folder, so there is no desktop folder to find until the test creates
    // one.
    vq_test::ScopedEnvironment homeVariable{"HOME", home.getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", nullptr};
    vq_test::ScopedEnvironment desktopVariable{"XDG_DESKTOP_DIR", nullptr};
    // One moment serves all calls: the name contains the minute, and a second reading of the clock
    // could fall into the next one.
    const auto now = juce::Time::getCurrentTime();
    const auto name = vq_networking::getDefaultDiagnosticReportFileName ("KLOM", now);

    EXPECT_EQ (vq_networking::getDefaultDiagnosticReportFile ("KLOM", now), home.getChildFile (name))
        << "no desktop folder: home";
    ASSERT_TRUE (home.getChildFile ("Desktop").createDirectory());
    // The same call now gives another folder, so the choice is made anew and not remembered from
    // the first call.
    EXPECT_EQ (vq_networking::getDefaultDiagnosticReportFile ("KLOM", now), home.getChildFile ("Desktop/" + name));
    // Needed because juce::TemporaryFile removes its path as a single file, which fails for a
    // folder that still has something in it.
    home.deleteRecursively();
}
