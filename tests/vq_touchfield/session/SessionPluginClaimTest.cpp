/*
 * Checks how a session claims a PLUGIN element and its id in the shared touch field, and how it
 * holds on to them when peers interfere. Each test fills the session map by hand, calls
 * addPluginToSession or edits the map as a peer would, and lets the session settle before it looks
 * at the outcome. The applyingRemoteChange flag is what tells a peer's edit from our own, so edits
 * meant to come from a peer go through asRemoteChange. UUID order decides clashes: the lesser one
 * gives way.
 */
#include "vq_touchfield/session/LogFolder.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"

#include <gtest/gtest.h>

using vq_networking::Diagnostics;
using vq_test::LogFolder;
using vq_test::TestSession;
using vq_test::uuidOfBytes;
using namespace vq_touchfield;

namespace
{
juce::ValueTree pluginElement (int pluginId, const juce::Uuid& owner)
{
    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::pluginId, pluginId, nullptr);
    plugin.setProperty (IDs::peerUuid, peerUuidText (owner), nullptr);
    return plugin;
}

// Adds the TOUCHFIELD if the map has none yet. The returned tree is a handle to the one in the
// map, so appending to or removing from it changes the session itself.
juce::ValueTree touchFieldOf (TestSession& session)
{
    auto& map = session.getSessionMap();
    auto touchField = map.getChildWithName (IDs::TOUCHFIELD);

    if (!touchField.isValid())
    {
        touchField = juce::ValueTree (IDs::TOUCHFIELD);
        map.appendChild (touchField, nullptr);
    }

    return touchField;
}

/** As a change received from a peer would make it. */
template <typename Edit>
void asRemoteChange (TestSession& session, Edit&& edit)
{
    // ValueTree listeners are called during the edit, so the flag must be set before it and
    // cleared only after. An edit made without it counts as our own.
    session.getSessionSync().applyingRemoteChange = true;
    edit();
    session.getSessionSync().applyingRemoteChange = false;
}

/** pluginId -> peer of every PLUGIN, in child order. */
std::vector<std::pair<int, juce::Uuid>> plugins (TestSession& session)
{
    std::vector<std::pair<int, juce::Uuid>> list;

    // Calling touchFieldOf here means that a session without a touch field gives an empty list.
    for (const auto& child : touchFieldOf (session))
        if (child.hasType (IDs::PLUGIN))
            list.emplace_back ((int)child.getProperty (IDs::pluginId),
                               readPeerUuid (child.getProperty (IDs::peerUuid)));

    return list;
}

} // namespace

TEST (SessionPluginClaim, AddTakesTheLowestFreeIdAndReplacesOurOwn)
{
    TestSession session;
    const auto other = uuidOfBytes (0x11);

    // Ids 0, 1 and 3 are taken, which leaves a gap at 2 to be found rather than the id after the
    // highest.
    for (const auto id : {0, 1, 3})
        touchFieldOf (session).appendChild (pluginElement (id, other), nullptr);

    session.addPluginToSession (juce::ValueTree (IDs::PLUGIN));
    EXPECT_EQ (session.getOurPluginId(), 2);
    EXPECT_FALSE (session.isRoomFull());
    EXPECT_EQ (session.findOwnPlugin().getProperty (IDs::pluginId).toString(), "2");
    EXPECT_EQ (session.findOwnPlugin().getProperty (IDs::peerUuid).toString(), session.getUuid().toString());

    // Asking for a taken id gives the lowest free one; ours is replaced, not doubled.
    auto asked = pluginElement (0, session.getUuid());
    // The child marks the new element: finding it on our PLUGIN afterwards shows that the old one
    // was replaced, not kept.
    asked.appendChild (juce::ValueTree (IDs::GROUP), nullptr);
    // Id 0 belongs to the other peer. Our own 2 does not count as taken, because the element
    // holding it is being replaced, so the lowest free id is 2 again.
    session.addPluginToSession (asked);
    ASSERT_TRUE (session.settle());

    EXPECT_EQ (session.getOurPluginId(), 2);
    const auto ours =
        std::count_if (touchFieldOf (session).begin(), touchFieldOf (session).end(),
                       [&] (const auto& child)
                       { return child.getProperty (IDs::peerUuid).toString() == session.getUuid().toString(); });
    EXPECT_EQ (ours, 1);
    EXPECT_EQ (session.findOwnPlugin().getNumChildren(), 1);
}

