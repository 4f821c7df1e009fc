// The peer's maintenance ticks, called by the test at the times of a manual clock:
// the cleanup of silent peers with its frozen-tick rule, the multicast test and
// the network watchdog.

#include "vq_networking/DrivenPeer.h"

#include <gmock/gmock.h>

using namespace vq_networking;
using namespace vq_test;

namespace
{
const juce::String hostB ("198.18.0.2");
const juce::String silentHost ("198.18.0.7");

// Joined to "Peer cleanup tick <gap>" this matches the line for one exact gap. Counted alone it
// matches a frozen tick of whatever length.
const juce::String frozenText (" ms after the last: we were frozen, not counting it against peers");

struct Upkeep : public ::testing::Test
{
    TestLog log;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared after clock because members are initialised in declaration order and the
    // constructor takes the clock.
    DrivenPeer alpha{"ALPHA", clock};

    juce::String notSeen (const juce::Uuid& peer) const
    {
        return peer.toString() + " not seen for long, erasing from peers";
    }
};
} // namespace

TEST_F (Upkeep, AConnectedPeerSurvivesFiveSecondsOfSilenceAndIsErasedOneMillisecondLater)
{
    DrivenPeer bravo{"BRAVO", clock};
    alpha.goOnline();
    bravo.goOnline();

    alpha.hear (bravo, hostB);
    ASSERT_TRUE (waitUntilMet (alpha, "198.18.0.1", bravo, hostB));
    // An answer still on its way would refresh the last-seen time after L and move the limit
    // tested below.
    ASSERT_TRUE (waitUntilAnswersArrived (alpha, bravo));

    // The last sign of life: an announce at L. Nothing else arrives from here on.
    clock->advance (100);
    const auto heardAt = clock->wallMs();
    alpha.hear (bravo, hostB);
    // The clock has moved 100 ms since the meeting, so this holds only if the second announce
    // itself updated the time.
    ASSERT_EQ (alpha.getLastSeen (bravo.getUuid()), heardAt);

    // The limit is exclusive: exactly 5000 ms of silence is still tolerated. The ticks come 500 ms
    // and then 1 ms apart, so none counts as frozen and no credit blurs the limit.
    for (const auto at : {heardAt + 4500, heardAt + 5000})
    {
        clock->setWall (at);
        alpha.runCleanupTick();
        EXPECT_EQ (alpha.nameOf (bravo.getUuid()), "BRAVO") << "at L + " << (at - heardAt);
    }

    EXPECT_EQ (log.count (notSeen (bravo.getUuid())), 0);
    EXPECT_TRUE (alpha.disconnected.empty());

    clock->setWall (heardAt + 5001);
    alpha.runCleanupTick();

    EXPECT_EQ (log.count (notSeen (bravo.getUuid())), 1);
    EXPECT_THAT (alpha.disconnected, ::testing::ElementsAre (bravo.getUuid()));
    EXPECT_EQ (alpha.getPeerDefinitions().count (bravo.getUuid()), 0u);
    EXPECT_FALSE (alpha.hasAddressFor (bravo.getUuid()));
    // -1 stands for a peer with no last-seen time.
    EXPECT_EQ (alpha.getLastSeen (bravo.getUuid()), -1);
    EXPECT_THAT (alpha.getRoomOccupants (1), ::testing::Not (::testing::Contains (bravo.getUuid())));

    // Its paths went with it: a later path check has nobody to look at.
    alpha.runPathCheckTick();
    EXPECT_FALSE (alpha.hasAddressFor (bravo.getUuid()));

    // Once erased, it is not erased again.
    clock->advance (500);
    alpha.runCleanupTick();
    EXPECT_EQ (log.count (notSeen (bravo.getUuid())), 1);
    EXPECT_EQ (alpha.disconnected.size(), 1u);
}

TEST_F (Upkeep, TicksMoreThanOneSecondApartCreditPeersWithTheFrozenTime)
{
    struct Case
    {
        int64_t gapMs;
        bool frozen;
    };

    // The limit lies between 1000 and 1001: a gap of exactly one second is still an ordinary tick.
    const Case cases[] = {{500, false}, {1000, false}, {1001, true}, {4000, true}};

    alpha.goOnline();
    const auto stranger = juce::Uuid();

    for (const auto& c : cases)
    {
        // Sets the reference for the gap. From the second case on, the clock has not moved since
        // the last tick, so this one has a gap of 0 and credits nothing.
        alpha.runCleanupTick();

        // Heard 200 ms after that tick, so the shifted time stays below the next tick's now.
        clock->advance (200);
        const auto heardAt = clock->wallMs();
        alpha.hear (stranger, silentHost, 40001, 41001);
        // 200 + (gapMs - 200) puts the two ticks exactly gapMs apart.
        clock->advance (c.gapMs - 200);

        // The log keeps growing through the loop. The gap in the text keeps each case from
        // counting another's line.
        const auto line = "Peer cleanup tick " + juce::String (c.gapMs) + frozenText;
        alpha.runCleanupTick();

        EXPECT_EQ (log.count (line), c.frozen ? 1 : 0) << "gap " << c.gapMs;
        // The credit is the gap less 500 ms. With a gap of 1001, a peer heard at 200 moves by 501
        // to 701, still before the tick at 1001, so the cap does not bite here.
        const auto expected = c.frozen ? std::min (clock->wallMs(), heardAt + c.gapMs - 500) : heardAt;
        EXPECT_EQ (alpha.getLastSeen (stranger), expected) << "gap " << c.gapMs;
    }
}

