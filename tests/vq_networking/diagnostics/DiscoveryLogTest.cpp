/*
 * Drives a DiscoveryLog through scripted announces, TCP messages and clock readings, then checks
 * the lines it emits, the sender record it keeps and the text report it builds. The log is handed
 * its times as plain millisecond values, so limits are tested to the exact millisecond without
 * waiting. Most tests use a fixture whose log writes into a vector, emptied between steps so that
 * an expectation covers just the lines added since. Steps build on each other's times and flags,
 * so the order of reset, announces, expire and the checks matters. The last test lets the log
 * write to the real diagnostics log and reads the file back.
 */
#include "vq_networking/diagnostics/DiscoveryLog.h"

#include "vq_networking/diagnostics/Diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

using vq_networking::DiscoveryLog;
using News = DiscoveryLog::AnnounceNews;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
// The first eight digits are what the log prints for a device, and their order is the key order
// the expectations rely on: 11111111 sorts before 22222222, and our own aaaaaaaa after the
// lettered devices. Changing a digit can reorder the expected lines.
const juce::Uuid ours ("aaaaaaaa-0000-0000-0000-000000000000");
const juce::Uuid deviceA ("11111111-0000-0000-0000-000000000000");
const juce::Uuid deviceB ("22222222-0000-0000-0000-000000000000");
const juce::Uuid deviceC ("33333333-0000-0000-0000-000000000000");
const juce::Uuid deviceD ("44444444-0000-0000-0000-000000000000");
const juce::Uuid deviceE ("55555555-0000-0000-0000-000000000000");
const juce::Uuid deviceF ("66666666-0000-0000-0000-000000000000");

// The base keeps the number at eight hex digits, as the first group of a UUID needs, and makes a
// rising n rise in key order: numbered (1) starts with 10000001, numbered (100) with 10000064. n
// must lie between 0 and 0x6fffffff, or the int sum overflows.
juce::Uuid numbered (int n)
{
    return juce::Uuid (juce::String::toHexString (0x10000000 + n) + "-0000-0000-0000-000000000000");
}

class DiscoveryLogTest : public testing::Test
{
protected:
    // Lines are taken straight from the log; one test checks the way into the real
    // diagnostics log.
    std::vector<juce::String> takeLines() { return std::exchange (lines, {}); }

    // The argument order differs from noteAnnounce: the time comes before the optional arguments
    // here, and direct comes before noRoom. Both flags are bools, so swapping them compiles
    // without complaint. The default room 3 is the room facts() gives as ours, so a sender counts
    // as being in our room unless a test says otherwise.
    News heard (const juce::Uuid& uuid, const juce::String& host, juce::int64 now, int room = 3, bool direct = false,
                bool noRoom = false)
    {
        return log.noteAnnounce (ours, uuid, host, room, noRoom, now, direct);
    }

    // A UUID found in names is a device we have met; nullopt means we never met it. The lambda
    // captures the map by value because the returned facts outlive this function's parameter.
    DiscoveryLog::PeerFacts facts (std::map<juce::Uuid, juce::String> names = {}) const
    {
        return {ours, 3,
                [names] (const juce::Uuid& uuid) -> std::optional<juce::String>
                {
                    const auto it = names.find (uuid);
                    return it != names.end() ? std::optional<juce::String> (it->second) : std::nullopt;
                }};
    }

    // Declared before log, so it is built first and destroyed last: the log's callback never
    // writes into a vector that doesn't exist.
    std::vector<juce::String> lines;
    DiscoveryLog log{[this] (const juce::String& line) { lines.push_back (line); }};
};
} // namespace

