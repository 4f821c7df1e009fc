// How a peer meets the others of its room: two real peers in this process, on the
// test's private network, with a manual clock and the maintenance timers stopped
// so that every announce is one the test hands over.

#include "vq_networking/DrivenPeer.h"
#include "vq_networking/RawUdpEndpoint.h"
#include "vq_networking/messages/AnnounceMessage.h"
#include "vq_networking/messages/OSCMessage.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace vq_networking;
using namespace vq_test;

namespace
{
// Both addresses belong to this network namespace, so either reaches the other peer.
const juce::String hostA ("198.18.0.1");
const juce::String hostB ("198.18.0.2");

// An address of the private network that nobody answers on.
const juce::String silentHost ("198.18.0.7");

struct TwoPeers : public ::testing::Test
{
    TestLog log;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    DrivenPeer alpha{"ALPHA", clock};
    DrivenPeer bravo{"BRAVO", clock};

    void goOnline (int alphaRoom = 1, int bravoRoom = 1)
    {
        alpha.goOnline (alphaRoom);
        bravo.goOnline (bravoRoom);
        ASSERT_TRUE (alpha.isConnected());
        ASSERT_TRUE (bravo.isConnected());
    }

    /** Only Alpha: nobody answers its requests. */
    void goOnlineAlone()
    {
        alpha.goOnline();
        ASSERT_TRUE (alpha.isConnected());
    }

    /** Alpha hears Bravo's broadcast announce; the rest happens over the sockets. */
    void meet()
    {
        alpha.hear (bravo, hostB);
        ASSERT_TRUE (waitUntilMet (alpha, hostA, bravo, hostB));
        ASSERT_TRUE (waitUntilAnswersArrived (alpha, bravo));
    }
};
} // namespace

TEST_F (TwoPeers, ABroadcastAnnounceMeetsTheSenderAtOnceAndBothSidesConnect)
{
    goOnline();
    const auto directBefore = alpha.getDiscoveryLog().getDirectAnnouncesSent();

    alpha.hear (bravo, hostB);

    // Within the same step: the placeholder, a path (now the address) and a direct answer.
    EXPECT_EQ (alpha.nameOf (bravo.getUuid()), "Waiting...");
    EXPECT_EQ (alpha.hostOf (bravo.getUuid()), hostB);
    EXPECT_EQ (alpha.getDiscoveryLog().getDirectAnnouncesSent(), directBefore + 1);
    EXPECT_EQ (
        log.count ("Peer " + first8 (alpha.getUuid()) + ": path to " + first8 (bravo.getUuid()) + " via " + hostB), 1);
    EXPECT_EQ (log.count ("Discovery: hearing " + first8 (bravo.getUuid()) + " from " + hostB + ", room 1"), 1);

    ASSERT_TRUE (waitUntilMet (alpha, hostA, bravo, hostB)) << log.text();
    ASSERT_TRUE (waitUntilAnswersArrived (alpha, bravo));
    ASSERT_TRUE (pumpUntil ([&] { return !alpha.connected.empty() && !bravo.connected.empty(); }));

    EXPECT_THAT (alpha.connected, ::testing::ElementsAre (bravo.getUuid()));
    EXPECT_THAT (bravo.connected, ::testing::ElementsAre (alpha.getUuid()));
    EXPECT_EQ (log.count ("new peer BRAVO-v2.0.1@" + bravo.getUuid().toString()), 1);
    EXPECT_EQ (log.count ("new peer ALPHA-v2.0.1@" + alpha.getUuid().toString()), 1);
}