TEST_F (Upkeep, ShiftedTimesNeverPassTheCurrentTime)
{
    alpha.goOnline();
    const auto stranger = juce::Uuid();

    alpha.runCleanupTick();
    clock->advance (900);
    // Being heard more than 500 ms after the tick is what makes the cap matter, since a shift of
    // gap - 500 would then pass the current time.
    alpha.hear (stranger, silentHost, 40001, 41001);
    clock->advance (1100);

    // A 2000 ms gap shifts by 1500: 900 + 1500 would lie 400 ms in the future.
    alpha.runCleanupTick();

    EXPECT_EQ (log.count ("Peer cleanup tick 2000" + frozenText), 1);
    EXPECT_EQ (alpha.getLastSeen (stranger), clock->wallMs());
}

TEST_F (Upkeep, APeerHeardTwoSecondsBeforeAThirtySecondFreezeIsKept)
{
    alpha.goOnline();
    const auto stranger = juce::Uuid();

    alpha.hear (stranger, silentHost, 40001, 41001);
    clock->advance (2000);
    // Gives the long gap its starting point, as the first tick after connecting has no earlier one
    // to measure from.
    alpha.runCleanupTick();

    clock->advance (30000);
    alpha.runCleanupTick();

    EXPECT_EQ (log.count ("Peer cleanup tick 30000" + frozenText), 1);
    EXPECT_EQ (log.count (notSeen (stranger)), 0);
    // The silence is 32000 ms and the credit 30000 - 500 = 29500, which leaves 2500, within the
    // 5000 ms limit. The credit has to be applied before the same tick looks for silent peers, or
    // this one would be erased.
    EXPECT_EQ (alpha.getLastSeen (stranger), clock->wallMs() - 2500);
    EXPECT_TRUE (alpha.hasAddressFor (stranger));
}

TEST_F (Upkeep, TheFirstTickAfterConnectingNeverCountsAsFrozen)
{
    alpha.goOnline();
    alpha.runCleanupTick();

    alpha.disconnect();
    clock->advance (60000);
    // Reconnecting must start without the old tick time, otherwise the 60 seconds offline would be
    // taken for a freeze.
    alpha.goOnline();
    alpha.runCleanupTick();

    EXPECT_EQ (log.count (frozenText), 0);

    // Detection still works on the new connection from its second tick on.
    clock->advance (1001);
    alpha.runCleanupTick();
    EXPECT_EQ (log.count ("Peer cleanup tick 1001" + frozenText), 1);
}

TEST_F (Upkeep, TheMulticastTestComplainsOnlyWhenTheOwnAnnounceWasNeverHeard)
{
    alpha.goOnline();

    alpha.runMulticastTest();
    EXPECT_EQ (alpha.multicastErrors, 1);

    alpha.hear (alpha, "198.18.0.1");
    alpha.runMulticastTest();
    // Still 1: the second run added no complaint once the peer had heard itself.
    EXPECT_EQ (alpha.multicastErrors, 1);
}