// Instances loaded together establish their sessions before their elements
// reach each other: each takes the free id of its rank among the live
// instances still without one, so that they do not all take the lowest.
TEST (SessionPluginClaim, InstancesWithoutAnElementTakeTheFreeIdOfTheirRank)
{
    // The expected ids rest on our UUID sorting after lesserWithout and before greaterWithout.
    TestSession session;
    const auto placed = uuidOfBytes (0x01);
    const auto lesserWithout = uuidOfBytes (0x02);
    const auto greaterWithout = uuidOfBytes (0xfe);
    const auto lesserBridge = uuidOfBytes (0x03);
    ASSERT_TRUE (session.meet (placed, vq_test::pluginDefinition()));
    ASSERT_TRUE (session.meet (lesserWithout, vq_test::pluginDefinition()));
    ASSERT_TRUE (session.meet (greaterWithout, vq_test::pluginDefinition()));
    ASSERT_TRUE (session.meet (lesserBridge, vq_test::bridgeDefinition()));

    touchFieldOf (session).appendChild (pluginElement (0, placed), nullptr);
    // The owner of id 2 was never met, yet its element still takes the id. That leaves 1, 3, 4 and
    // so on as free.
    touchFieldOf (session).appendChild (pluginElement (2, uuidOfBytes (0x04)), nullptr);

    // One lesser instance without an element (the bridge holds none, the
    // placed one has its own): the second free id, 3.
    session.addPluginToSession (juce::ValueTree (IDs::PLUGIN));
    EXPECT_EQ (session.getOurPluginId(), 3);
    EXPECT_EQ ((int)session.findOwnPlugin().getProperty (IDs::pluginId), 3);

    // Once the lesser one's element is here, ours would be the first free id.
    touchFieldOf (session).appendChild (pluginElement (1, lesserWithout), nullptr);
    // Now 0, 1 and 2 are taken and no lesser instance lacks an element, so our rank is the first.
    // The lowest free id is 3, our own, and nothing changes.
    session.addPluginToSession (juce::ValueTree (IDs::PLUGIN));
    EXPECT_EQ (session.getOurPluginId(), 3);

    // Fewer free ids than lesser instances without one: the lowest free one.
    TestSession crowded;

    // Fifteen lesser instances, none of which gets an element: the ones added below belong to
    // other UUIDs.
    for (juce::uint8 byte = 0x01; byte <= 0x0f; ++byte)
        ASSERT_TRUE (crowded.meet (uuidOfBytes (byte), vq_test::pluginDefinition()));

    // Ids 0 to 13 are taken, so only 14 and 15 are free. Fifteen instances rank before us, far
    // more than two ids can serve, and the choice falls back to 14.
    for (int id = 0; id < 14; ++id)
        touchFieldOf (crowded).appendChild (pluginElement (id, uuidOfBytes ((juce::uint8) (0x40 + id))), nullptr);

    crowded.addPluginToSession (juce::ValueTree (IDs::PLUGIN));
    EXPECT_EQ (crowded.getOurPluginId(), 14);
}

TEST (SessionPluginClaim, AFullRoomRefusesUs)
{
    LogFolder log;
    TestSession session;

    // Takes all ids from 0 to 15, so there is none left to claim.
    for (int id = 0; id < 16; ++id)
        touchFieldOf (session).appendChild (pluginElement (id, uuidOfBytes ((juce::uint8) (0x20 + id))), nullptr);

    session.addPluginToSession (juce::ValueTree (IDs::PLUGIN));
    EXPECT_TRUE (session.isRoomFull());
    // -1 stands for having no id, and no element of ours may be left in the map either.
    EXPECT_EQ (session.getOurPluginId(), -1);
    EXPECT_FALSE (session.findOwnPlugin().isValid());
    EXPECT_TRUE (log.text().contains ("SystemicProcessor: the room is full (16 PLUGINs) -- not adding ours"));
}