// Peers met in one turn of the message thread (a host loading many
// instances at once) are all answered by one announce to everyone, not one
// each: an announce for each flooded every device's receive buffer with
// hundreds of copies, and datagrams were lost.
TEST_F (TwoPeers, PeersMetTogetherShareOneAnnounceToEveryone)
{
    vq_networking::test::RawUdpEndpoint listener ("0.0.0.0", vq_networking::Peer::getBroadcastPort());
    ASSERT_TRUE (listener.isBound());
    ASSERT_TRUE (listener.join ("239.255.42.1", hostA.toRawUTF8()));
    goOnlineAlone();

    std::vector<juce::Uuid> strangers (12);

    for (size_t i = 0; i < strangers.size(); ++i)
        alpha.receiveAnnounce (AnnounceMessage (strangers[i], 40001 + (int)i, 41001 + (int)i, 1), silentHost, false);

    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return std::all_of (strangers.begin(), strangers.end(),
                                [&] (const auto& s) { return alpha.nameOf (s) == "Waiting..."; });
        }));

    // A change of room announces at once, after whatever was queued before.
    alpha.setRoom (2);
    int meetingCopies = 0;

    for (;;)
    {
        const auto datagram = listener.receive();
        ASSERT_TRUE (datagram.has_value()) << meetingCopies << " copies before the room change";
        const auto announce = AnnounceMessage::fromMessage (OSCMessage::fromMemoryBlock (*datagram));

        if (!announce.has_value() || announce->uuid != alpha.getUuid())
            continue;

        if (announce->room == 2)
            break;

        ++meetingCopies;
    }

    // Each announce arrives here once or more (by multicast and by broadcast).
    EXPECT_GE (meetingCopies, 1);
    EXPECT_LT (meetingCopies, (int)strangers.size());
}

TEST_F (TwoPeers, AnUnansweredDefinitionRequestTimesOutAndTheNextAnnounceAsksAgain)
{
    goOnlineAlone();
    const auto stranger = juce::Uuid();
    const auto timedOut =
        "peer " + first8 (alpha.getUuid()) + ": definition request to " + first8 (stranger) + " timed out";

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        alpha.hear (stranger, silentHost, 40001, 41001);
        EXPECT_EQ (alpha.nameOf (stranger), "Waiting...");

        ASSERT_TRUE (pumpUntil ([&] { return log.count (timedOut) == attempt; }));

        // Only the placeholder goes: the address and the last-heard time stay for the next meeting.
        EXPECT_EQ (alpha.getPeerDefinitions().count (stranger), 0u);
        EXPECT_TRUE (alpha.hasAddressFor (stranger));
        EXPECT_EQ (alpha.getLastSeen (stranger), clock->wallMs());
    }

    EXPECT_TRUE (alpha.connected.empty());
    EXPECT_TRUE (alpha.disconnected.empty());
}

TEST_F (TwoPeers, AnAnswerFromAnotherRoomIsIgnoredAndThePeerForgotten)
{
    goOnline (2, 3);

    // Each hears the other claim its own room, so each asks; the answers name the
    // rooms they are really in. A request that arrives before its receiver has
    // placed the sender goes unanswered, so the claims are repeated as announces
    // would be.
    const auto alphaIgnores = "peer " + bravo.getUuid().toString() + " answered from room 3, ignoring it";
    const auto bravoIgnores = "peer " + alpha.getUuid().toString() + " answered from room 2, ignoring it";
    auto nextClaim = juce::Time::getMillisecondCounter();

    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto alphaDone = log.count (alphaIgnores) > 0;
            const auto bravoDone = log.count (bravoIgnores) > 0;

            if (juce::Time::getMillisecondCounter() >= nextClaim)
            {
                nextClaim += 300;

                // Both claims go on until both answers came: a peer that has already
                // forgotten the other could not place its request, so it must hear
                // the claim again to answer.
                alpha.hear (bravo.getUuid(), hostB, bravo.getUdpPort(), bravo.getTcpPort(), 2);
                bravo.hear (alpha.getUuid(), hostA, alpha.getUdpPort(), alpha.getTcpPort(), 3);
            }

            return alphaDone && bravoDone;
        }))
        << log.text();
    pumpFor (300);

    EXPECT_EQ (alpha.getPeerDefinitions().count (bravo.getUuid()), 0u);
    EXPECT_FALSE (alpha.hasAddressFor (bravo.getUuid()));
    EXPECT_EQ (alpha.getLastSeen (bravo.getUuid()), -1);
    EXPECT_TRUE (alpha.connected.empty());
    EXPECT_TRUE (alpha.disconnected.empty());
    EXPECT_TRUE (bravo.connected.empty());
    EXPECT_TRUE (bravo.disconnected.empty());

    // Its own announce, which names room 3, only feeds the room directory.
    const auto linesBefore = log.count (alphaIgnores);
    alpha.hear (bravo, hostB);
    EXPECT_EQ (alpha.getPeerDefinitions().count (bravo.getUuid()), 0u);
    EXPECT_FALSE (alpha.hasAddressFor (bravo.getUuid()));
    EXPECT_THAT (alpha.getRoomOccupants (3), ::testing::Contains (bravo.getUuid()));
    pumpFor (300);
    EXPECT_EQ (log.count (alphaIgnores), linesBefore);
}

