/*
 * Checks how a session takes in a saved plug-in state: which PLUGIN element becomes its own, in
 * which room, and what happens to the rest of the map. A state given to setState waits as pending
 * until the session is established, either because the instance stays alone or because the room's
 * map arrives; only then is it installed. The tests trigger both by hand, through the alone timer
 * and through edits marked as remote, and call settle() before they look at the result. Pad widget
 * ids serve as markers that tell a saved element from the room's.
 */
#include "vq_touchfield/session/LogFolder.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_networking/IDs.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_networking/sync/ValueTreeSyncMessage.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"

#include <gtest/gtest.h>

#include <mutex>

using vq_networking::Diagnostics;
using vq_test::LogFolder;
using vq_test::TestSession;
using vq_test::uuidOfBytes;
using namespace vq_touchfield;

namespace
{
// The pad marks the content: tests give the saved and the room's version different widget ids and
// later see which one survived. A negative id leaves the pad out; 0 is a valid one.
juce::ValueTree pluginElement (int pluginId, const juce::Uuid& owner, int padWidgetId = -1)
{
    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::pluginId, pluginId, nullptr);
    plugin.setProperty (IDs::peerUuid, peerUuidText (owner), nullptr);

    if (padWidgetId >= 0)
    {
        juce::ValueTree pad (IDs::PAD);
        pad.setProperty (IDs::widgetId, padWidgetId, nullptr);
        plugin.appendChild (pad, nullptr);
    }

    return plugin;
}

/** A processor state as the plug-in saves it: written by `author`, in `room`. */
juce::ValueTree savedState (const juce::Uuid& author, int room, std::initializer_list<juce::ValueTree> plugins,
                            double lightFalloff = 0.25)
{
    // The nesting is SYSTEMIC_PROCESSOR, VT_SYNC_STATE, STATE, MAP, TOUCHFIELD, PLUGIN. The
    // author's own element is not added here: the caller has to pass it among `plugins`, or leave
    // it out on purpose.
    juce::ValueTree touchField (IDs::TOUCHFIELD);

    for (const auto& plugin : plugins)
        touchField.appendChild (plugin, nullptr);

    juce::ValueTree map (IDs::MAP);
    map.setProperty (IDs::lightFalloff, lightFalloff, nullptr);
    map.appendChild (touchField, nullptr);

    juce::ValueTree stateElement (vq_networking::IDs::STATE);
    stateElement.appendChild (map, nullptr);
    // An image built by hand like this carries no clock. The test about the saved clock replaces
    // it with one that does.
    juce::ValueTree image (vq_networking::IDs::VT_SYNC_STATE);
    image.appendChild (stateElement, nullptr);

    juce::ValueTree state (IDs::SYSTEMIC_PROCESSOR);
    state.setProperty (IDs::peerUuid, peerUuidText (author), nullptr);
    state.setProperty (IDs::room, room, nullptr);
    state.appendChild (image, nullptr);
    return state;
}

// The returned tree refers to the session's data and is not a copy. It is invalid while the map is
// empty, and looping over it then does nothing.
juce::ValueTree touchFieldOf (TestSession& session)
{
    return session.getSessionMap().getChildWithName (IDs::TOUCHFIELD);
}

/** pluginId -> owner of every PLUGIN of the map. */
std::map<int, juce::Uuid> plugins (TestSession& session)
{
    std::map<int, juce::Uuid> list;

    for (const auto& child : touchFieldOf (session))
        if (child.hasType (IDs::PLUGIN))
            list[(int)child.getProperty (IDs::pluginId)] = readPeerUuid (child.getProperty (IDs::peerUuid));

    return list;
}

// Gives -1 when the element has no pad or when `plugin` itself is invalid, so a missing element
// does not pass for a marked one.
int padOf (const juce::ValueTree& plugin) { return plugin.getChildWithName (IDs::PAD).getProperty (IDs::widgetId, -1); }

/** As a change received from a peer would make it. */
template <typename Edit>
void asRemoteChange (TestSession& session, Edit&& edit)
{
    // ValueTree calls its listeners during the edit, so the flag needs to be up only while `edit`
    // runs. Left up, it would make the test's later local edits count as remote as well.
    session.getSessionSync().applyingRemoteChange = true;
    edit();
    session.getSessionSync().applyingRemoteChange = false;
}

