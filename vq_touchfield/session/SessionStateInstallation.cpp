// Saved and carried processor state: handing it to the message thread, merging
// it into the room's map, and what establishing a session does.

#include "vq_networking/IDs.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
using vq_networking::Diagnostics;

namespace
{
    juce::Uuid uuidOf (const juce::ValueTree& element)
    {
        if (!element.hasProperty (IDs::peerUuid))
            return juce::Uuid::null();

        return readPeerUuid (element.getProperty (IDs::peerUuid));
    }

    juce::ValueTree savedTouchFieldOf (const juce::ValueTree& state)
    {
        return state.getChildWithName (vq_networking::IDs::VT_SYNC_STATE)
            .getChildWithName (vq_networking::IDs::STATE)
            .getChildWithName (IDs::MAP)
            .getChildWithName (IDs::TOUCHFIELD);
    }

    /** The element of the instance that wrote the state, or an invalid tree. */
    juce::ValueTree savedOwnPluginOf (const juce::ValueTree& touchField, const juce::Uuid& author)
    {
        for (const auto& child : touchField)
            if (child.hasType (IDs::PLUGIN) && child.hasProperty (IDs::peerUuid) && uuidOf (child) == author)
                return child;

        return {};
    }

    juce::ValueTree firstPluginWithId (const juce::ValueTree& touchField, int pluginId)
    {
        for (const auto& child : touchField)
            if (child.hasType (IDs::PLUGIN) && (int)child.getProperty (IDs::pluginId, 0) == pluginId)
                return child;

        return {};
    }
} // namespace

//==============================================================================
void SystemicProcessor::setState (const juce::ValueTree& state)
{
    if (!state.hasType (IDs::SYSTEMIC_PROCESSOR) || !state.hasProperty (IDs::peerUuid))
        return;

    // A copy of its own: the map installed from it must not stay part of the
    // caller's tree, which the caller goes on using.
    callOnTimer ([this, copy = state.createCopy()] { installState (copy); });
}

bool SystemicProcessor::isTrivialMap() const
{
    const auto own = getUuid();

    for (const auto& child : sessionMap)
    {
        if (!child.hasType (IDs::TOUCHFIELD))
            return false;

        for (const auto& element : child)
            if (!element.hasType (IDs::PLUGIN) || element.getNumChildren() > 0 || uuidOf (element) != own)
                return false;
    }

    return true;
}

void SystemicProcessor::installState (const juce::ValueTree& state)
{
    const auto author = readPeerUuid (state.getProperty (IDs::peerUuid));
    const auto savedTouchField = savedTouchFieldOf (state);
    const auto saved = savedOwnPluginOf (savedTouchField, author);

    if (!saved.isValid())
    {
        if (Diagnostics::isEnabled())
            Diagnostics::log ("setState: own PLUGIN (" + author.toDashedString() + ") missing in saved state, bailing");
        return;
    }

    // The element of the state is the only one of this instance that enters
    // the saved room: what this instance had here stays behind.
    if (const int savedRoom = state.getProperty (IDs::room, 1); savedRoom != getRoom())
    {
        carryOwnPluginOnRoomChange = false;
        setRoom (savedRoom);
        carryOwnPluginOnRoomChange = true;
    }

    const auto own = getUuid();
    const auto authorStillRunning = author != own && getPeerAddresses().count (author) > 0;

    // Until the room's session is known, merging could only guess: alone, the
    // room may still answer; beside a running author, its element is not ours.
    if (!sessionEstablished && (getPeerDefinitions().empty() || authorStillRunning))
    {
        pendingState = state;
        return;
    }

    if (isTrivialMap())
    {
        const int savedPluginId = saved.getProperty (IDs::pluginId, 0);
        ourPluginId = savedPluginId;

        auto map = savedTouchField.getParent().createCopy();
        canonicalise (map, nullptr);

        sessionSync.applyingRemoteChange.exchange (true);
        sessionMap = map;

        // A saved map is an old copy of the room's, with the clock it was
        // saved at: a peer that changed or removed some of it since keeps
        // its change when the two meet. (A map carried to another room has
        // no clock: it starts a history of its own there.)
        if (const auto savedClock =
                vq_networking::findSyncedClock (state.getChildWithName (vq_networking::IDs::VT_SYNC_STATE));
            !savedClock.getEntries().empty())
            sessionSync.startFromSavedClock (savedClock);

        sessionSync.incrementOwnClockEntry();

        if (savedPluginId >= 0)
        {
            if (auto element = firstPluginWithId (map.getChildWithName (IDs::TOUCHFIELD), savedPluginId);
                element.isValid())
            {
                element.setProperty (IDs::peerUuid, peerUuidText (own), nullptr);
                moveToCanonicalPosition (element, nullptr);
            }
        }

        sessionSync.applyingRemoteChange.exchange (false);

        // The room gets the whole map: a peer that holds an older one would
        // find nothing to apply a single edit to.
        sessionSync.valueTreeRedirected (sessionMap);
        return;
    }

    auto touchField = getTouchField();

    for (int i = touchField.getNumChildren(); --i >= 0;)
    {
        const auto child = touchField.getChild (i);

        if (child.hasType (IDs::PLUGIN) && uuidOf (child) == own)
            touchField.removeChild (i, nullptr);
    }

    // A host reload starts under a new UUID: the element its previous run left
    // in the room is taken over, content and pluginId, instead of doubled. An
    // author whose UUID does not read names no element: it must not take over
    // one that has no owner.
    if (!authorStillRunning && !author.isNull())
    {
        for (auto child : touchField)
        {
            if (!child.hasType (IDs::PLUGIN) || uuidOf (child) != author)
                continue;

            ourPluginId = child.getProperty (IDs::pluginId, 0);
            child.setProperty (IDs::peerUuid, peerUuidText (own), nullptr);
            moveToCanonicalPosition (child, nullptr);
            return;
        }
    }

    addPluginToSession (saved.createCopy());
}

//==============================================================================
void SystemicProcessor::onSessionEstablished()
{
    sessionEstablished = true;
    aloneTimer.stopTimer();
    aloneTimer.remainingRequests = -1;

    if (Diagnostics::isEnabled())
        Diagnostics::log ("SystemicProcessor: session established for " + getUuid().toDashedString() +
                          " (peers=" + juce::String ((int)getPeerDefinitions().size()) + ")");

    if (pendingState.has_value())
    {
        const auto state = *pendingState;
        setState (state);
        pendingState.reset();
    }

    callOnTimer ([this] { onSessionBootstrap(); });
    callOnTimer ([this] { reassertOwnPluginClaim(); });
}

void SystemicProcessor::onSessionBootstrap() {}
} // namespace vq_touchfield
