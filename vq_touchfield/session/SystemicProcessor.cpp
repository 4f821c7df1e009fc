/*
 * Keeps one peer's copy of the room's map alive: it wires the node up and takes it down, reacts to
 * map changes and to peers coming and going, and decides when a session counts as established. Map
 * callbacks first defend this instance's own PLUGIN element where a change could touch its claim,
 * then ask for a rebuild through reload(), which delays it while an edit scope is open or a room
 * message is being handled. Until the session is established, a timer asks other session holders
 * for their map, and either an arriving map or an exhausted countdown ends the wait. Departures
 * feed a staggered clean-up, so that peers do not all remove the same elements at once.
 */
#include "vq_touchfield/session/SystemicProcessor.h"

#include "vq_networking/IDs.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/TouchFieldConstants.h"
#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/map/MapValidity.h"
#include "vq_touchfield/map/SessionSyncOrder.h"
#include "vq_touchfield/preview/RoomPreviewContent.h"

#include <algorithm>

namespace vq_touchfield
{
using vq_networking::Diagnostics;

namespace
{
    /** Runs `change` with the synchroniser's flag raised, so that what it does to
        the map does not go out to the room as an edit of this peer. */
    template <typename Change>
    void withoutRecording (vq_networking::ValueTreeSynchroniser& sync, Change&& change)
    {
        // The map's listeners still run while the flag is up, so this object's own callbacks see
        // the change and may ask for a rebuild.
        sync.applyingRemoteChange.exchange (true);
        change();
        // The flag is lowered, not put back to its earlier value, so calls must not be nested: an
        // inner one would end the outer one's protection early.
        sync.applyingRemoteChange.exchange (false);
    }
} // namespace

//==============================================================================
SystemicProcessor::ScopedSessionEdit::ScopedSessionEdit (SystemicProcessor& sessionToEdit)
    : session (sessionToEdit)
{
    // A counter rather than a flag, so that scopes nest: with two open, ending the inner one takes
    // the depth from 2 to 1 and nothing is rebuilt yet.
    ++session.sessionEditDepth;
}

SystemicProcessor::ScopedSessionEdit::~ScopedSessionEdit() { session.endSessionEdit(); }

// Ends one edit level. Only the outermost one gets past the depth check, and it loads before it
// notifies, so listeners find the runtime session already rebuilt.
void SystemicProcessor::endSessionEdit()
{
    sessionEditDepth = juce::jmax (0, sessionEditDepth - 1);

    if (sessionEditDepth > 0)
        return;

    if (sessionReloadPending)
    {
        // Lowered before the load, so that a request recorded while loading is kept instead of
        // being wiped afterwards.
        sessionReloadPending = false;
        loadSessionState();
    }

    // Called also when the edit asked for no rebuild: listeners learn that the scope ended, not
    // that something was loaded.
    sessionEditListeners.call ([] (SessionEditListener& l) { l.sessionEditFinished(); });
}

// Rebuilds now or records that a rebuild is due. An open edit is checked first, so a change made
// inside a scope waits for that scope even while a room message is being handled.
void SystemicProcessor::reload()
{
    if (sessionEditDepth > 0)
    {
        sessionReloadPending = true;
    }
    else if (receivingDepth > 0)
    {
        // Rebuilt once at the end of this turn of the message loop; views that
        // wait for the rebuild, as they wait for an edit, hear of it then.
        sessionReloadPending = true;
        // Repeated triggers before the callback runs collapse into one. The callback enters
        // reload() again, normally with both depths at 0, and so reaches the last branch; if an
        // edit is open by then, the request passes to the end of that edit.
        deferredReload.triggerAsyncUpdate();
    }
    else
    {
        // Remembers whether this load settles a postponed request. Only then are listeners told;
        // an immediate rebuild has kept no one waiting.
        const auto waited = std::exchange (sessionReloadPending, false);
        loadSessionState();

        if (waited)
            sessionEditListeners.call ([] (SessionEditListener& l) { l.sessionEditFinished(); });
    }
}

//==============================================================================
SystemicProcessor::SystemicProcessor()
    : SystemicProcessor (juce::Uuid())
{
}

// The synchroniser is built from sessionMap, so that member must stay declared before sessionSync
// in the class.
SystemicProcessor::SystemicProcessor (const juce::Uuid& ownUuid)
    : Peer (ownUuid)
    , sessionMap (IDs::MAP)
    , sessionSync (*this, juce::String (syncId), sessionMap)
{
    // The routine's first block must not grow it on the audio thread.
    stampingBuffer.ensureSize (ProcessingGraph::Node::reservedMidiBytes);
    pendingMidi.reserve (pendingMidiReserve);

    // Handlers are set before the listeners are added: nothing heard is lost.
    midiListener = std::make_unique<OSCMessageListenerT<vq_networking::MidiMessage>> (*this);
    pipelineActionListener = std::make_unique<OSCMessageListenerT<PipelineActionMessage>> (*this);
    groupActionListener = std::make_unique<OSCMessageListenerT<GroupActionMessage>> (*this);
    widgetActionListener = std::make_unique<OSCMessageListenerT<WidgetActionMessage>> (*this);
    soundSourceActionListener = std::make_unique<OSCMessageListenerT<SoundSourceActionMessage>> (*this);
    instrumentLevelsListener = std::make_unique<OSCMessageListenerT<InstrumentLevelsMessage>> (*this);
    connectMidiHandler();
    connectPeerMessageHandlers();

    if (Diagnostics::isEnabled())
        Diagnostics::log ("starting peer with uuid " + getUuid().toDashedString());

    sessionMap.addListener (this);

    sessionSync.aroundReceivedMessage = [this] (const std::function<void()>& handle)
    {
        // The setter restores the old depth when the handler returns or throws. While it is
        // raised, reload() only queues, so a message with fifty changes leads to one rebuild
        // rather than fifty.
        const juce::ScopedValueSetter<int> receiving (receivingDepth, receivingDepth + 1);
        handle();
    };

    // Through the virtual call, so that a subclass's order is the one merged by.
    sessionSync.childOrder = [this] (const juce::ValueTree& parent) { return childOrderFor (parent); };

    addPeerConnectedListener (this);
    addPeerDisconnectedListener (this);
    addPeerPathChangedListener (this);

    addOSCMessageListener (midiListener.get());
    addOSCMessageListener (pipelineActionListener.get());
    addOSCMessageListener (groupActionListener.get());
    addOSCMessageListener (widgetActionListener.get());
    addOSCMessageListener (soundSourceActionListener.get());
    addOSCMessageListener (instrumentLevelsListener.get());

    // Every listener exists before the first datagram can arrive.
    connect();

    // Minus one means that no asking has begun: the first tick, 3000 ms from here, decides whether
    // there is anyone to ask.
    aloneTimer.remainingRequests = -1;
    aloneTimer.startTimer (3000);
}

SystemicProcessor::~SystemicProcessor()
{
    // A queued rebuild would call into an object that is being taken apart. The hook cleared next
    // captures this as well.
    deferredReload.cancelPendingUpdate();
    sessionSync.aroundReceivedMessage = nullptr;

    // Its ticks send through the peer: it stops before the peer goes.
    clockTimer.reset();

    // So do the routine's echoes.
    replayEcho.stop();

    // The subclass has left the network already; this only makes sure.
    disconnect();

    stopTimerCallbacks();
    aloneTimer.stopTimer();
    departedPluginsTimer.stopTimer();
    clashCheckTimer.stopTimer();

    // The peer holds bare pointers to these listeners, while the unique_ptrs free them only after
    // this body has ended, so each is unregistered here first.
    removeOSCMessageListener (instrumentLevelsListener.get());
    removeOSCMessageListener (soundSourceActionListener.get());
    removeOSCMessageListener (widgetActionListener.get());
    removeOSCMessageListener (groupActionListener.get());
    removeOSCMessageListener (pipelineActionListener.get());
    removeOSCMessageListener (midiListener.get());

    removePeerConnectedListener (this);
    removePeerDisconnectedListener (this);
    removePeerPathChangedListener (this);

    sessionMap.removeListener (this);

    directMidiOutput.reset();

    // The graph points into the pipelines: it goes first.
    processingGraph.clear();
}

//==============================================================================
void SystemicProcessor::onRoomChanged (int oldRoom, int newRoom)
{
    if (Diagnostics::isEnabled())
        Diagnostics::log ("SystemicProcessor: room " + juce::String (oldRoom) + " -> " + juce::String (newRoom));

    // Filled before anything is reset: both places the own element can come from, the map and
    // pendingState, are emptied further down.
    juce::ValueTree carried;

    // installState() lowers carryOwnPluginOnRoomChange around its setRoom() call, because there
    // the element from the saved state is the one that enters the new room.
    if (carryOwnPluginOnRoomChange && getPeerDefinition().isSessionHolder)
    {
        if (const auto own = findOwnPlugin(); own.isValid())
        {
            carried = makeCarriedState (own);
        }
        else if (pendingState.has_value() && pendingState->hasType (IDs::SYSTEMIC_PROCESSOR) &&
                 pendingState->hasProperty (IDs::peerUuid))
        {
            // A state still waiting for its session has not reached the map, so the element is
            // looked up inside it. The match is on the UUID stored with the state, which after a
            // host reload differs from this instance's current one.
            const auto touchField = pendingState->getChildWithName (vq_networking::IDs::VT_SYNC_STATE)
                                        .getChildWithName (vq_networking::IDs::STATE)
                                        .getChildWithName (IDs::MAP)
                                        .getChildWithName (IDs::TOUCHFIELD);
            const auto savedUuid = readPeerUuid (pendingState->getProperty (IDs::peerUuid));

            for (const auto& child : touchField)
            {
                if (child.hasType (IDs::PLUGIN) && child.hasProperty (IDs::peerUuid) &&
                    readPeerUuid (child.getProperty (IDs::peerUuid)) == savedUuid)
                {
                    carried = makeCarriedState (child);
                    break;
                }
            }
        }
    }

    // Everything below describes the claim in the room being left. Kept, it would make this
    // instance defend an id or restore an element that belongs to the old map.
    ourPluginId = -1;
    lastOwnPlugin = juce::ValueTree();
    restoreQueued = false;
    claimAttempts.clear();
    yieldedPeers.clear();
    pendingState.reset();

    sessionEstablished = false;
    // Assigning the empty map calls valueTreeRedirected(), which could otherwise take the
    // replacement for the new room's map and declare the session established at once.
    roomChangeInProgress = true;

    // Emptying the map concerns this peer only. With the flag raised, it is not sent to the room
    // as an edit that deletes everything.
    withoutRecording (sessionSync,
                      [this]
                      {
                          sessionSync.resetClock();
                          sessionMap = juce::ValueTree (IDs::MAP);
                      });

    roomChangeInProgress = false;
    aloneTimer.startTimer (3000);

    // Stored after the reset above, so it survives. onSessionEstablished() hands it to setState()
    // once the new room's session is known.
    if (carried.isValid())
        pendingState = carried;
}

juce::ValueTree SystemicProcessor::makeRoomPreviewContent() const { return room_preview::makeContent (sessionMap); }

//==============================================================================
void SystemicProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // These two properties decide who owns an element and under which id, so a change to either on
    // a PLUGIN can contest this instance's claim.
    if ((property == IDs::peerUuid || property == IDs::pluginId) && tree.hasType (IDs::PLUGIN))
        defendOwnPlugin();