/** Records what the session's synchroniser sends, as if one peer were connected. */
struct SyncRecorder
{
    // Replaces the two links of the synchroniser: the function that sends, and the one that lists
    // the receivers. The list names one made-up peer, so that there is somebody to send to.
    explicit SyncRecorder (TestSession& session)
    {
        session.getSessionSync().setLinks ({[this] (vq_networking::OSCMessage&& message, const juce::Uuid&)
                                            {
                                                const std::lock_guard<std::mutex> sl (lock);
                                                messages.push_back (std::move (message));
                                            },
                                            [] { return std::vector<juce::Uuid>{uuidOfBytes (0x77)}; }});
    }

    /** The last whole tree that went out, or nothing. */
    std::optional<vq_networking::ValueTreeSyncMessage> lastWholeTreeMessage()
    {
        const std::lock_guard<std::mutex> sl (lock);

        // Searches from the newest message backwards, past those that hold only a single change.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        {
            const auto sync = vq_networking::ValueTreeSyncMessage::fromMessage (*it);

            // The first byte of a change gives its kind, and 2 marks a whole tree. The size check
            // comes first, so that the byte exists and at least one byte of tree data follows it.
            if (sync.has_value() && sync->change.getSize() > 1 && sync->change[0] == 2)
                return sync;
        }

        return {};
    }

    /** The tree of that message, or an invalid tree. */
    juce::ValueTree lastWholeTree()
    {
        // Skips the kind byte and reads the rest as a tree. The lock is not taken here:
        // lastWholeTreeMessage takes it, and a std::mutex must not be locked twice by the same
        // thread.
        const auto sync = lastWholeTreeMessage();
        return sync.has_value() ? juce::ValueTree::readFromData (sync->change.begin() + 1, sync->change.getSize() - 1)
                                : juce::ValueTree();
    }

    std::mutex lock;
    // In the order of sending; guarded by `lock`.
    std::vector<vq_networking::OSCMessage> messages;
};

} // namespace

// Runs once with a state from another UUID and once with a state this very instance wrote. The
// outcome must be the same: the saved map is kept and its author's element belongs to this
// instance.
TEST (SessionStateInstallation, AloneTheStateWaitsAndItsMapBecomesTheRooms)
{
    for (const auto writtenByThisInstance : {false, true})
    {
        SCOPED_TRACE (writtenByThisInstance ? "written by this instance" : "written by an earlier run");
        LogFolder log;
        TestSession session;
        // Attached before setState, so that nothing the installation sends is missed.
        SyncRecorder sent (session);
        const auto author = writtenByThisInstance ? session.getUuid() : uuidOfBytes (0x11);
        const auto other = uuidOfBytes (0x22);

        session.setState (savedState (author, 1, {pluginElement (3, author, 8), pluginElement (1, other, 5)}));
        ASSERT_TRUE (session.settle());

        // Nobody is connected: the room may still answer, so the state waits.
        EXPECT_TRUE (session.getPendingState().has_value());
        // The map is untouched while the state waits, so a room that answers late finds nothing to
        // merge with.
        EXPECT_EQ (session.getSessionMap().getNumChildren(), 0);
        EXPECT_EQ (session.getOurPluginId(), -1);

        // Pins the real interval, since the timer is started with it by hand. The limit of 30 s
        // below leaves ample room for these 3 s.
        ASSERT_EQ (session.initialAloneInterval, 3000);
        session.getAloneTimer().startTimer (session.initialAloneInterval);
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return session.getOurPluginId() >= 0; }, 30000));
        ASSERT_TRUE (session.settle());

        EXPECT_TRUE (session.isSessionEstablished());
        EXPECT_TRUE (log.text().contains ("SystemicProcessor: session established for " +
                                          session.getUuid().toDashedString() + " (peers=0)"));
        // Once installed, the state is no longer pending and cannot be installed a second time.
        EXPECT_FALSE (session.getPendingState().has_value());

        // The saved map, whole, with this instance's UUID in its element.
        EXPECT_EQ (session.getOurPluginId(), 3);
        // Element 1 keeps its owner although that peer is not connected; only the author's element
        // 3 changes hands.
        EXPECT_EQ (plugins (session), (std::map<int, juce::Uuid>{{1, other}, {3, session.getUuid()}}));
        EXPECT_EQ (padOf (session.findOwnPlugin()), 8);
        EXPECT_EQ ((double)session.getSessionMap().getProperty (IDs::lightFalloff), 0.25);

        // The room receives the whole map, counted as this peer's change.
        const auto wholeTree = sent.lastWholeTree();
        ASSERT_TRUE (wholeTree.isValid());
        // Comparing with the present map also shows that the tree went out after the new owner had
        // been written into element 3.
        EXPECT_TRUE (wholeTree.isEquivalentTo (session.getSessionMap()));
        EXPECT_GE (session.getSessionSync().getClock().get (session.getUuid()), 2u);
    }
}