TEST_F (TwoPeers, DirectAnswersToAConnectedPeerLeaveAtMostOnceASecond)
{
    goOnline();
    meet();

    struct Step
    {
        int64_t advanceMs;
        bool direct;
        int answers;
    };

    // After a gap of 2 s an answer is due; then one per 1000 ms; direct announces are never answered.
    const Step steps[] = {
        {2000, false, 1}, {0, false, 0}, {999, false, 0}, {1, false, 1},   {500, true, 0},
        {500, true, 0},   {0, false, 1}, {10, false, 0},  {990, false, 1},
    };

    for (const auto& step : steps)
    {
        clock->advance (step.advanceMs);
        const auto before = alpha.getDiscoveryLog().getDirectAnnouncesSent();
        alpha.hear (bravo, hostB, step.direct);
        EXPECT_EQ (alpha.getDiscoveryLog().getDirectAnnouncesSent() - before, step.answers)
            << "after " << step.advanceMs << " ms, direct " << step.direct;
    }
}

TEST_F (TwoPeers, APeerStillWaitingForItsDefinitionIsAnsweredOnEveryBroadcastAnnounce)
{
    goOnlineAlone();
    const auto stranger = juce::Uuid();
    const auto before = alpha.getDiscoveryLog().getDirectAnnouncesSent();

    for (int i = 0; i < 4; ++i)
    {
        alpha.hear (stranger, silentHost, 40001, 41001);
        clock->advance (10);
    }

    EXPECT_EQ (alpha.nameOf (stranger), "Waiting...");
    EXPECT_EQ (alpha.getDiscoveryLog().getDirectAnnouncesSent() - before, 4);

    alpha.hear (stranger, silentHost, 40001, 41001, 1, true);
    EXPECT_EQ (alpha.getDiscoveryLog().getDirectAnnouncesSent() - before, 4);
}

TEST_F (TwoPeers, AConnectedPeerThatAnnouncesNewPortsIsDroppedAndMetAgain)
{
    goOnline();
    meet();

    alpha.hear (bravo.getUuid(), hostB, bravo.getUdpPort(), bravo.getTcpPort() + 1);

    EXPECT_EQ (log.count ("peer " + first8 (alpha.getUuid()) + ": " + first8 (bravo.getUuid()) +
                          " announces new ports " + juce::String (bravo.getUdpPort()) + "/" +
                          juce::String (bravo.getTcpPort() + 1) + ", meeting it again"),
               1);
    EXPECT_THAT (alpha.disconnected, ::testing::ElementsAre (bravo.getUuid()));
    EXPECT_EQ (alpha.nameOf (bravo.getUuid()), "Waiting...");
    EXPECT_EQ (alpha.getPeerAddresses()[bravo.getUuid()].tcpPort, bravo.getTcpPort() + 1);

    // The same ports again are nothing new.
    alpha.hear (bravo.getUuid(), hostB, bravo.getUdpPort(), bravo.getTcpPort() + 1);
    EXPECT_EQ (log.count ("announces new ports"), 1);
    EXPECT_EQ (alpha.disconnected.size(), 1u);
}

TEST_F (TwoPeers, APeerWhoseTcpPortWasNeverKnownIsNotDroppedForAPortDifference)
{
    goOnlineAlone();
    const auto stranger = juce::Uuid();

    alpha.hear (stranger, silentHost, 40001, -1);
    alpha.hear (stranger, silentHost, 40001, 41001);

    EXPECT_EQ (log.count ("announces new ports"), 0);
    EXPECT_EQ (alpha.nameOf (stranger), "Waiting...");
}

TEST_F (TwoPeers, APeerHearingItsOwnAnnounceRecordsItsAddressAndDoesNotMeetItself)
{
    goOnlineAlone();

    alpha.hear (alpha, hostA);

    EXPECT_TRUE (alpha.hasHeardOwnAnnounce());
    EXPECT_EQ (alpha.hostOf (alpha.getUuid()), hostA);
    EXPECT_EQ (alpha.getLastSeen (alpha.getUuid()), clock->wallMs());
    EXPECT_EQ (alpha.getPeerDefinitions().count (alpha.getUuid()), 0u);
    EXPECT_EQ (log.count ("Discovery: hearing our own announces from " + hostA), 1);
}

