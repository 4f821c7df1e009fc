// The claim of this instance's own PLUGIN element: adding it under a free
// pluginId, recognising it, defending it after every change of the map,
// restoring it, settling clashes and removing the elements of departed peers.

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/TouchFieldConstants.h"
#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/session/PluginIdClashes.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <set>

namespace vq_touchfield
{
using vq_networking::Diagnostics;

namespace
{
    // The ids chosen here run from 0 to 15; -1 stands for no free id.
    constexpr int roomCapacity = 16;

    // An element without an owner gives the null uuid instead of failing.
    juce::Uuid uuidOf (const juce::ValueTree& element)
    {
        if (!element.hasProperty (IDs::peerUuid))
            return juce::Uuid::null();

        return readPeerUuid (element.getProperty (IDs::peerUuid));
    }

    // A missing id reads as 0, which is also a valid id: a caller that must tell the two apart has
    // to test hasProperty first.
    int pluginIdOf (const juce::ValueTree& element) { return (int)element.getProperty (IDs::pluginId, 0); }

    /** The first child with that pluginId, whatever its type. */
    juce::ValueTree childWithPluginId (const juce::ValueTree& touchField, int pluginId)
    {
        for (const auto& child : touchField)
            if (child.hasProperty (IDs::pluginId) && (int)child.getProperty (IDs::pluginId) == pluginId)
                return child;

        return {};
    }