    // The touch field reads these itself; the runtime session does not use them.
    if (tree.isValid())
    {
        const auto lookSetting = property == IDs::sunClockShiftHours || property == IDs::sunClockLockedMinute ||
                                 property == IDs::lightFalloff;

        if (tree.hasType (IDs::MAP) && lookSetting)
            return;

        // A property set on a widget element ends here without a rebuild, so dragging or
        // recolouring one does not reload the session at every step.
        if (isWidgetType (tree.getType()))
            return;
    }

    reload();
}

void SystemicProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // Only a direct child of the map counts as a sign of a session; additions deeper down do not
    // establish one.
    if (!sessionEstablished && parent == sessionMap)
    {
        // Either the touch field is present, or the flag is down and the child was therefore added
        // on this peer, which makes the session its own.
        if (sessionMap.getChildWithName (IDs::TOUCHFIELD).isValid() || !sessionSync.applyingRemoteChange.load())
        {
            onSessionEstablished();
        }
        else
        {
            // Something of the room's map arrived, but not its touch field yet:
            // ask for the whole map once the change has been applied.
            callOnTimer (
                [this]
                {
                    // Checked again because this runs later: the touch field may have arrived
                    // between queueing and running.
                    if (!sessionEstablished)
                        sendSessionRequest();
                });
        }
    }

    defendOwnPlugin();
    reload();
}