TEST_F (TwoPeers, AnAnnounceFromAnotherRoomOnlyFeedsTheRoomDirectory)
{
    goOnline (1, 5);

    alpha.hear (bravo, hostB);

    EXPECT_THAT (alpha.getRoomOccupants (5), ::testing::Contains (bravo.getUuid()));
    EXPECT_EQ (alpha.getPeerDefinitions().count (bravo.getUuid()), 0u);
    EXPECT_FALSE (alpha.hasAddressFor (bravo.getUuid()));
    EXPECT_EQ (alpha.getLastSeen (bravo.getUuid()), -1);
    EXPECT_EQ (log.count ("path to"), 0);
}

// A peer that crashed leaves its host and ports to the next process that binds
// them. Two live peers never share one host and port, so the first announce
// from there under another UUID tells that the old peer is gone.
TEST_F (TwoPeers, ANewPeerOnTheHostAndPortsOfOneThatDiedWithoutAGoodbyeReplacesItAtOnce)
{
    goOnline();
    meet();
    ASSERT_TRUE (pumpUntil ([&] { return !alpha.connected.empty(); }));

    const auto oldUuid = bravo.getUuid();
    const auto oldUdpPort = bravo.getUdpPort();
    const auto oldTcpPort = bravo.getTcpPort();
    bravo.dieWithoutGoodbye();

    // The ports are free again; the next peer to start takes the lowest free ones.
    DrivenPeer charlie ("CHARLIE", clock);
    charlie.goOnline();
    ASSERT_EQ (charlie.getUdpPort(), oldUdpPort);
    ASSERT_EQ (charlie.getTcpPort(), oldTcpPort);
    ASSERT_EQ (alpha.nameOf (oldUuid), "BRAVO");

    alpha.hear (charlie, hostB);

    // In the same step the old peer goes and the new one is met.
    EXPECT_EQ (log.count ("peer " + first8 (alpha.getUuid()) + ": " + first8 (charlie.getUuid()) + " announces from " +
                          hostB + " " + juce::String (oldUdpPort) + "/" + juce::String (oldTcpPort) + " where " +
                          first8 (oldUuid) + " was, dropping " + first8 (oldUuid)),
               1)
        << log.text();
    EXPECT_THAT (alpha.disconnected, ::testing::ElementsAre (oldUuid));
    EXPECT_EQ (alpha.getPeerDefinitions().count (oldUuid), 0u);
    EXPECT_FALSE (alpha.hasAddressFor (oldUuid));
    EXPECT_TRUE (alpha.getKnownPaths (oldUuid).empty());
    EXPECT_EQ (alpha.nameOf (charlie.getUuid()), "Waiting...");

    // Whatever comes from that host and port now is the new peer's: its definition
    // answer is taken as its own, and so is every later message. A request
    // written to the dead peer's connection before this side saw it close is
    // lost and times out; the next announce asks again, as the announce
    // timer's would.
    ASSERT_TRUE (waitUntilMet (alpha, hostA, charlie, hostB)) << log.text();
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            if (alpha.getPeerDefinitions().count (charlie.getUuid()) == 0)
                alpha.hear (charlie, hostB);

            return alpha.connected.size() == 2;
        }))
        << log.text();
    EXPECT_EQ (alpha.connected.back(), charlie.getUuid());

    std::mutex lock;
    std::vector<juce::Uuid> senders;
    Peer::OSCMessageListener listener (
        [&] (const OSCMessage& message, const Address& from, Peer::Protocol protocol)
        {
            if (message.getAddressPattern().toString() != "/test/from-charlie")
                return;

            const std::lock_guard<std::mutex> sl (lock);
            senders.push_back (alpha.getPeerUuidFromAddress (from, protocol));
        });
    alpha.addOSCMessageListener (&listener);

    for (int i = 0; i < 3; ++i)
        charlie.sendTcp (OSCMessage ("/test/from-charlie"), alpha.getUuid());

    const auto allArrived = pumpUntil (
        [&]
        {
            const std::lock_guard<std::mutex> sl (lock);
            return senders.size() == 3;
        });
    alpha.removeOSCMessageListener (&listener);
    ASSERT_TRUE (allArrived);
    EXPECT_THAT (senders, ::testing::Each (charlie.getUuid()));

    // The old peer stays gone, and nothing else was dropped.
    EXPECT_THAT (alpha.disconnected, ::testing::ElementsAre (oldUuid));
    EXPECT_EQ (alpha.getPeerDefinitions().count (oldUuid), 0u);
}