TEST_F (DiscoveryLogTest, AnnouncesReportNewAndReturningSenders)
{
    log.reset (1000);

    // A sender is a UUID together with a host, so our own UUID is new once per interface, and
    // deviceA is separate from us on the shared host 198.18.0.2. The room is not part of the key:
    // deviceA going from room 5 to room 3 at 2400 is nothing new.
    EXPECT_EQ (heard (ours, "198.18.0.1", 2000), News::newSender);
    EXPECT_EQ (heard (ours, "198.18.0.2", 2000), News::newSender);
    EXPECT_EQ (heard (deviceA, "198.18.0.2", 2100, 5, true), News::newSender);
    EXPECT_EQ (heard (deviceA, "198.18.0.2", 2400), News::nothingNew);
    EXPECT_EQ (heard (deviceB, "198.18.0.9", 2500, 1, false, true), News::newSender);

    EXPECT_THAT (
        takeLines(),
        ElementsAre ("Discovery: hearing our own announces from 198.18.0.1, room 3",
                     "Discovery: hearing our own announces from 198.18.0.2, room 3",
                     "Discovery: hearing 11111111 from 198.18.0.2, room 5, through an announce sent to us directly",
                     "Discovery: hearing 22222222 from 198.18.0.9, no room (an old build)"));

    // Gone silent in key order (UUID bytes, then host), each reported once.
    log.expire (ours, 7501);
    // At 7501 even deviceB, last heard at 2500, is 5001 ms old, just over the 5000 ms allowed. The
    // second call finds all four already flagged and adds no line.
    log.expire (ours, 7502);
    EXPECT_THAT (takeLines(),
                 ElementsAre ("Discovery: no longer hearing 11111111 from 198.18.0.2 (2 announces)",
                              "Discovery: no longer hearing 22222222 from 198.18.0.9 (1 announces)",
                              "Discovery: no longer hearing our own announces from 198.18.0.1 (1 announces)",
                              "Discovery: no longer hearing our own announces from 198.18.0.2 (1 announces)"));

    // A silent sender keeps its entry, so its counts go on: two announces before the silence and
    // two after make 4, of which those at 2100 and 8000 were direct. The first of them also clears
    // the silent flag, so the one at 8100 is nothing new.
    EXPECT_EQ (heard (deviceA, "198.18.0.2", 8000, 3, true), News::heardAgain);
    EXPECT_EQ (heard (deviceA, "198.18.0.2", 8100), News::nothingNew);
    EXPECT_THAT (
        takeLines(),
        ElementsAre (
            "Discovery: hearing 11111111 again from 198.18.0.2, room 3, through an announce sent to us directly"));

    // Sorted by last time heard, latest first: deviceA at 8100, deviceB at 2500, then our two
    // entries at 2000.
    const auto senders = log.getSenders();
    ASSERT_EQ (senders.size(), 4u);
    EXPECT_EQ (senders[0].uuid, deviceA);
    EXPECT_EQ (senders[0].room, 3);
    EXPECT_EQ (senders[0].announces, 4);
    EXPECT_EQ (senders[0].directAnnounces, 2);
    EXPECT_EQ (senders[0].firstHeard, 2100);
    EXPECT_EQ (senders[0].lastHeard, 8100);
    EXPECT_FALSE (senders[0].goneSilent);

    // Entries heard at the same millisecond keep key order.
    EXPECT_EQ (senders[2].host, "198.18.0.1");
    EXPECT_EQ (senders[3].host, "198.18.0.2");
}

TEST_F (DiscoveryLogTest, AnnounceFromThePastKeepsLatestTime)
{
    heard (deviceA, "198.18.0.2", 5000);
    // An announce with an earlier time is still counted, but it moves neither firstHeard nor
    // lastHeard back to 4000.
    heard (deviceA, "198.18.0.2", 4000);

    const auto senders = log.getSenders();
    ASSERT_EQ (senders.size(), 1u);
    EXPECT_EQ (senders[0].firstHeard, 5000);
    EXPECT_EQ (senders[0].lastHeard, 5000);
    EXPECT_EQ (senders[0].announces, 2);
}