void SystemicProcessor::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    // The removed element may have been this instance's own, so the claim is looked at before the
    // session is rebuilt.
    defendOwnPlugin();
    reload();
}

// Reordering changes no owner and no id, so there is no claim to defend, only a graph to rebuild.
void SystemicProcessor::valueTreeChildOrderChanged (juce::ValueTree&, int, int) { reload(); }

void SystemicProcessor::valueTreeParentChanged (juce::ValueTree&) { reload(); }

void SystemicProcessor::valueTreeRedirected (juce::ValueTree&)
{
    // Only a map put in place on this peer is reordered here. One that comes in while a remote
    // change is applied keeps the order the synchroniser gave it.
    if (!sessionSync.applyingRemoteChange.load() && !isCanonical (sessionMap))
    {
        // The depth is raised by hand so that each move made by canonicalise() only marks a
        // rebuild as pending; endSessionEdit() below then does it once.
        ++sessionEditDepth;
        withoutRecording (sessionSync, [this] { canonicalise (sessionMap, nullptr); });

        // The synchroniser counts the replacement as this peer's change and
        // sends the whole map to the room.
        sessionSync.valueTreeRedirected (sessionMap);
        endSessionEdit();
    }

    // While the countdown is asking for the room's map, an empty replacement is no answer and the
    // wait goes on. With 5 requests left, a map without children changes nothing, whereas one with
    // a TOUCHFIELD establishes the session.
    if (!sessionEstablished && !roomChangeInProgress &&
        (aloneTimer.remainingRequests < 0 || sessionMap.getNumChildren() > 0))
        onSessionEstablished();

    defendOwnPlugin();
    reload();
}

