/*
 * Checks a peer's diagnostic report at each stage: the subject made from the peer, the entries
 * built from that subject, the ZIP written from them, and the peers text on its own. Most
 * expectations are literal text, so the peer's identity, the system description, the creation time
 * and the time zone are fixed by the helpers, while uuids, ports and interfaces are read at run
 * time. Diagnostics is reached without an instance and keeps its state between tests, so a test
 * that depends on logs first points it at its own temporary folder and sets collection on or off.
 * Log lines must be written before the report is built, and a peer must be connected before its
 * ports and connection state are compared.
 */
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/diagnostics/DiagnosticReportSaving.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/messages/AnnounceMessageV1.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/transport/LocalInterface.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace vq_networking;

namespace
{
using vq_test::pumpUntil;
using vq_test::TemporaryFolder;
// A real peer with a fixed identity, so that report text can be compared word for word. It also
// makes receiveBroadcast public, which lets a test hand over a datagram without a second peer.
class ReportingPeer final : public Peer
{
public:
    using Peer::receiveBroadcast;

    // Disconnecting here, not later in the base destructor, means that virtual calls made
    // meanwhile still reach the overrides of this class.
    ~ReportingPeer() override { disconnect(); }

    PeerDefinition getPeerDefinition() const override
    {
        PeerDefinition definition;
        definition.name = "KLOM";
        definition.version = {1, 0, 1};
        definition.isSessionHolder = true;
        return definition;
    }

    PeerContext getPeerContext() const override
    {
        PeerContext context;
        // Differs on purpose from the "studio" of makeSystem: the summary must take its computer
        // name from the system description, not from the peer's context.
        context.computerName = "test-computer";
        return context;
    }

    // As the bridge does: its own section, then the peer's.
    void addDiagnostics (DiagnosticReport& report) override
    {
        // This entry in a finished report shows that the builder went through the virtual call and
        // reached this override.
        report.add ("daemon/daemon.txt", "bridge state");
        // Adds network/peers.txt and network/tcp-stats.txt; without this call both would be
        // missing from the expected names.
        Peer::addDiagnostics (report);
    }
};

// Sets TZ for one scope and puts the old state back. The variable belongs to the whole process, so
// nested scopes must end in reverse order, as local variables do.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        // The value is copied before setenv runs, because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv ("TZ"))
            previous = old;

        // The final 1 overwrites a TZ that is already set; with 0 the machine's own zone would
        // stay.
        setenv ("TZ", zone, 1);
        // Makes the C library read TZ again; conversions to local time may otherwise go on using
        // the former zone.
        tzset();
    }

    ~ScopedTimeZone()
    {
        // A TZ that was not set is removed again, since an empty value is a different setting from
        // none.
        if (previous)
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");

        tzset();
    }

private:
    // Holds nothing when TZ was not set on entry.
    std::optional<std::string> previous;
};

// Fixed values that summaryHead repeats as text, so the two must be changed together. The
// "(64-bit)" expected there comes from no field set here.
SystemDescription makeSystem()
{
    SystemDescription system;
    system.operatingSystem = "Linux";
    system.deviceDescription = "Desktop";
    system.deviceManufacturer = "Acme";
    system.computerName = "studio";
    system.cpuVendor = "GenuineIntel";
    system.cpuModel = "Core i7";
    system.numPhysicalCpus = 4;
    system.numLogicalCpus = 8;
    system.cpuSpeedMegahertz = 2900;
    system.memoryMegabytes = 16000;
    system.userLanguage = "en";
    system.userRegion = "US";
    system.juceVersion = "JUCE v7.0.5";
    return system;
}

juce::Time utc (int year, int month, int day, int hours, int minutes, int seconds)
{
    // juce::Time counts months from 0, so March, given as 3, is passed as 2. The final false reads
    // the fields as UTC, which gives the same instant in whatever zone is set.
    return juce::Time (year, month - 1, day, hours, minutes, seconds, 0, false);
}