// Only the same host with the same port says a peer was replaced: peers on other
// hosts may well use the same port numbers, and one peer may use the same
// numbers for its UDP and TCP ports.
TEST_F (TwoPeers, OnlyAnAnnounceFromTheSameHostAndPortReplacesAKnownPeer)
{
    goOnlineAlone();
    alpha.hear (alpha, hostA);

    const juce::String otherHost ("198.18.0.8");

    struct Case
    {
        const char* what;
        bool sameHost;
        int udpOffset, tcpOffset; // from the known peer's ports; 0 is the same port
        bool tcpUnknown;
        bool replaced;
    };

    const Case cases[] = {
        {"same host, same ports", true, 0, 0, false, true},
        {"same host, same UDP port", true, 0, 5, false, true},
        {"same host, same TCP port", true, 5, 0, false, true},
        {"same host, same UDP port, TCP port unknown", true, 0, 0, true, true},
        {"same host, other ports", true, 5, 5, false, false},
        {"other host, same ports", false, 0, 0, false, false},
    };

    int base = 0;

    for (const auto& c : cases)
    {
        // Ports of their own for each case, so the peers of one case never meet another's.
        base += 20;
        const auto known = juce::Uuid();
        const auto udpPort = 40000 + base, tcpPort = 41000 + base;
        alpha.hear (known, silentHost, udpPort, tcpPort);
        ASSERT_EQ (alpha.nameOf (known), "Waiting...") << c.what;

        const auto newcomer = juce::Uuid();
        alpha.hear (newcomer, c.sameHost ? silentHost : otherHost, udpPort + c.udpOffset,
                    c.tcpUnknown ? -1 : tcpPort + c.tcpOffset);

        EXPECT_EQ (alpha.getPeerDefinitions().count (known), c.replaced ? 0u : 1u) << c.what;
        EXPECT_EQ (alpha.hasAddressFor (known), !c.replaced) << c.what;
        EXPECT_EQ (alpha.nameOf (newcomer), "Waiting...") << c.what;
        EXPECT_EQ (log.count (" was, dropping " + first8 (known)), c.replaced ? 1 : 0) << c.what;
    }

    // A stranger announcing from our own host and ports never drops us.
    alpha.hear (juce::Uuid(), hostA, alpha.getUdpPort(), alpha.getTcpPort());
    EXPECT_EQ (alpha.hostOf (alpha.getUuid()), hostA);
    EXPECT_TRUE (alpha.hasHeardOwnAnnounce());
    EXPECT_EQ (log.count ("dropping " + first8 (alpha.getUuid())), 0);
    EXPECT_TRUE (alpha.disconnected.empty());
}

// Every peer announces every 300 ms on each path; while the message thread is
// busy, the same announce heard again waits as the one already waiting, and is
// handled once, at the time the latest was heard, every one counted.
TEST_F (TwoPeers, AnnouncesHeardAgainWhileOneWaitsAreHandledOnceAsTheLatest)
{
    goOnline (1, 5);
    const AnnounceMessage announce (bravo.getUuid(), bravo.getUdpPort(), bravo.getTcpPort(), 5);
    const AnnounceMessage fromElsewhere (bravo.getUuid(), bravo.getUdpPort(), bravo.getTcpPort(), 6);
    const auto firstHeardAt = clock->wallMs();

    // Heard on the network thread while the message thread does not run.
    std::thread network (
        [&]
        {
            for (int i = 0; i < 40; ++i)
            {
                alpha.receiveAnnounce (announce, hostB, false);
                clock->advance (300);
            }

            alpha.receiveAnnounce (fromElsewhere, hostB, false);
        });
    network.join();
    const auto lastHeardAt = clock->wallMs() - 300; // the last of the 40

    const auto heardFromBravo = [&]
    {
        for (const auto& sender : alpha.getDiscoveryLog().getSenders())
            if (sender.uuid == bravo.getUuid())
                return sender;

        return DiscoveryLog::Sender{};
    };

    ASSERT_TRUE (pumpUntil ([&] { return heardFromBravo().announces == 41; }));
    EXPECT_EQ (heardFromBravo().lastHeard, clock->wallMs());
    EXPECT_EQ (heardFromBravo().firstHeard, lastHeardAt); // the 40 handled once, as the latest
    EXPECT_GT (lastHeardAt, firstHeardAt);
    EXPECT_EQ (heardFromBravo().room, 6);
}