// The saved map is an old copy of the room's: it keeps the clock it was saved
// at, so that a peer that changed some of it since merges it by its records.
TEST (SessionStateInstallation, ASavedMapKeepsTheClockItWasSavedAt)
{
    LogFolder log;
    TestSession session;
    SyncRecorder sent (session);
    const auto author = uuidOfBytes (0x11);
    const auto other = uuidOfBytes (0x22);

    // The image is taken out and rebuilt around the same synced state, this time with a clock of 3
    // for the author and 5 for the other peer.
    auto state = savedState (author, 1, {pluginElement (3, author, 8), pluginElement (1, other, 5)});
    vq_networking::VectorClock savedClock;
    savedClock.set (author, 3);
    savedClock.set (other, 5);
    const auto image = state.getChildWithName (vq_networking::IDs::VT_SYNC_STATE);
    state.removeChild (image, nullptr);
    state.appendChild (
        vq_networking::makeSyncStateImage ("session-state", savedClock, vq_networking::findSyncedState (image)),
        nullptr);

    session.setState (state);
    ASSERT_TRUE (session.settle());
    session.getAloneTimer().startTimer (session.initialAloneInterval);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return session.getOurPluginId() >= 0; }, 30000));
    ASSERT_TRUE (session.settle());

    EXPECT_EQ (session.getOurPluginId(), 3);
    const auto& clock = session.getSessionSync().getClock();
    // The saved entries come back unchanged. Writing the new owner into the element is this
    // instance's own change, so it counts under its own UUID.
    EXPECT_EQ (clock.get (author), 3);
    EXPECT_EQ (clock.get (other), 5);
    EXPECT_GE (clock.get (session.getUuid()), 1);

    const auto wholeTree = sent.lastWholeTreeMessage();
    ASSERT_TRUE (wholeTree.has_value());
    // The clock sent along must be the current one, otherwise the receivers would place the tree
    // at another point in the history.
    EXPECT_EQ (wholeTree->clock.compare (clock), vq_networking::VectorClock::Ordering::equal);
}

// The state names room 5 while the instance sits in room 1 with an element of its own. The room
// changes first, then the state is installed, and the old element stays behind.
TEST (SessionStateInstallation, ASavedRoomIsJoinedFirstAndNothingIsCarriedThere)
{
    TestSession session;
    // Calling the callback directly establishes the session as if the waiting time had passed with
    // nobody there.
    session.getAloneTimer().timerCallback();
    session.addPluginToSession (pluginElement (7, session.getUuid(), 2));
    ASSERT_TRUE (session.settle());
    ASSERT_EQ (session.getRoom(), 1);

    const auto author = uuidOfBytes (0x11);
    session.setState (savedState (author, 5, {pluginElement (4, author, 9)}));
    ASSERT_TRUE (session.settle());

    EXPECT_EQ (session.getRoom(), 5);
    EXPECT_FALSE (session.isSessionEstablished());
    // Leaving room 1 empties the map, so its content cannot leak into room 5.
    EXPECT_EQ (session.getSessionMap().getNumChildren(), 0);

    // What waits is the saved state, not the element this instance had in room 1.
    ASSERT_TRUE (session.getPendingState().has_value());
    EXPECT_EQ (session.getPendingState()->getProperty (IDs::peerUuid).toString(), peerUuidText (author));

    session.getAloneTimer().timerCallback();
    ASSERT_TRUE (session.settle());
    // Only the saved element 4 is there; element 7 from room 1 was not carried along.
    EXPECT_EQ (plugins (session), (std::map<int, juce::Uuid>{{4, session.getUuid()}}));
    EXPECT_EQ (padOf (session.findOwnPlugin()), 9);
}