// Builds the summary up to the "Contents:" line; the caller appends the entry names. The creation
// time comes in as finished text, so the expected zone suffix is spelled out by each test and not
// computed.
juce::String summaryHead (const juce::String& created, const Peer& peer, int room, bool on)
{
    return "VANTORQUELL diagnostic report\n"
           "\n"
           "Created: " +
           created +
           "\n"
           "App: KLOM v1.0.1\n"
           "Peer: " +
           peer.getUuid().toString() + ", room " + juce::String (room) +
           "\n"
           "Diagnostics collection: " +
           (on ? "on" : "off") +
           " (this build's default: on)\n"
           "\n"
           "OS: Linux (64-bit)\n"
           "Device: Desktop Acme\n"
           "Computer name: studio\n"
           "CPU: GenuineIntel Core i7, 4 physical / 8 logical cores, 2900 MHz\n"
           "Memory: 16000 MB\n"
           "Language: en-US\n"
           "JUCE: JUCE v7.0.5\n"
           "\n"
           "Contents:\n";
}
} // namespace

TEST (PeerDiagnostics, SubjectTellsThePeersNameVersionUuidRoomAndLog)
{
    TemporaryFolder logs;
    Diagnostics::initialise ("KLOM", logs.folder);
    Diagnostics::setEnabled (true);

    ReportingPeer peer;
    // A peer starts in room 1, so 12 shows that the room is really read from the peer.
    peer.setRoom (12);

    const auto subject = makeDiagnosticReportSubject (peer);
    EXPECT_EQ (subject.name, "KLOM");
    EXPECT_EQ (subject.version, "1.0.1");
    EXPECT_EQ (subject.uuid, peer.getUuid());
    EXPECT_EQ (subject.room, 12);
    // The callbacks are called below, so the test stops here if one is empty.
    ASSERT_TRUE (subject.isCollectionEnabled && subject.getLogFiles && subject.log && subject.addDiagnostics);
    EXPECT_TRUE (subject.isCollectionEnabled());

    // The line is looked for in the file straight afterwards, without waiting, so logging has to
    // reach the disk before it returns.
    subject.log ("a line through the subject");
    ASSERT_EQ (subject.getLogFiles().size(), 1);
    EXPECT_EQ (subject.getLogFiles(), Diagnostics::getLogFiles());
    EXPECT_TRUE (subject.getLogFiles()[0].loadFileAsString().contains ("a line through the subject"));

    // The subject was made while collection was on. Its callbacks must still follow the switch,
    // not the state at the time it was made.
    Diagnostics::setEnabled (false);
    EXPECT_FALSE (subject.isCollectionEnabled());
    EXPECT_TRUE (subject.getLogFiles().isEmpty());

    // The default archive name comes from the definition's name.
    const auto now = juce::Time (2025, 2, 5, 14, 3, 9, 0, true);
    // Month 2 is March, counted from 0. The time is built as local time, so 14:03:09 gives "14-03"
    // in any zone, with the seconds dropped.
    EXPECT_EQ (getDefaultDiagnosticReportFileName (subject.name, now), "KLOM diagnostics 2025-03-05 14-03.zip");
}