TEST_F (DiscoveryLogTest, ExpiryBoundaries)
{
    heard (deviceA, "198.18.0.2", 1000);
    log.noteTcpSender ("198.18.0.7", juce::Uuid::null(), 1000);
    takeLines();

    // Exactly 5000 ms after the last announce is still within the limit; 6001 is the first moment
    // that counts as silence.
    log.expire (ours, 6000);
    EXPECT_THAT (takeLines(), IsEmpty());
    EXPECT_FALSE (log.getSenders()[0].goneSilent);

    log.expire (ours, 6001);
    EXPECT_EQ (takeLines().size(), 1u);
    EXPECT_TRUE (log.getSenders()[0].goneSilent);

    // A silent sender is kept for 600000 ms after it was last heard, that limit included, so it
    // survives 601000 and goes at 601001.
    log.expire (ours, 601000);
    EXPECT_EQ (log.getSenders().size(), 1u);

    // The TCP-only host is still there, and is reported once it is old enough.
    log.reportUnknownTcpSenders (601000);
    EXPECT_EQ (takeLines().size(), 1u);

    // Drops the sender and the TCP-only host together, without a line for either.
    log.expire (ours, 601001);
    EXPECT_THAT (log.getSenders(), IsEmpty());
    EXPECT_THAT (takeLines(), IsEmpty());

    // Forgotten: a new message starts a new entry, which is reported again.
    log.noteTcpSender ("198.18.0.7", juce::Uuid::null(), 700000);
    // 703000 is exactly 3000 ms after the new first message. Had the old entry survived, it would
    // already be marked as reported and no line would come.
    log.reportUnknownTcpSenders (703000);
    EXPECT_EQ (takeLines().size(), 1u);
}

TEST_F (DiscoveryLogTest, SenderCapEvictsTheLeastRecentlyHeard)
{
    // Fills the record to its limit of 64 with times from 1000 to 1063, which makes numbered (1)
    // the oldest and numbered (2) the next.
    for (int i = 0; i < 64; ++i)
        heard (numbered (i + 1), "198.18.0.2", 1000 + i);

    // A flood does not grow the record: the oldest entry makes room.
    heard (numbered (100), "198.18.0.2", 5000);
    auto senders = log.getSenders();
    ASSERT_EQ (senders.size(), 64u);
    EXPECT_EQ (senders.front().uuid, numbered (100));
    EXPECT_EQ (senders.back().uuid, numbered (2));

    // The entry just added goes only when nobody was heard earlier: of equal
    // times, the first in key order is dropped.
    DiscoveryLog sameTime{[] (const juce::String&) {}};

    for (int i = 0; i < 64; ++i)
        sameTime.noteAnnounce (ours, numbered (i + 1), "198.18.0.2", 3, false, 2000, false);

    // The result is newSender even though the entry is dropped at once: numbered (0) shares the
    // time 2000 with the rest and sorts first. The return value therefore doesn't tell whether the
    // sender is in the record.
    EXPECT_EQ (sameTime.noteAnnounce (ours, numbered (0), "198.18.0.2", 3, false, 2000, false), News::newSender);

    senders = sameTime.getSenders();
    ASSERT_EQ (senders.size(), 64u);
    EXPECT_EQ (senders.front().uuid, numbered (1));
    EXPECT_TRUE (std::none_of (senders.begin(), senders.end(), [] (const auto& s) { return s.uuid == numbered (0); }));
}