// A duplicated plug-in leads here: the state's author is itself connected. Taking its element
// would leave the running instance without one.
TEST (SessionStateInstallation, AnAuthorStillRunningKeepsItsElementAndWeGetACopy)
{
    TestSession session;
    const auto author = uuidOfBytes (0x33);
    session.handleAnnounce (author, "127.0.0.1", 9, 9, session.getRoom(), false, juce::Time::currentTimeMillis());
    // With a peer present the session waits for that peer's map and does not start from the saved
    // one.
    ASSERT_TRUE (session.meet (author, vq_test::pluginDefinition()));

    session.setState (savedState (author, 1, {pluginElement (2, author, 6)}));
    ASSERT_TRUE (session.settle());
    EXPECT_TRUE (session.getPendingState().has_value()) << "waits for the room's session";
    EXPECT_EQ (session.getSessionMap().getNumChildren(), 0);

    // The room's map arrives, with the running author's element in it.
    asRemoteChange (session,
                    [&]
                    {
                        // The field is filled before it is attached, so the session sees the
                        // element arrive in one step and not an empty field first.
                        juce::ValueTree touchField (IDs::TOUCHFIELD);
                        touchField.appendChild (pluginElement (2, author, 1), nullptr);
                        session.getSessionMap().appendChild (touchField, nullptr);
                    });
    EXPECT_TRUE (session.isSessionEstablished());
    ASSERT_TRUE (session.settle());

    // Id 2 belongs to the author, so the copy gets the lowest free one, which is 0.
    EXPECT_EQ (plugins (session), (std::map<int, juce::Uuid>{{0, session.getUuid()}, {2, author}}));
    EXPECT_EQ (session.getOurPluginId(), 0);
    EXPECT_EQ (padOf (session.findOwnPlugin()), 6) << "a copy of the saved element";
    EXPECT_EQ (padOf (touchFieldOf (session).getChildWithProperty (IDs::pluginId, 2)), 1)
        << "the author's is untouched";
}

// The previous run is never met, so its element in the room has no living owner, while the other
// element's owner is connected. The new instance must continue the old element and not add a
// second.
TEST (SessionStateInstallation, AHostReloadTakesOverItsOldElement)
{
    TestSession session;
    const auto live = uuidOfBytes (0x55);
    const auto previousRun = uuidOfBytes (0x44);
    ASSERT_TRUE (session.meet (live, vq_test::pluginDefinition()));

    asRemoteChange (session,
                    [&]
                    {
                        juce::ValueTree touchField (IDs::TOUCHFIELD);
                        touchField.appendChild (pluginElement (0, live), nullptr);
                        touchField.appendChild (pluginElement (4, previousRun, 3), nullptr);
                        session.getSessionMap().appendChild (touchField, nullptr);
                    });
    ASSERT_TRUE (session.isSessionEstablished());
    ASSERT_TRUE (session.settle());

    // The saved pad is 9 and the room's is 3, so the marker shows whose content wins.
    session.setState (savedState (previousRun, 1, {pluginElement (4, previousRun, 9)}));
    ASSERT_TRUE (session.settle());

    // One element of this instance, the room's own one with its content.
    EXPECT_EQ (plugins (session), (std::map<int, juce::Uuid>{{0, live}, {4, session.getUuid()}}));
    EXPECT_EQ (session.getOurPluginId(), 4);
    // The room's content stays, since it may have changed after the state was saved.
    EXPECT_EQ (padOf (session.findOwnPlugin()), 3);
}

TEST (SessionStateInstallation, AnAuthorThatDoesNotReadTakesOverNoOwnerlessElement)
{
    TestSession session;
    const auto live = uuidOfBytes (0x55);
    ASSERT_TRUE (session.meet (live, vq_test::pluginDefinition()));

    asRemoteChange (session,
                    [&]
                    {
                        juce::ValueTree touchField (IDs::TOUCHFIELD);
                        touchField.appendChild (pluginElement (0, live), nullptr);
                        // An element with an id but no peerUuid at all.
                        juce::ValueTree ownerless (IDs::PLUGIN);
                        ownerless.setProperty (IDs::pluginId, 4, nullptr);
                        touchField.appendChild (ownerless, nullptr);
                        session.getSessionMap().appendChild (touchField, nullptr);
                    });
    ASSERT_TRUE (session.settle());

    auto state = savedState (uuidOfBytes (0x44), 1, {pluginElement (4, uuidOfBytes (0x44), 9)});
    state.setProperty (IDs::peerUuid, "not a uuid", nullptr);
    // The five steps lead through VT_SYNC_STATE, STATE, MAP and TOUCHFIELD to the PLUGIN. It gets
    // the same text as the state, so it still matches its author, though neither reads as a UUID.
    state.getChild (0).getChild (0).getChild (0).getChild (0).getChild (0).setProperty (IDs::peerUuid, "not a uuid",
                                                                                        nullptr);
    session.setState (state);
    ASSERT_TRUE (session.settle());

    // Were an unreadable owner taken as equal to a missing one, the instance would take over
    // element 4. It gets a copy instead, and as 0 and 4 are in use, the lowest free id is 1.
    EXPECT_EQ (session.getOurPluginId(), 1);
    EXPECT_EQ (padOf (session.findOwnPlugin()), 9);
    EXPECT_FALSE (touchFieldOf (session).getChildWithProperty (IDs::pluginId, 4).hasProperty (IDs::peerUuid));
}