TEST (PeerDiagnostics, ReportHoldsEveryPartsSectionsTheLogsAndTheSummaryInEntryOrder)
{
    // The summary prints local time with its offset, so the zone is pinned before the report is
    // built. Declared first, it is restored after the peer is gone.
    ScopedTimeZone zone ("UTC0");
    TemporaryFolder logs;
    Diagnostics::initialise ("KLOM", logs.folder);
    Diagnostics::setEnabled (true);
    Diagnostics::log ("something happened");
    const auto logFiles = Diagnostics::getLogFiles();
    ASSERT_EQ (logFiles.size(), 1);
    const auto logName = logFiles[0].getFileName();

    ReportingPeer peer;
    peer.setRoom (7);
    peer.connect();

    const auto created = utc (2025, 3, 5, 14, 3, 9);
    const auto report = buildDiagnosticReport (makeDiagnosticReportSubject (peer), makeSystem(), created);

    // The names are in alphabetical order, which is also the order expected in the archive below.
    const juce::StringArray expectedNames{"daemon/daemon.txt", "logs/" + logName, "network/peers.txt",
                                          "network/tcp-stats.txt", "report.txt"};
    ASSERT_EQ (report.getEntryNames(), expectedNames);
    // A log is held as a reference to its file, while the other entries checked here carry their
    // text.
    EXPECT_EQ (report.getEntries().at ("logs/" + logName).file, logFiles[0]);
    // Just the start is compared, because the interfaces that follow depend on the machine.
    EXPECT_TRUE (report.getEntries()
                     .at ("network/peers.txt")
                     .text.startsWith ("This peer: KLOM v1.0.1, " + peer.getUuid().toString() +
                                       "\nRoom: 7\nConnected: yes\nOur ports: UDP " + juce::String (peer.getUdpPort()) +
                                       ", TCP " + juce::String (peer.getTcpPort()) + "\n\nInterfaces:\n"));

    const auto summary = report.getEntries().at ("report.txt").text;
    // The report has five entries but the contents list four: report.txt does not list itself.
    EXPECT_EQ (summary, summaryHead ("5 Mar 2025 14:03:09 (UTCZ)", peer, 7, true) +
                            "  daemon/daemon.txt\n"
                            "  logs/" +
                            logName +
                            "\n"
                            "  network/peers.txt\n"
                            "  network/tcp-stats.txt\n");

    // Written and read back by the framework's own ZIP reader.
    const auto outcome = writeDiagnosticReport (report, logs.folder.getChildFile ("report.txt"), created);
    ASSERT_FALSE (outcome.isError) << outcome.message;
    // The target was given as report.txt; its extension is replaced, so the file written is
    // report.zip.
    EXPECT_EQ (outcome.file, logs.folder.getChildFile ("report.zip"));
    EXPECT_EQ (outcome.title, "Diagnostic report saved");
    EXPECT_EQ (outcome.message, "Saved as \"report.zip\".\n\nPlease email it to the VANTORQUELL team, with a few words "
                                "on what you were doing and what went wrong.");

    juce::ZipFile zip (outcome.file);
    // Stopping on a different count keeps the index into expectedNames within range in the loop.
    ASSERT_EQ (zip.getNumEntries(), expectedNames.size());

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->filename, expectedNames[i]);

        // The caller owns the stream that createStreamForEntry returns.
        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));
        ASSERT_NE (stream, nullptr);
        const auto content = stream->readEntireStreamAsString();
        const auto& source = report.getEntries().at (expectedNames[i]);
        // A log's file is read again here, so a log call added after the archive was written would
        // make the two differ.
        EXPECT_EQ (content, source.file != juce::File() ? source.file.loadFileAsString() : source.text)
            << expectedNames[i];
    }
}

TEST (PeerDiagnostics, ReportMadeWithCollectionOffHasNoLogsAndSaysSo)
{
    struct Case
    {
        // In a POSIX TZ string the sign is reversed: "IST-5:30" lies east of UTC, so 14:03 becomes
        // 19:33. In the third case summer time starts on the second Sunday of March, the 9th in
        // 2025, so on the 5th the offset is still 3:30 and 14:03 becomes 10:33.
        const char* zone;
        const char* created;
    };

    // 14:03:09 UTC on 5 March 2025, seen from three zones.
    const Case cases[] = {
        {"UTC0", "5 Mar 2025 14:03:09 (UTCZ)"},
        {"IST-5:30", "5 Mar 2025 19:33:09 (UTC+05:30)"},
        {"NST3:30NDT,M3.2.0,M11.1.0", "5 Mar 2025 10:33:09 (UTC-03:30)"},
    };

    TemporaryFolder logs;
    Diagnostics::initialise ("KLOM", logs.folder);
    // Logged before the switch, so the report must leave out earlier lines too, not just lack new
    // ones.
    Diagnostics::log ("gone once collection is off");
    Diagnostics::setEnabled (false);

    ReportingPeer peer;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zone);
        ScopedTimeZone zone (c.zone);

        const auto report =
            buildDiagnosticReport (makeDiagnosticReportSubject (peer), makeSystem(), utc (2025, 3, 5, 14, 3, 9));

        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        EXPECT_EQ (report.getEntryNames(), (juce::StringArray{"daemon/daemon.txt", "network/peers.txt",
                                                              "network/tcp-stats.txt", "report.txt"}));
        EXPECT_EQ (report.getEntries().at ("report.txt").text,
                   summaryHead (c.created, peer, 1, false) +
                       "  daemon/daemon.txt\n"
                       "  network/peers.txt\n"
                       "  network/tcp-stats.txt\n"
                       "\n"
                       "Diagnostics collection is off: no logs, only what the app knew when the report was made.\n");
    }
}