TEST_F (DiscoveryLogTest, HostsSeenOnlyOverTcpAreReportedOnce)
{
    log.reset (1000);
    log.noteTcpSender ("198.18.0.20", juce::Uuid::null(), 1000);
    log.noteTcpSender ("198.18.0.21", juce::Uuid::null(), 1000);
    // Adds the UUID to the entry made at 1000. The waiting time still counts from that first
    // message: at 4000 the latest one, from 1600, is only 2400 ms old, yet the host is reported.
    log.noteTcpSender ("198.18.0.21", deviceF, 1500);
    log.noteTcpSender ("198.18.0.21", juce::Uuid::null(), 1600);
    log.noteTcpSender ("198.18.0.22", deviceD, 1000);

    // This one is heard announcing, so it is not a TCP-only host.
    heard (deviceD, "198.18.0.22", 2000);
    takeLines();

    log.reportUnknownTcpSenders (3999);
    EXPECT_THAT (takeLines(), IsEmpty());

    // 3000 ms after the first message is enough, where 2999 was not. The call at 5000 shows that a
    // reported host stays quiet.
    log.reportUnknownTcpSenders (4000);
    log.reportUnknownTcpSenders (5000);
    EXPECT_THAT (takeLines(),
                 ElementsAre ("Discovery: a device at 198.18.0.20 reaches us over TCP, but we never heard it announce: "
                              "its multicast doesn't reach us, and everything it sends is dropped",
                              "Discovery: 66666666 at 198.18.0.21 reaches us over TCP, but we never heard it announce: "
                              "its multicast doesn't reach us, and everything it sends is dropped"));

    // A known UUID is not lost by later messages that don't tell it.
    const auto text = log.describe (facts(), 5000);
    EXPECT_TRUE (text.contains ("  66666666 from 198.18.0.21: 3 messages, first 4.0 s ago, last 3.4 s ago\n")) << text;
    // The colon matters: deviceD's announce entry does contain this host, but followed by a comma.
    // Only an entry in the TCP section would have a colon there.
    EXPECT_FALSE (text.contains ("198.18.0.22:")) << text;
}

TEST_F (DiscoveryLogTest, TcpSenderCapEvictsTheLeastRecentlySeen)
{
    for (int i = 0; i < 64; ++i)
        log.noteTcpSender ("198.18.1." + juce::String (i), juce::Uuid::null(), 1000 + i);

    log.noteTcpSender ("198.18.0.99", juce::Uuid::null(), 9000);
    log.reportUnknownTcpSenders (20000);

    const auto reported = takeLines();
    ASSERT_EQ (reported.size(), 64u);
    // The space after the address makes the match cover the whole address instead of a prefix of a
    // longer one.
    EXPECT_TRUE (
        std::none_of (reported.begin(), reported.end(), [] (const auto& l) { return l.contains ("at 198.18.1.0 "); }));
    EXPECT_TRUE (
        std::any_of (reported.begin(), reported.end(), [] (const auto& l) { return l.contains ("at 198.18.0.99 "); }));
}

TEST_F (DiscoveryLogTest, FreezeIsNotTakenForSilence)
{
    log.reset (1000);
    heard (deviceA, "198.18.0.2", 10000);
    heard (ours, "198.18.0.1", 8000);
    takeLines();

    // Woken after two minutes: the cleanup tick shifts first, then expires.
    const juce::int64 wake = 131000;
    // Moves the last times to 130000 and 128000, so they are 1000 and 3000 ms old at wake, below
    // the 5000 ms limit. Expiring first would see ages of 121000 and 123000 ms and report both
    // senders as silent. firstHeard is left alone.
    log.shiftForFreeze (120000, wake);
    log.expire (ours, wake);
    log.checkSilence (ours, wake);
    EXPECT_THAT (takeLines(), IsEmpty());

    const auto senders = log.getSenders();
    ASSERT_EQ (senders.size(), 2u);
    EXPECT_EQ (senders[0].lastHeard, 130000);
    EXPECT_EQ (senders[0].firstHeard, 10000);
    EXPECT_EQ (senders[1].lastHeard, 128000);

    // Shifted times never pass now.
    log.shiftForFreeze (120000, wake);
    // 130000 + 120000 would be 250000, so the time is held at wake, 131000.
    EXPECT_EQ (log.getSenders()[0].lastHeard, wake);
}