TEST (SessionPluginClaim, InAClashTheLesserUuidMoves)
{
    for (const auto otherIsGreater : {true, false})
    {
        SCOPED_TRACE (otherIsGreater ? "the other is greater" : "the other is lesser");
        LogFolder log;
        TestSession session;
        // These bytes give a UUID meant to sort above or below ours, so both outcomes of the
        // comparison are run.
        const auto other = uuidOfBytes (otherIsGreater ? 0xff : 0x00);
        ASSERT_TRUE (session.meet (other, vq_test::pluginDefinition()));

        // Takes id 0, so a move has to go to 1 and can be told from a plain fall back to 0.
        touchFieldOf (session).appendChild (pluginElement (0, uuidOfBytes (0x33)), nullptr);
        // An id that is asked for and free is given as it is. In the second run a lesser instance
        // without an element is present, and we still get 4 instead of an id by rank.
        session.addPluginToSession (pluginElement (4, session.getUuid()));
        ASSERT_EQ (session.getOurPluginId(), 4);

        asRemoteChange (session, [&] { touchFieldOf (session).appendChild (pluginElement (4, other), nullptr); });
        ASSERT_TRUE (session.settle());

        // Against a greater UUID we move to the lowest free id, 1, as 0 is taken. Against a lesser
        // one we stay at 4 and leave the move to the other side, so nothing is logged.
        const auto expectedOurs = otherIsGreater ? 1 : 4;
        EXPECT_EQ (session.getOurPluginId(), expectedOurs);
        EXPECT_EQ ((int)session.findOwnPlugin().getProperty (IDs::pluginId), expectedOurs);
        EXPECT_EQ (log.text().contains ("SystemicProcessor: pluginId 4 is also " + other.toDashedString() +
                                        "'s -- moving ours to 1"),
                   otherIsGreater);
    }
}

// In a room whose maps still change, a move waits until the touch field has
// been quiet for a while, so that it picks a free id from a map that has
// stopped changing: every change restarts the wait.
TEST (SessionPluginClaim, AMoveWaitsForAQuietTouchField)
{
    LogFolder log;
    TestSession session;
    // Long enough for the test to see the session settled but not yet moved.
    session.setPluginIdMoveQuietMs (1500);
    const auto other = uuidOfBytes (0xff);
    ASSERT_TRUE (session.meet (other, vq_test::pluginDefinition()));

    session.addPluginToSession (pluginElement (4, session.getUuid()));
    ASSERT_EQ (session.getOurPluginId(), 4);

    const auto clashedAt = juce::Time::getMillisecondCounter();
    asRemoteChange (session, [&] { touchFieldOf (session).appendChild (pluginElement (4, other), nullptr); });
    ASSERT_TRUE (session.settle());
    // The clash is already in the map, but the quiet time has not passed, so we still hold 4.
    EXPECT_EQ (session.getOurPluginId(), 4);

    // Another change restarts the wait: timed from before it, as the wait is
    // timed from within it.
    const auto lastChangeAt = juce::Time::getMillisecondCounter();
    // This element clashes with nobody. It is there to show that a change unrelated to the clash
    // also restarts the wait.
    asRemoteChange (session,
                    [&] { touchFieldOf (session).appendChild (pluginElement (9, uuidOfBytes (0x33)), nullptr); });

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return session.getOurPluginId() != 4; }));
    // The counter is unsigned, so the difference stays right even if it wraps between the two
    // readings.
    EXPECT_GE (juce::Time::getMillisecondCounter() - lastChangeAt, 1500u);
    EXPECT_GE (juce::Time::getMillisecondCounter() - clashedAt, 1500u);
    // Ids 4 and 9 are taken by others, which makes 0 the lowest free one.
    EXPECT_EQ (session.getOurPluginId(), 0);
    EXPECT_EQ ((int)session.findOwnPlugin().getProperty (IDs::pluginId), 0);
}

TEST (SessionPluginClaim, AnElementAPeerRemovedComesBackWithItsContent)
{
    LogFolder log;
    TestSession session;
    auto mine = pluginElement (3, session.getUuid());
    // The pad is content that can be recognised later, to show that the element comes back whole
    // and not as an empty PLUGIN with the same id.
    juce::ValueTree pad (IDs::PAD);
    pad.setProperty (IDs::widgetId, 7, nullptr);
    mine.appendChild (pad, nullptr);
    session.addPluginToSession (mine);
    ASSERT_TRUE (session.settle());

    // Restoring is a change of our own, although a peer's edit caused it, so our entry in the
    // clock has to advance.
    const auto clockBefore = session.getSessionSync().getClock().get (session.getUuid());
    asRemoteChange (session, [&] { touchFieldOf (session).removeChild (session.findOwnPlugin(), nullptr); });
    // The element is not put back within the removal itself but later, while the session settles.
    EXPECT_FALSE (session.findOwnPlugin().isValid());
    ASSERT_TRUE (session.settle());

    const auto restored = session.findOwnPlugin();
    ASSERT_TRUE (restored.isValid());
    EXPECT_EQ ((int)restored.getProperty (IDs::pluginId), 3);
    EXPECT_EQ ((int)restored.getChildWithName (IDs::PAD).getProperty (IDs::widgetId), 7);
    EXPECT_GT (session.getSessionSync().getClock().get (session.getUuid()), clockBefore);
    EXPECT_TRUE (
        log.text().contains ("SystemicProcessor: a peer removed our PLUGIN 3 while we're alive -- restoring it"));

    // Removed by our own hand, it stays away.
    touchFieldOf (session).removeChild (session.findOwnPlugin(), nullptr);
    // Settling gives the session the same chance to restore as before, so an element still absent
    // afterwards was left out on purpose.
    ASSERT_TRUE (session.settle());
    EXPECT_FALSE (session.findOwnPlugin().isValid());
}