//==============================================================================
void SystemicProcessor::onPeerConnected (const juce::Uuid& peer, const vq_networking::PeerDefinition& definition)
{
    if (definition.name == daemonPeerName)
    {
        bool first = false;

        {
            // The lock covers just the list, which getDaemons() reads from any thread; the rebuild
            // is queued after it has been released.
            const juce::ScopedLock sl (daemonsLock);

            if (std::find (daemons.begin(), daemons.end(), peer) == daemons.end())
            {
                // Read before the push, so it is true only for the bridge that ends an empty list.
                // A second bridge causes no rebuild.
                first = daemons.empty();
                daemons.push_back (peer);
            }
        }

        // The connection mode may change now that the room has a bridge.
        if (first)
            callOnTimer ([this] { loadSessionState(); });
    }

    // A peer that comes back is no longer departed, and it counts again among the live peers in
    // the clean-up order below.
    departedPeers.erase (peer);
}

void SystemicProcessor::onPeerDisconnected (const juce::Uuid& peer)
{
    if (peer == getUuid())
        return;

    // True tells the audio thread that the peer has left; onPeerMessagesMayBeLost() queues the
    // same release with false for one that is still here.
    enqueuePeerToRelease (peer, true);

    {
        bool emptied = false;

        {
            const juce::ScopedLock sl (daemonsLock);
            const auto found = std::find (daemons.begin(), daemons.end(), peer);

            if (found != daemons.end())
            {
                daemons.erase (found);
                emptied = daemons.empty();
            }
        }

        if (emptied)
            callOnTimer ([this] { loadSessionState(); });
    }

    // The clean-up below is for a room this instance stays in. On a room change, onRoomChanged()
    // discards the whole map instead.
    if (isChangingRoom())
        return;

    const auto& table = getPeerDefinitions();

    if (!getPeerDefinition().isSessionHolder)
    {
        const auto departed = table.find (peer);
        const auto otherHolder =
            std::any_of (table.begin(), table.end(),
                         [&peer] (const auto& entry) { return entry.first != peer && entry.second.isSessionHolder; });

        // The room's map lived in its session holders; with the last of them
        // gone it is no one's any more.
        if (departed != table.end() && departed->second.isSessionHolder && !otherHolder)
        {
            // Dropped locally without being sent, so that this peer does not later offer an
            // ownerless map as the room's current one.
            withoutRecording (sessionSync,
                              [this]
                              {
                                  sessionSync.resetClock();
                                  sessionMap = juce::ValueTree (IDs::MAP);
                              });

            departedPluginsTimer.stopTimer();
            departedPeers.clear();
            return;
        }
    }

    // Inserted before the count below, which skips departed peers, so the one leaving is not
    // waited for even if the table still lists it.
    departedPeers.insert (peer);

    if (table.empty())
    {
        departedPluginsTimer.stopTimer();
        removeDepartedPlugins();
        return;
    }

    // The live peer with the greatest UUID cleans up at once; every other one
    // waits 6500 ms for each live peer above it, which would clean up first.
    const auto own = getUuid();
    // This instance's own entry, if listed, never counts, because a UUID is not less than itself.
    const auto above =
        std::count_if (table.begin(), table.end(),
                       [this, &own] (const auto& entry) {
                           return vq_networking::UuidLess{}(own, entry.first) && departedPeers.count (entry.first) == 0;
                       });

    if (above == 0)
    {
        departedPluginsTimer.stopTimer();
        removeDepartedPlugins();
        return;
    }

    // With two live peers above, the wait is 13000 ms. If one of them leaves meanwhile, this runs
    // again with a count of 1 and restarts the timer at 6500 ms.
    departedPluginsTimer.startTimer ((int)above * 6500);
}