TEST_F (DiscoveryLogTest, SilenceOfOtherDevicesIsReportedOncePerSilence)
{
    log.reset (1000);

    for (int i = 0; i < 3; ++i)
        log.noteAnnounceSent (true);

    log.noteAnnounceSent (false);
    heard (ours, "198.18.0.1", 2000);
    heard (ours, "198.18.0.2", 2100);
    // Heard early enough to be the one entry that expire flags at 6500: it is 5500 ms old, the
    // other two 4500 and 4400.
    heard (ours, "198.18.0.3", 1000);
    log.expire (ours, 6500);
    takeLines();

    // With no other device heard yet, the silence runs from reset at 1000, so this is 59999 ms,
    // one short of the limit.
    log.checkSilence (ours, 60999);
    EXPECT_THAT (takeLines(), IsEmpty());

    // Our own announces are no other device; the one gone silent is left out.
    log.checkSilence (ours, 61000);
    log.checkSilence (ours, 90000);
    // Interfaces are listed latest heard first. The two listed were heard about 59 s earlier but
    // still count, because checkSilence goes by the flag that expire sets, and expire last ran at
    // 6500.
    EXPECT_THAT (takeLines(), ElementsAre ("Discovery: no other device heard for 60 s; our announces: 3 sent, 1 "
                                           "failed, heard back on 198.18.0.2, 198.18.0.1"));

    // Hearing another device ends the silence and allows a new report, due 60000 ms after this
    // announce.
    heard (deviceA, "198.18.0.9", 100000);
    takeLines();
    log.checkSilence (ours, 159999);
    EXPECT_THAT (takeLines(), IsEmpty());

    // Flags our own two entries as silent too, which is why the next report says that our
    // announces were heard back on no interface.
    log.expire (ours, 160000);
    takeLines();
    log.checkSilence (ours, 160000);
    EXPECT_THAT (
        takeLines(),
        ElementsAre (
            "Discovery: no other device heard for 60 s; our announces: 3 sent, 1 failed, heard back on no interface"));
}

TEST_F (DiscoveryLogTest, NoSilenceReportBeforeTheLogStarts)
{
    // Without a reset there is no starting time to measure a silence from, however late the clock
    // reads.
    log.checkSilence (ours, 10000000);
    EXPECT_THAT (takeLines(), IsEmpty());
}

TEST_F (DiscoveryLogTest, ReportSectionAgesAreTenthsOfSeconds)
{
    struct Case
    {
        juce::int64 since;
        juce::int64 now;
        const char* age;
    };

    // Ages round to the nearest tenth, halves up: 1249 ms gives 1.2 and 1250 ms gives 1.3. A clock
    // reading before the start gives 0.0 instead of a negative age.
    const Case cases[] = {
        {1000, 1000, "0.0 s ago"}, {1000, 2249, "1.2 s ago"},     {1000, 2250, "1.3 s ago"},
        {1000, 500, "0.0 s ago"},  {1000, 601000, "600.0 s ago"}, {0, 5000, "never"},
    };

    for (const auto& c : cases)
    {
        DiscoveryLog fresh{[] (const juce::String&) {}};

        // A since of 0 stands for a log that was never reset, whose report says "never".
        if (c.since != 0)
            fresh.reset (c.since);

        // Ending the prefix with the semicolon pins the whole age text, not just its beginning.
        const auto text = fresh.describe (facts(), c.now);
        EXPECT_TRUE (text.startsWith (juce::String ("Heard on the network (announces, since ") + c.age + ";")) << text;
    }
}

TEST_F (DiscoveryLogTest, ReportWithNothingHeard)
{
    log.reset (1000);

    // The whole text is compared, so any change of wording in the report has to be made here as
    // well. 3450 - 1000 is 2450 ms, shown as 2.5 s.
    EXPECT_EQ (log.describe (facts(), 3450),
               "Heard on the network (announces, since 2.5 s ago; each counted twice where its multicast and its "
               "broadcast copy both get through):\n"
               "  Our announces: 0 sent, 0 failed on every interface, 0 sent directly to the devices we hear\n"
               "  (nothing heard)\n"
               "  Verdict: We hear no announce at all, not even our own: neither multicast nor broadcast works on this "
               "device (no network, or a firewall or VPN blocking it).\n");
}