TEST (SessionPluginClaim, APeerWeCannotSeeWinsOnTheSecondRoundOnlyWhenGreater)
{
    for (const auto otherIsGreater : {true, false})
    {
        SCOPED_TRACE (otherIsGreater ? "the other is greater" : "the other is lesser");
        LogFolder log;
        TestSession session;
        // Unlike in the clash test, this peer is never met, so the session knows it only by the
        // UUID written in the map.
        const auto other = uuidOfBytes (otherIsGreater ? 0xff : 0x00);
        session.addPluginToSession (pluginElement (2, session.getUuid()));
        ASSERT_TRUE (session.settle());

        // Plays one round of the dispute: the element with id 2 stays in place and only its owner
        // is overwritten. Changing a property, not adding an element, means there is no second
        // PLUGIN with the same id.
        const auto takeOurs = [&]
        {
            asRemoteChange (session,
                            [&]
                            {
                                touchFieldOf (session)
                                    .getChildWithProperty (IDs::pluginId, 2)
                                    .setProperty (IDs::peerUuid, peerUuidText (other), nullptr);
                            });
            return session.settle();
        };

        // First round: we write ours back.
        ASSERT_TRUE (takeOurs());
        // The whole list is compared, so this also shows that ours was not added beside the one
        // taken.
        EXPECT_EQ (plugins (session), (std::vector<std::pair<int, juce::Uuid>>{{2, session.getUuid()}}));

        // Second round: a greater UUID keeps 2, and ours comes back under a free id.
        ASSERT_TRUE (takeOurs());
        // The pairs are in child order, so when we yield, our element with the free id 0 has to
        // stand before the peer's 2. Against a lesser UUID we write ours back again, as in the
        // first round.
        const auto expected = otherIsGreater
                                  ? std::vector<std::pair<int, juce::Uuid>>{{0, session.getUuid()}, {2, other}}
                                  : std::vector<std::pair<int, juce::Uuid>>{{2, session.getUuid()}};
        EXPECT_EQ (plugins (session), expected);
        EXPECT_EQ (session.getOurPluginId(), otherIsGreater ? 0 : 2);
        EXPECT_EQ (log.text().contains (other.toDashedString() +
                                        " keeps taking our PLUGIN 2 back although we can't "
                                        "see it -- yielding it, ours comes back under a free id"),
                   otherIsGreater);
    }
}

TEST (SessionPluginClaim, AStaleCopyIsRemoved)
{
    TestSession session;
    session.addPluginToSession (pluginElement (2, session.getUuid()));
    ASSERT_TRUE (session.settle());

    // A peer brings a second element with our UUID under id 5. The one whose id matches the id we
    // hold, 2, stays and the other goes.
    asRemoteChange (session,
                    [&] { touchFieldOf (session).appendChild (pluginElement (5, session.getUuid()), nullptr); });
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (plugins (session), (std::vector<std::pair<int, juce::Uuid>>{{2, session.getUuid()}}));
}

TEST (SessionPluginClaim, ABridgeDefendsNothing)
{
    TestSession bridge (vq_test::bridgeDefinition());
    // Id and element are set up just as a plugin instance would have them, so the bridge
    // definition is what makes the difference. A plugin instance whose element a peer removes
    // would put it back.
    bridge.setOurPluginId (1);
    touchFieldOf (bridge).appendChild (pluginElement (1, bridge.getUuid()), nullptr);
    asRemoteChange (bridge, [&] { touchFieldOf (bridge).removeAllChildren (nullptr); });
    ASSERT_TRUE (bridge.settle());
    EXPECT_TRUE (plugins (bridge).empty());
}