void SystemicProcessor::onPeerMessagesMayBeLost (const juce::Uuid& peer) { enqueuePeerToRelease (peer, false); }

void SystemicProcessor::DepartedPluginsTimer::timerCallback()
{
    // The timer repeats until stopped, so stopping it makes this a single run per departure.
    stopTimer();
    owner.removeDepartedPlugins();
}

void SystemicProcessor::ClashCheckTimer::timerCallback()
{
    stopTimer();

    if (!owner.duplicateCheckQueued)
        owner.resolveOwnPluginConflicts();
}

//==============================================================================
bool SystemicProcessor::countsAsSessionHolder (const vq_networking::PeerDefinition& definition) const
{
    // A peer whose definition has not arrived may turn out to hold the session. Counting it as a
    // holder keeps this instance from declaring itself alone too early.
    return definition.isSessionHolder || definition.name == definitionPendingName;
}

bool SystemicProcessor::outranksConnectedSessionHolders() const
{
    // With no other holder connected the loop finds nothing and the answer is true, so callers
    // that need to know whether anyone is there must check that separately.
    const auto own = getUuid();

    for (const auto& [peer, definition] : getPeerDefinitions())
        if (peer != own && countsAsSessionHolder (definition) && vq_networking::UuidLess{}(own, peer))
            return false;

    return true;
}

void SystemicProcessor::sendSessionRequest() { sendTcpToAll (vq_networking::ValueTreeSyncRequestMessage (syncId)); }