TEST_F (DiscoveryLogTest, ReportWithOnlyOurOwnAnnounces)
{
    log.reset (1000);
    heard (ours, "198.18.0.1", 2000);
    heard (ours, "198.18.0.2", 2000);
    // Joins the first entry for this host, giving 2 announces there. All times are equal, so the
    // report lists the two interfaces in key order.
    heard (ours, "198.18.0.1", 2000);
    log.noteAnnounceSent (true);

    EXPECT_EQ (log.describe (facts(), 3000),
               "Heard on the network (announces, since 2.0 s ago; each counted twice where its multicast and its "
               "broadcast copy both get through):\n"
               "  Our announces: 1 sent, 0 failed on every interface, 0 sent directly to the devices we hear\n"
               "  ourselves from 198.18.0.1, room 3: 2 announces, first 1.0 s ago, last 1.0 s ago -- our announces "
               "come back on this interface\n"
               "  ourselves from 198.18.0.2, room 3: 1 announces, first 1.0 s ago, last 1.0 s ago -- our announces "
               "come back on this interface\n"
               "  Verdict: We hear our own announces (on 198.18.0.1, 198.18.0.2) but no other device's: neither "
               "multicast nor broadcast from other devices reaches us (a router isolating its clients, a guest "
               "network, a VPN, a firewall).\n");
}

TEST_F (DiscoveryLogTest, ReportNamesEveryKindOfDevice)
{
    log.reset (1000);

    // The noRoom flag changes how the room is printed, not how it is compared: the report says "no
    // room" but still sorts deviceD under room 1, not ours.
    heard (deviceD, "198.18.0.13", 1500, 1, false, true);
    heard (deviceA, "198.18.0.10", 3000);
    heard (deviceB, "198.18.0.11", 4000, 3, true);
    heard (deviceC, "198.18.0.12", 5000, 7);
    heard (ours, "198.18.0.1", 6000);
    heard (ours, "198.18.0.2", 6100);
    // Flags only deviceD, 5500 ms old by now. The next oldest, deviceA, is at 4000 ms.
    log.expire (ours, 7000);
    heard (deviceB, "198.18.0.11", 8000, 3, true);
    heard (deviceE, "198.18.0.14", 8500);
    // deviceA now has one direct announce and one that wasn't, so unlike deviceB it is not counted
    // as heard only directly.
    heard (deviceA, "198.18.0.10", 9000, 3, true);

    log.noteTcpSender ("198.18.0.20", juce::Uuid::null(), 2000);
    log.noteTcpSender ("198.18.0.20", juce::Uuid::null(), 2500);
    // deviceD has been heard announcing, so this message leaves it out of the TCP section, which
    // lists just the other two hosts.
    log.noteTcpSender ("198.18.0.13", deviceD, 2000);
    log.noteTcpSender ("198.18.0.21", deviceF, 7000);

    for (int i = 0; i < 5; ++i)
        log.noteAnnounceSent (true);

    log.noteAnnounceSent (false);
    log.noteAnnounceSent (false);

    for (int i = 0; i < 4; ++i)
        log.noteDirectAnnounceSent();

    // A peer's name is its own choice: it must not be able to add lines.
    const auto text = log.describe (facts ({{deviceA, "Studio Mac"}, {deviceE, "Evil\n  forged line"}}), 10000);

    // Senders come latest heard first, whatever their kind. The verdict counts can overlap:
    // deviceB is both the one never met and the one heard only directly. deviceA and deviceE are
    // met because facts() has names for them, and the line break in the second name becomes a
    // question mark while its spaces stay.
    EXPECT_EQ (
        text,
        "Heard on the network (announces, since 9.0 s ago; each counted twice where its multicast and its broadcast "
        "copy both get through):\n"
        "  Our announces: 5 sent, 2 failed on every interface, 4 sent directly to the devices we hear\n"
        "  Studio Mac 11111111 from 198.18.0.10, room 3: 2 announces (1 direct), first 7.0 s ago, last 1.0 s ago -- "
        "met\n"
        "  Evil?  forged line 55555555 from 198.18.0.14, room 3: 1 announces, first 1.5 s ago, last 1.5 s ago -- met\n"
        "  22222222 from 198.18.0.11, room 3: 2 announces (2 direct), first 6.0 s ago, last 2.0 s ago -- heard, never "
        "met: its announces reach us, it doesn't answer ours over TCP (heard only through the announces it sends us "
        "directly: neither its multicast nor its broadcast reaches us)\n"
        "  ourselves from 198.18.0.2, room 3: 1 announces, first 3.9 s ago, last 3.9 s ago -- our announces come back "
        "on this interface\n"
        "  ourselves from 198.18.0.1, room 3: 1 announces, first 4.0 s ago, last 4.0 s ago -- our announces come back "
        "on this interface\n"
        "  33333333 from 198.18.0.12, room 7: 1 announces, first 5.0 s ago, last 5.0 s ago -- in room 7, not ours\n"
        "  44444444 from 198.18.0.13, no room (an old build): 1 announces, first 8.5 s ago, last 8.5 s ago (gone "
        "silent) -- in room 1, not ours\n"
        "Reached us over TCP, never heard announcing (everything they send is dropped):\n"
        "  unknown device from 198.18.0.20: 2 messages, first 8.0 s ago, last 7.5 s ago\n"
        "  66666666 from 198.18.0.21: 1 messages, first 3.0 s ago, last 3.0 s ago\n"
        "  Verdict: 2 device(s) reach us over TCP but are never heard announcing: their multicast doesn't reach us (a "
        "router not forwarding multicast from Wi-Fi to Ethernet, or the other way?), and they are older builds, which "
        "don't announce to us directly. "
        "1 device(s) heard but never met: their announces reach us, but they don't answer ours over TCP (a firewall "
        "blocking TCP, or an older build that doesn't hear our announces). "
        "2 device(s) heard and met. "
        "2 device(s) in other rooms. "
        "1 device(s) heard only through the announces they send us directly: neither their multicast nor their "
        "broadcast reaches us, ours reaches them (a router passing them one way only).\n");
}