    void log (const juce::String& text)
    {
        if (Diagnostics::isEnabled())
            Diagnostics::log ("SystemicProcessor: " + text);
    }
} // namespace

juce::ValueTree SystemicProcessor::getTouchField() const { return sessionMap.getChildWithName (IDs::TOUCHFIELD); }

// Among the PLUGINs with our uuid, the one under ourPluginId wins, wherever it stands; otherwise
// the first is taken. With ours under 2 and then 5, an ourPluginId of 5 finds the second, one of 7
// the first. The result is invalid when there is none.
juce::ValueTree SystemicProcessor::findOwnPlugin() const
{
    const auto own = getUuid();
    juce::ValueTree first;

    for (const auto& child : getTouchField())
    {
        if (!child.hasType (IDs::PLUGIN) || !child.hasProperty (IDs::peerUuid) || uuidOf (child) != own)
            continue;

        if (pluginIdOf (child) == ourPluginId)
            return child;

        if (!first.isValid())
            first = child;
    }

    return first;
}

int SystemicProcessor::getAvailablePluginId() const
{
    std::vector<int> taken;

    for (const auto& child : getTouchField())
        if (child.hasProperty (IDs::pluginId))
            taken.push_back ((int)child.getProperty (IDs::pluginId));

    // Sorting lets one pass find the lowest gap, duplicates included: for 0, 1, 1, 3 the candidate
    // goes to 1, then 2, and neither the second 1 nor the 3 moves it, so 2 is free.
    std::sort (taken.begin(), taken.end());
    int candidate = 0;

    for (const auto id : taken)
        if (id == candidate)
            ++candidate;

    return candidate < roomCapacity ? candidate : -1;
}

int SystemicProcessor::getPluginIdForNewElement() const
{
    // Instances loaded together establish their sessions before any of their
    // elements reached the others: the lowest free id would be the same for
    // all of them, and all but one would have to move, round after round while
    // their maps still differ. Each takes its own instead, by its rank among
    // the instances without an element; where fewer ids are free than that,
    // the lowest free one, and the clash rule settles the rest.
    std::set<juce::Uuid, vq_networking::UuidLess> placed;
    // Any child's id counts as taken, but only a PLUGIN with an owner marks a peer as placed.
    std::set<int> taken;

    for (const auto& child : getTouchField())
    {
        if (child.hasProperty (IDs::pluginId))
            taken.insert ((int)child.getProperty (IDs::pluginId));

        if (child.hasType (IDs::PLUGIN) && child.hasProperty (IDs::peerUuid))
            placed.insert (uuidOf (child));
    }

    // Our rank is the number of session holders still without an element whose uuid sorts before
    // ours.
    int rank = 0;

    for (const auto& [peer, definition] : getPeerDefinitions())
        if (definition.isSessionHolder && placed.count (peer) == 0 && vq_networking::UuidLess{}(peer, getUuid()))
            ++rank;

    // The && makes rank count down on free ids only. With 0 and 2 taken and rank 1, id 1 is left
    // to the instance before us and 3 is ours.
    for (int candidate = 0; candidate < roomCapacity; ++candidate)
        if (taken.count (candidate) == 0 && rank-- == 0)
            return candidate;

    return getAvailablePluginId();
}

// A peer we yielded to counts as live although no definition of it is here, so its element is not
// claimed again.
bool SystemicProcessor::isLivePeer (const juce::Uuid& peer) const
{
    return peer == getUuid() || getPeerDefinitions().count (peer) > 0 || yieldedPeers.count (peer) > 0;
}

// Replaces our element in the map, or adds the first one. A ValueTree is a shared handle: the
// caller's tree receives the owner and the id, while the map gets a copy of it.
void SystemicProcessor::addPluginToSession (juce::ValueTree plugin)
{
    auto touchField = getTouchField();
    const auto isNew = !touchField.isValid();

    if (isNew)
        touchField = juce::ValueTree (IDs::TOUCHFIELD);

    const auto ownText = peerUuidText (getUuid());

    for (const auto& child : touchField)
    {
        // This element itself: another instance's may carry the same pluginId.
        if (child.getProperty (IDs::peerUuid).toString() == ownText)
        {
            // The loop walks the very list this shortens, so it has to stop right after.
            touchField.removeChild (child, nullptr);
            break;
        }
    }

    plugin.setProperty (IDs::peerUuid, ownText, nullptr);

    // Our old element is already out, so its id does not count as taken: a plugin that arrives
    // with id 3 keeps it unless another child holds 3.
    const auto taken =
        plugin.hasProperty (IDs::pluginId) && childWithPluginId (touchField, pluginIdOf (plugin)).isValid();

    if (!plugin.hasProperty (IDs::pluginId) || taken)
        plugin.setProperty (IDs::pluginId, getPluginIdForNewElement(), nullptr);

    if (pluginIdOf (plugin) < 0)
    {
        log ("the room is full (" + juce::String (roomCapacity) + " PLUGINs) -- not adding ours");
        // A negative id means that we have no element: defendOwnPlugin, resolveOwnPluginConflicts
        // and restoreOwnPlugin return on it.
        ourPluginId = -1;
        roomIsFull = true;
        return;
    }

    roomIsFull = false;
    ourPluginId = pluginIdOf (plugin);

    auto copy = plugin.createCopy();
    canonicalise (copy, nullptr);
    touchField.addChild (copy, canonicalInsertionIndex (touchField, copy), nullptr);

    // A new touch field is filled while still detached, so it enters the map in one step with our
    // element inside.
    if (isNew)
    {
        canonicalise (touchField, nullptr);
        sessionMap.addChild (touchField, canonicalInsertionIndex (sessionMap, touchField), nullptr);
    }
}

void SystemicProcessor::removePluginFromSession (int pluginId)
{
    auto touchField = getTouchField();
    const auto child = childWithPluginId (touchField, pluginId);

    if (child.isValid())
        touchField.removeChild (child, nullptr);
}

// Does not edit the map itself: the repairs are queued through callOnTimer. One flag for each kind
// of repair keeps a burst of changes from queueing it twice, and the repair clears its flag when
// it starts.
void SystemicProcessor::defendOwnPlugin()
{
    // Stamped ahead of the early returns: resolveOwnPluginConflicts measures the quiet time from
    // here, whether or not we hold an element.
    lastTouchFieldChangeMs = juce::Time::getMillisecondCounter();

    if (ourPluginId < 0 || !getPeerDefinition().isSessionHolder)
        return;

    const auto own = findOwnPlugin();

    if (own.isValid())
    {
        // The handle keeps the element alive after it is removed from the map; restoreOwnPlugin
        // copies it from here.
        lastOwnPlugin = own;

        if (!staleCopyCheckQueued)
        {
            for (const auto& child : getTouchField())
            {
                if (child != own && child.hasType (IDs::PLUGIN) && uuidOf (child) == getUuid())
                {
                    staleCopyCheckQueued = true;
                    callOnTimer ([this] { removeStaleCopiesOfOwnPlugin(); });
                    break;
                }
            }
        }

        if (!duplicateCheckQueued)
        {
            duplicateCheckQueued = true;
            callOnTimer ([this] { resolveOwnPluginConflicts(); });
        }

        return;
    }

    // Gone through a change from a peer: ours to restore. Gone by our own
    // hand: nothing to keep.
    if (sessionSync.applyingRemoteChange.load())
    {
        if (!restoreQueued)
        {
            restoreQueued = true;
            callOnTimer ([this] { restoreOwnPlugin(); });
        }
    }
    else
    {
        // With this empty, restoreOwnPlugin has nothing to copy and adds no element.
        lastOwnPlugin = juce::ValueTree();
    }
}

void SystemicProcessor::removeStaleCopiesOfOwnPlugin()
{
    // Cleared before the removals, so that the changes they cause can queue another check.
    staleCopyCheckQueued = false;
    const auto own = findOwnPlugin();

    if (!own.isValid())
        return;

    auto touchField = getTouchField();

    // Counting down, a removal shifts only children already visited.
    for (int i = touchField.getNumChildren(); --i >= 0;)
    {
        const auto child = touchField.getChild (i);

        if (child != own && child.hasType (IDs::PLUGIN) && uuidOf (child) == getUuid())
        {
            log ("removing a stale copy of our PLUGIN at pluginId " + child.getProperty (IDs::pluginId).toString() +
                 " (ours is " + own.getProperty (IDs::pluginId).toString() + ")");
            touchField.removeChild (i, nullptr);
        }
    }
}

// Drops our surplus elements first, so that the clash rule sees one element of ours, then moves
// that one if its id is contested.
void SystemicProcessor::resolveOwnPluginConflicts()
{
    duplicateCheckQueued = false;
    auto own = findOwnPlugin();

    if (ourPluginId < 0 || !own.isValid())
        return;

    auto touchField = getTouchField();

    for (int i = touchField.getNumChildren(); --i >= 0;)
    {
        const auto child = touchField.getChild (i);

        if (child != own && child.hasType (IDs::PLUGIN) && uuidOf (child) == getUuid())
        {
            log ("dropping a second PLUGIN of ours (pluginId " + child.getProperty (IDs::pluginId).toString() + ")");
            touchField.removeChild (i, nullptr);
        }
    }

    const auto contested = pluginIdOf (own);
    const auto ownUuid = getUuid();
    // The moves are keyed by peer, and each instance carries out its own entry only. No entry for
    // us means that we keep our id; a negative target means that no id is free.
    const auto moves = settlePluginIdClashes (
        touchField, [this] (const juce::Uuid& peer) { return isLivePeer (peer); }, roomCapacity);
    const auto move = moves.find (ownUuid);

    if (move == moves.end())
        return;

    // While the room's maps still change, the free ids seen here may be taken
    // in a map not here yet: the move waits for a quiet touch field.
    const auto quietFor = (int)(juce::Time::getMillisecondCounter() - lastTouchFieldChangeMs);

    if (quietFor < pluginIdMoveQuietMs)
    {
        // Waits only for what is left of the quiet period.
        clashCheckTimer.startTimer (pluginIdMoveQuietMs - quietFor);
        return;
    }

    // The keeper of the contested id, for the log.
    auto keeper = juce::Uuid::null();

    for (const auto& child : touchField)
        if (child != own && child.hasType (IDs::PLUGIN) && pluginIdOf (child) == contested &&
            isLivePeer (uuidOf (child)) && vq_networking::UuidLess{}(keeper, uuidOf (child)))
            keeper = uuidOf (child);

    if (move->second < 0)
    {
        log ("pluginId " + juce::String (contested) + " clashes with " + keeper.toDashedString() +
             " and the room is full -- left as is");
        return;
    }

    log ("pluginId " + juce::String (contested) + " is also " + keeper.toDashedString() + "'s -- moving ours to " +
         juce::String (move->second));
    // Set before the property: setProperty calls the tree's listeners at once, and findOwnPlugin
    // compares with ourPluginId.
    ourPluginId = move->second;
    own.setProperty (IDs::pluginId, move->second, nullptr);
    moveToCanonicalPosition (own, nullptr);
}

// The element returns under its old id if nobody holds that. If a live peer does, it takes the
// lowest free one: with 0, 1 and 3 taken, our former 3 becomes 2. If the holder is not live, its
// element is claimed instead of adding one.
void SystemicProcessor::restoreOwnPlugin()
{
    restoreQueued = false;

    if (ourPluginId < 0 || findOwnPlugin().isValid())
        return;

    auto touchField = getTouchField();
    auto restoredId = ourPluginId;

    if (touchField.isValid())
    {
        const auto holder = childWithPluginId (touchField, ourPluginId);

        if (holder.isValid())
        {
            if (!isLivePeer (uuidOf (holder)))
            {
                reassertOwnPluginClaim();
                return;
            }

            restoredId = getAvailablePluginId();

            if (restoredId < 0)
            {
                log ("our PLUGIN " + juce::String (ourPluginId) +
                     " was removed and the room is full -- not restoring it");
                return;
            }
        }
    }

    if (!lastOwnPlugin.isValid())
        return;

    log ("a peer removed our PLUGIN " + juce::String (ourPluginId) + " while we're alive -- restoring it");

    // One silent edit: the room receives the whole map, not the edit.
    sessionSync.applyingRemoteChange.exchange (true);

    if (!touchField.isValid())
    {
        touchField = juce::ValueTree (IDs::TOUCHFIELD);
        sessionMap.addChild (touchField, canonicalInsertionIndex (sessionMap, touchField), nullptr);
    }

    auto copy = lastOwnPlugin.createCopy();
    copy.setProperty (IDs::peerUuid, peerUuidText (getUuid()), nullptr);
    copy.setProperty (IDs::pluginId, restoredId, nullptr);
    ourPluginId = restoredId;
    canonicalise (copy, nullptr);
    touchField.addChild (copy, canonicalInsertionIndex (touchField, copy), nullptr);

    // Nothing may return between raising and lowering this flag: left up, it would make
    // defendOwnPlugin take our own removals for a peer's.
    sessionSync.applyingRemoteChange.exchange (false);
    sessionSync.valueTreeRedirected (sessionMap);
}

// Takes over the element under our id by rewriting its owner; no second element is added.
void SystemicProcessor::reassertOwnPluginClaim()
{
    auto touchField = getTouchField();

    if (ourPluginId < 0 || findOwnPlugin().isValid() || !touchField.isValid())
        return;

    const auto ownUuid = getUuid();

    for (auto child : touchField)
    {
        if (!child.hasType (IDs::PLUGIN) || pluginIdOf (child) != ourPluginId)
            continue;

        const auto other = uuidOf (child);

        if (other == ownUuid)
            return;

        if (isLivePeer (other))
            continue;

        // Holds the count before this attempt: the first claim on a holder reads 0 and always goes
        // ahead. From the second on, the instance whose uuid sorts first gives way, so the two do
        // not take the element from each other forever.
        const auto attempts = claimAttempts[other]++;

        if (attempts > 0 && vq_networking::UuidLess{}(ownUuid, other))
        {
            log (other.toDashedString() + " keeps taking our PLUGIN " + juce::String (ourPluginId) +
                 " back although we can't see it -- yielding it, ours comes back under a free id");
            // From now on isLivePeer accepts this holder, so the queued restoreOwnPlugin looks for
            // a free id instead of coming back here.
            yieldedPeers.insert (other);

            if (!restoreQueued)
            {
                restoreQueued = true;
                callOnTimer ([this] { restoreOwnPlugin(); });
            }

            return;
        }

        child.setProperty (IDs::peerUuid, peerUuidText (ownUuid), nullptr);
        moveToCanonicalPosition (child, nullptr);
        // The move can reorder the children being walked, so the loop ends here.
        return;
    }
}

void SystemicProcessor::removeDepartedPlugins()
{
    for (const auto& departed : departedPeers)
    {
        auto touchField = getTouchField();
        // Invalid when the element is already gone, which fails the type test below: running this
        // again for the same peer changes nothing.
        const auto child = touchField.getChildWithProperty (IDs::peerUuid, peerUuidText (departed));

        // The departed peer's own element: while two instances clash on one
        // pluginId, the first element with that id can be the live one's.
        if (child.hasType (IDs::PLUGIN) && child.hasProperty (IDs::pluginId))
            touchField.removeChild (child, nullptr);
    }
}
} // namespace vq_touchfield