TEST (PeerDiagnostics, PeersTextDescribesThePeerAndAnOlderPeerItKnows)
{
    ReportingPeer peer;
    peer.connect();

    // An older peer announces from another host: known as "Unknown", by address only.
    const auto older = juce::Uuid ("0123456789abcdef0123456789abcdef");
    // The datagram's source port is 40000 but the announce names 4321, and the text below must
    // show 4321. This older announce gives no TCP port, which is reported as -1.
    peer.receiveBroadcast (AnnounceMessageV1 (older, 4321).toMemoryBlock(), {"198.18.0.2", 40000});
    // The announce is handled later on the message thread, so the loop has to run before the peer
    // is known.
    ASSERT_TRUE (pumpUntil ([&] { return peer.getPeerDefinitions().count (older) > 0; }));

    DiagnosticReport report;
    // Called directly, without the report builder, so neither logs nor report.txt are among the
    // entries.
    peer.addDiagnostics (report);

    EXPECT_EQ (report.getEntryNames(),
               (juce::StringArray{"daemon/daemon.txt", "network/peers.txt", "network/tcp-stats.txt"}));

    juce::String interfaces;

    // Expected lines are built from the machine's real interfaces, in the order they are returned.
    // The description appears in brackets only when there is one.
    for (const auto& candidate : getLocalInterfaces())
        interfaces << "  " << candidate.name
                   << (candidate.description.isNotEmpty() ? " (" + candidate.description + ")" : juce::String()) << ": "
                   << candidate.address << "/" << candidate.prefixLength << (candidate.isUsb ? ", USB" : "") << "\n";

    if (interfaces.isEmpty())
        interfaces = "  (none)\n";

    // The private network of the test has its two addresses.
    EXPECT_TRUE (interfaces.contains (": 198.18.0.1/24\n")) << interfaces;
    EXPECT_TRUE (interfaces.contains (": 198.18.0.2/24\n")) << interfaces;

    const auto text = report.getEntries().at ("network/peers.txt").text;
    const auto expectedHead = "This peer: KLOM v1.0.1, " + peer.getUuid().toString() + "\n" +
                              "Room: 1\n"
                              "Connected: yes\n"
                              "Our ports: UDP " +
                              juce::String (peer.getUdpPort()) + ", TCP " + juce::String (peer.getTcpPort()) +
                              "\n"
                              "\n"
                              "Interfaces:\n" +
                              interfaces +
                              "\n"
                              "Known peers (1):\n"
                              "  Unknown on 198.18.0.2 v0.0.0\n"
                              "    uuid 0123456789abcdef0123456789abcdef, session holder: no, compatible: no\n"
                              "    address 198.18.0.2, UDP 4321, TCP -1, TCP connection: no, last heard ";
    // Must hold before going on, as the next step cuts the text at the length of this head.
    ASSERT_TRUE (text.startsWith (expectedHead)) << text;

    // The age is whatever passed since the announce: a number, then the rest is fixed.
    const auto afterAge = text.substring (expectedHead.length());
    // For "12 ms ago" the age is "12", and the text after the first space starts with "ms ago".
    const auto age = afterAge.upToFirstOccurrenceOf (" ", false, false);
    EXPECT_TRUE (age.containsOnly ("0123456789")) << age;
    EXPECT_TRUE (afterAge.fromFirstOccurrenceOf (" ", false, false)
                     .startsWith ("ms ago\n"
                                  "    paths: via 198.18.0.2\n"
                                  "    context: ()\n"
                                  "\n"))
        << afterAge;

    peer.disconnect();
    DiagnosticReport offline;
    peer.addDiagnostics (offline);
    EXPECT_TRUE (offline.getEntries().at ("network/peers.txt").text.contains ("\nConnected: no\n"));
}