TEST_F (DiscoveryLogTest, OneMulticastAnnounceEndsHeardOnlyDirectly)
{
    heard (deviceB, "198.18.0.11", 1000, 3, true);
    EXPECT_TRUE (log.describe (facts(), 2000).contains ("(heard only through the announces it sends us directly"));

    // From another of its addresses: the UUID is what counts.
    heard (deviceB, "198.18.0.12", 1500);
    const auto text = log.describe (facts(), 2000);
    EXPECT_FALSE (text.contains ("heard only through")) << text;
    EXPECT_TRUE (text.contains ("  Verdict: 1 device(s) heard but never met: ")) << text;
}

TEST_F (DiscoveryLogTest, HostsFromOutsideCannotForgeLogLines)
{
    // The line break in the host becomes a question mark, so the text after it stays on the same
    // line and can't pass for an entry of its own.
    heard (deviceA, "198.18.0.2\n2025-03-05 14:03:09.045  forged", 1000);
    EXPECT_THAT (takeLines(),
                 ElementsAre ("Discovery: hearing 11111111 from 198.18.0.2?2025-03-05 14:03:09.045  forged, room 3"));
}

// A plain TEST, since the fixture's log writes to its vector. Here the log is built without a
// callback, which sends its lines to Diagnostics.
TEST (DiscoveryLogDiagnostics, LinesGoToTheDiagnosticsLog)
{
    setenv ("TZ", "UTC0", 1);
    tzset();

    // A random UUID in the name gives each run its own folder, so exactly one log file can be
    // expected.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vq-discovery-test-" + juce::Uuid().toString());
    // Has to come before the announce, so that the diagnostics log is set up in this folder when
    // the line is written.
    vq_networking::Diagnostics::initialise ("KLOM", folder);

    DiscoveryLog log;
    log.noteAnnounce (ours, deviceA, "198.18.0.2", 4, false, 1000, false);

    const auto files = vq_networking::Diagnostics::getLogFiles();
    ASSERT_EQ (files.size(), 1);
    // Compares just the end of the file, so whatever stands before the message on its line doesn't
    // matter.
    EXPECT_TRUE (files[0].loadFileAsString().endsWith ("  Discovery: hearing 11111111 from 198.18.0.2, room 4\n"));

    folder.deleteRecursively();
}