TEST_F (Upkeep, AStubbornBindFailureIsRetriedWithDoublingWaitsUpToThirtySeconds)
{
    // Only an interface that does not exist: the broadcast socket cannot join the
    // multicast group anywhere, so every bind fails the same way.
    ScopedInterfaces interfaces ({interfaceEntry ("eth9", ipv4 (10, 99, 0, 1), 24)});
    alpha.goOnline();

    const auto prefix = "Peer " + alpha.getUuid().toString() + ": ";
    auto lastBind = clock->counter.load();
    int rebinds = 0;

    // After 16000 the doubled wait would be 32000, so it is capped at 30000. The repeated last
    // value shows that it stays there.
    for (const auto wait : {1000u, 2000u, 4000u, 8000u, 16000u, 30000u, 30000u})
    {
        clock->counter = lastBind + wait - 1;
        alpha.runWatchdogTick();
        EXPECT_EQ (log.count (prefix + "rebinding sockets"), rebinds) << "wait " << wait;

        clock->counter = lastBind + wait;
        alpha.runWatchdogTick();
        EXPECT_EQ (log.count (prefix + "rebinding sockets"), ++rebinds) << "wait " << wait;
        // Each wait runs from the latest attempt, not from the first failure.
        lastBind = clock->counter.load();
    }

    EXPECT_EQ (log.count (prefix + "a socket failed to bind"), rebinds);
    EXPECT_EQ (log.count ("rebinding the broadcast socket"), 0);

    // However long the wait has grown, an interface change is acted on after 1000 ms.
    interfaces.replace (
        {interfaceEntry ("eth9", ipv4 (10, 99, 0, 1), 24), interfaceEntry ("usb0", ipv4 (10, 98, 0, 1), 24)});
    // The failure alone would now wait 30000 ms, so a rebind at 1000 can only come from the
    // interface change.
    clock->counter = lastBind + 999;
    alpha.runWatchdogTick();
    EXPECT_EQ (log.count (prefix + "rebinding the broadcast socket"), 0);

    clock->counter = lastBind + 1000;
    alpha.runWatchdogTick();
    EXPECT_EQ (log.count (prefix + "network interfaces changed (10.99.0.1 -> 10.98.0.1, 10.99.0.1)"), 1);
    EXPECT_EQ (log.count (prefix + "rebinding the broadcast socket"), 1);
    EXPECT_EQ (log.count (prefix + "rebinding sockets"), rebinds);
}

TEST_F (Upkeep, AnInterfaceChangeRebindsOnlyTheBroadcastSocketAfterOneSecond)
{
    const auto before = systemInterfacesPlus ({});
    ScopedInterfaces interfaces (before);
    alpha.goOnline();
    alpha.hear (alpha, "198.18.0.1");
    ASSERT_TRUE (alpha.hasHeardOwnAnnounce());

    const auto udpPort = alpha.getUdpPort();
    const auto tcpPort = alpha.getTcpPort();
    const auto prefix = "Peer " + alpha.getUuid().toString() + ": ";
    const auto boundAt = clock->counter.load();

    // No reason: nothing happens however long it has been.
    clock->counter = boundAt + 5000;
    alpha.runWatchdogTick();
    EXPECT_EQ (log.count (prefix), 0);

    // A tethered phone shows up.
    interfaces.replace (systemInterfacesPlus ({interfaceEntry ("usb0", ipv4 (198, 18, 0, 10), 30)}));
    const auto changed = prefix + "network interfaces changed (198.18.0.1, 198.18.0.2 -> 198.18.0.1, 198.18.0.10, "
                                  "198.18.0.2)";
    alpha.runWatchdogTick();

    EXPECT_EQ (log.count (changed), 1) << log.text();
    EXPECT_EQ (log.count (prefix + "rebinding the broadcast socket"), 1);
    EXPECT_EQ (log.count (prefix + "rebinding sockets"), 0);
    // Unchanged ports show that the other sockets were left alone.
    EXPECT_EQ (alpha.getUdpPort(), udpPort);
    EXPECT_EQ (alpha.getTcpPort(), tcpPort);
    // What the old broadcast socket heard says nothing about the new one, so the flag starts over.
    EXPECT_FALSE (alpha.hasHeardOwnAnnounce());

    // The new list is now the bound one: the next ticks find no reason.
    clock->counter = clock->counter.load() + 1000;
    alpha.runWatchdogTick();
    // The shorter text matches both kinds of rebind. The single hit is the one from before, and
    // with 1000 ms gone by it is the missing reason, not the wait, that holds back another.
    EXPECT_EQ (log.count (prefix + "rebinding"), 1);
}

TEST_F (Upkeep, AnInterfaceChangeWaitsOneSecondSinceTheLastBind)
{
    ScopedInterfaces interfaces (systemInterfacesPlus ({}));
    alpha.goOnline();
    const auto prefix = "Peer " + alpha.getUuid().toString() + ": ";
    const auto boundAt = clock->counter.load();

    interfaces.replace (systemInterfacesPlus ({interfaceEntry ("usb0", ipv4 (198, 18, 0, 10), 30)}));

    // The change is already there, but 999 ms after the bind it must wait. The limit is inclusive,
    // so 1000 is enough.
    clock->counter = boundAt + 999;
    alpha.runWatchdogTick();
    EXPECT_EQ (log.count (prefix + "rebinding the broadcast socket"), 0);

    clock->counter = boundAt + 1000;
    alpha.runWatchdogTick();
    EXPECT_EQ (log.count (prefix + "rebinding the broadcast socket"), 1);
}