TEST (PeerDiagnostics, PeersTextDescribesAMetPeerWithItsAddressConnectionPathAndContext)
{
    struct ContextPeer final : public Peer
    {
        ~ContextPeer() override { disconnect(); }

        PeerDefinition getPeerDefinition() const override
        {
            PeerDefinition definition;
            definition.name = "KLOM";
            // Another version than ReportingPeer's 1.0.1, yet the text must call the two
            // compatible.
            definition.version = {0, 9, 12};
            return definition;
        }

        PeerContext getPeerContext() const override
        {
            PeerContext context;
            context.computerName = "laptop";
            // The context line leaves this name out but keeps its space, hence "Drums ( laptop)"
            // below.
            context.hostName = "Unknown"; // a host that gives no name
            context.trackName = "Drums";
            context.width = 800;
            context.height = 600;
            return context;
        }
    };

    ReportingPeer peer;
    ContextPeer other;
    peer.connect();
    other.connect();

    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto& definitions = peer.getPeerDefinitions();
            const auto found = definitions.find (other.getUuid());
            // A peer is listed under a placeholder name until its definition arrives, so being
            // present is not enough. The context is awaited as well, because the text shows both.
            return found != definitions.end() && found->second.name == "KLOM" &&
                   peer.getPeerContextForUuid (other.getUuid()).computerName == "laptop";
        }));

    DiagnosticReport report;
    peer.addDiagnostics (report);
    const auto text = report.getEntries().at ("network/peers.txt").text;
    // The host depends on which interface the peers met through, so it is read from the peer, not
    // fixed.
    const auto address = peer.getPeerAddresses().at (other.getUuid());
    EXPECT_EQ (address.udpPort, other.getUdpPort());
    EXPECT_EQ (address.tcpPort, other.getTcpPort());

    const auto block = "\nKnown peers (1):\n"
                       "  KLOM (Drums) on laptop v0.9.12\n"
                       "    uuid " +
                       other.getUuid().toString() +
                       ", session holder: no, compatible: yes\n"
                       "    address " +
                       address.host + ", UDP " + juce::String (address.udpPort) + ", TCP " +
                       juce::String (address.tcpPort) + ", TCP connection: ";
    ASSERT_TRUE (text.contains (block)) << text;

    const auto rest = text.fromFirstOccurrenceOf (block, false, false);
    // The definition was asked for over TCP, so that connection is open.
    EXPECT_TRUE (rest.startsWith ("yes, last heard ")) << rest;
    const auto age = rest.fromFirstOccurrenceOf ("last heard ", false, false).upToFirstOccurrenceOf (" ", false, false);
    // An empty string would pass containsOnly, so the age must also hold at least one digit.
    EXPECT_TRUE (age.isNotEmpty() && age.containsOnly ("0123456789")) << age;

    const auto pathsLine =
        rest.fromFirstOccurrenceOf ("\n    paths: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // More paths may follow on the line, so only its start is compared.
    EXPECT_TRUE (pathsLine.startsWith ("via " + address.host)) << pathsLine;
    EXPECT_TRUE (rest.contains ("\n    context: Drums ( laptop) [800x600]\n")) << rest;

    // The discovery analysis closes the section.
    EXPECT_TRUE (text.contains ("\n    context: Drums ( laptop) [800x600]\n\n")) << text;
}