void SystemicProcessor::AloneTimer::timerCallback()
{
    // An arriving map can establish the session between ticks; the countdown then has nothing left
    // to decide.
    if (owner.sessionEstablished)
    {
        stopTimer();
        return;
    }

    if (remainingRequests < 0)
    {
        const auto& table = owner.getPeerDefinitions();
        const auto own = owner.getUuid();
        const auto anyHolder = std::any_of (table.begin(), table.end(),
                                            [this, &own] (const auto& entry) {
                                                return entry.first != own && owner.countsAsSessionHolder (entry.second);
                                            });

        // Nobody could answer a request, so waiting longer would gain nothing and this instance
        // starts the session itself.
        if (!anyHolder)
        {
            owner.onSessionEstablished();
            return;
        }

        // The higher UUID waits for fewer answers, so that of two holders starting together one
        // establishes first and can answer the other. Control falls through, and the first request
        // leaves on this same tick.
        remainingRequests = owner.outranksConnectedSessionHolders() ? 2 : 12;
        startTimer (400);
    }

    auto budget = remainingRequests;

    // Ranked anew at each tick: if the last higher holder leaves with 9 requests to go, the budget
    // drops to 2 at once.
    if (owner.outranksConnectedSessionHolders() && budget > 2)
        budget = 2;

    // A budget of 12 gives requests at about 3000, 3400 and so on to 7400 ms, and the tick at 7800
    // ms finds 0 and establishes. A budget of 2 asks at 3000 and 3400 ms and establishes at 3800
    // ms.
    remainingRequests = budget - 1;

    if (budget <= 0)
    {
        owner.onSessionEstablished();
        return;
    }

    owner.sendSessionRequest();
}

//==============================================================================
juce::StringArray SystemicProcessor::findMapValidityProblems (const juce::ValueTree& map) const
{
    // The namespace qualification selects the free function; without it this member would call
    // itself without end.
    return vq_touchfield::findMapValidityProblems (map);
}

vq_networking::ChildOrder SystemicProcessor::childOrderFor (const juce::ValueTree& parent) const
{
    return sessionSyncChildOrder (parent);
}

bool SystemicProcessor::sendDirectMidi (const juce::MidiMessage& message)
{
    if (directMidiOutput == nullptr)
        return false;

    directMidiOutput->sendMessageNow (message);
    return true;
}

std::vector<juce::Uuid> SystemicProcessor::getDaemons() const
{
    std::vector<juce::Uuid> list;

    if (getPeerDefinition().name == daemonPeerName)
        list.push_back (getUuid());

    // The list is copied under the lock, so the caller can walk its own copy while bridges come
    // and go.
    const juce::ScopedLock sl (daemonsLock);
    list.insert (list.end(), daemons.begin(), daemons.end());
    return list;
}

//==============================================================================
void SystemicProcessor::addPipeline (int pipelineId, Pipeline&& pipeline)
{
    // A repeated id keeps the first pipeline; the given one dies here.
    pipelines.try_emplace (pipelineId, std::move (pipeline));
}

std::optional<juce::Uuid> SystemicProcessor::findPluginPeer (int pluginId) const
{
    const auto found = pluginPeers.find (pluginId);

    if (found == pluginPeers.end())
        return std::nullopt;

    return found->second;
}

Pipeline* SystemicProcessor::findPipeline (int pipelineId)
{
    // Looked up with find(), since operator[] would insert an entry for an unknown id. The
    // returned pointer is good only until a load replaces the pipelines.
    const auto found = pipelines.find (pipelineId);
    return found != pipelines.end() ? &found->second : nullptr;
}

void SystemicProcessor::registerEndpoint (const juce::String& soundSourceId, Actionable* endpoint)
{
    const std::lock_guard<std::recursive_mutex> sl (endpointsLock);
    // A second registration under the same id replaces the first. The map does not own the
    // endpoint, so whoever registered it must remove it before destroying it.
    endpoints[soundSourceId] = endpoint;
}

void SystemicProcessor::removeEndpoint (const juce::String& soundSourceId)
{
    // Waiting for the lock keeps the entry from vanishing while another thread is using the
    // endpoint under it. An unknown id is simply ignored.
    const std::lock_guard<std::recursive_mutex> sl (endpointsLock);
    endpoints.erase (soundSourceId);
}
} // namespace vq_touchfield