// The saved map has an element, but not its author's. Such a state is refused before anything is
// touched.
TEST (SessionStateInstallation, AStateWithoutItsOwnElementChangesNothing)
{
    LogFolder log;
    TestSession session;
    session.getAloneTimer().timerCallback();
    session.addPluginToSession (pluginElement (2, session.getUuid()));
    ASSERT_TRUE (session.settle());
    // A deep copy is needed here: a plain ValueTree would refer to the same data and compare equal
    // whatever happened.
    const auto before = session.getSessionMap().createCopy();

    const auto author = uuidOfBytes (0x11);
    session.setState (savedState (author, 5, {pluginElement (1, uuidOfBytes (0x12))}));
    ASSERT_TRUE (session.settle());

    EXPECT_TRUE (
        log.text().contains ("setState: own PLUGIN (" + author.toDashedString() + ") missing in saved state, bailing"));
    // The state asks for room 5, so staying in room 1 shows that the element is looked for before
    // the room is changed.
    EXPECT_EQ (session.getRoom(), 1);
    EXPECT_TRUE (session.getSessionMap().isEquivalentTo (before));
    EXPECT_FALSE (session.getPendingState().has_value());
}

TEST (SessionStateInstallation, TheBootstrapRunsOnceAndBeforeTheClaimIsReasserted)
{
    TestSession session;
    const auto departed = uuidOfBytes (0x66);
    std::vector<juce::Uuid> ownerAtBootstrap;
    // Notes the owner of element 5 at each call, or a null UUID if there is no such element. The
    // list thus records both how often the bootstrap ran and what it found.
    session.duringBootstrap = [&]
    { ownerAtBootstrap.push_back (plugins (session).count (5) > 0 ? plugins (session)[5] : juce::Uuid::null()); };

    // This instance had pluginId 5; the map still names a peer that is gone.
    session.setOurPluginId (5);
    juce::ValueTree touchField (IDs::TOUCHFIELD);
    touchField.appendChild (pluginElement (5, departed), nullptr);
    session.getSessionMap().appendChild (touchField, nullptr);
    ASSERT_TRUE (session.isSessionEstablished());
    ASSERT_TRUE (session.settle());

    // One entry means one run, and the departed owner in it means that the claim had not yet been
    // written.
    EXPECT_EQ (ownerAtBootstrap, std::vector<juce::Uuid>{departed});
    EXPECT_EQ (plugins (session), (std::map<int, juce::Uuid>{{5, session.getUuid()}}));
}

// setRoom empties the map and keeps the instance's element as a pending state, just as setState
// would. What happens next depends on whether somebody is already in the new room.
TEST (SessionStateInstallation, ARoomChangeCarriesTheElement)
{
    for (const auto populated : {false, true})
    {
        SCOPED_TRACE (populated ? "into a populated room" : "into an empty room");
        TestSession session;
        session.getAloneTimer().timerCallback();
        session.getSessionMap().setProperty (IDs::lightFalloff, 0.75, nullptr);
        session.addPluginToSession (pluginElement (3, session.getUuid(), 4));
        ASSERT_TRUE (session.settle());

        session.setRoom (6);
        // Checked without settle(): the old map is gone as soon as setRoom returns.
        EXPECT_EQ (session.getSessionMap().getNumChildren(), 0);
        ASSERT_TRUE (session.getPendingState().has_value());

        const auto resident = uuidOfBytes (0x77);

        if (populated)
        {
            ASSERT_TRUE (session.meet (resident, vq_test::pluginDefinition()));
            asRemoteChange (session,
                            [&]
                            {
                                juce::ValueTree touchField (IDs::TOUCHFIELD);
                                // The resident has the same id on purpose, so that the carried
                                // element cannot keep its 3.
                                touchField.appendChild (pluginElement (3, resident), nullptr);
                                session.getSessionMap().appendChild (touchField, nullptr);
                            });
        }
        else
        {
            // Nobody is there, so the waiting time is cut short and the carried state makes the
            // map.
            session.getAloneTimer().timerCallback();
        }

        ASSERT_TRUE (session.isSessionEstablished());
        ASSERT_TRUE (session.settle());

        // In the populated room 3 is taken and the lowest free id is 0; in the empty one the
        // element keeps its 3.
        const auto expected = populated ? std::map<int, juce::Uuid>{{0, session.getUuid()}, {3, resident}}
                                        : std::map<int, juce::Uuid>{{3, session.getUuid()}};
        EXPECT_EQ (plugins (session), expected);
        // The content comes along in both cases, whether or not the id changed.
        EXPECT_EQ (padOf (session.findOwnPlugin()), 4);

        // An empty room takes the old room's map settings along.
        EXPECT_EQ (session.getSessionMap().hasProperty (IDs::lightFalloff), !populated);
    }
}
