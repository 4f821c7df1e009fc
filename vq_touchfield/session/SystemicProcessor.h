#pragma once

#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/midi/HeldNotes.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"
#include "vq_networking/timing/SharedTimer.h"
#include "vq_touchfield/graph/GroupNode.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/graph/ProcessingGraph.h"
#include "vq_touchfield/graph/Widget.h"
#include "vq_touchfield/messages/ActionWrappers.h"
#include "vq_touchfield/messages/InstrumentLevelsMessage.h"
#include "vq_touchfield/session/InstrumentLevels.h"
#include "vq_touchfield/session/ReplayEcho.h"

#include <concurrentqueue/concurrentqueue.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vq_touchfield
{
class Actionable;

/** The owner of one touch-field session, and the process's network node: every
    plug-in instance and every bridge is exactly one of these, and supplies the
    peer definition and context.

    It holds the room's shared map and keeps it the same on every peer of the
    room ("session-state"), rebuilds the runtime session after every change of
    the map that matters (once per edit scope), keeps the list of the room's
    daemons (bridges) and of departed peers, and waits for the room's session
    when it starts or changes room: alone it establishes after 3000 ms; beside
    other session holders it asks them for the map every 400 ms, up to 12 times,
    or twice when its UUID outranks theirs.

    Threads: construction, destruction, the room change, the map listener, the
    peer listeners, both timers and everything queued with callOnTimer run on
    the message thread, which alone touches the map. The typed listeners run on
    the network threads. A subclass must call disconnect() at the start of its
    destructor, as for every peer. */
class SystemicProcessor : public vq_networking::Peer,
                          public vq_networking::Peer::PeerConnectedListener,
                          public vq_networking::Peer::PeerDisconnectedListener,
                          public vq_networking::Peer::PeerPathChangedListener,
                          public juce::ValueTree::Listener
{
public:
    /** The peer name of the bridge: a peer of the room with this name is a daemon. */
    static inline const juce::String daemonPeerName{"VANTORQUELL"};

    /** The synchroniser id of the session map. */
    static inline const juce::String syncId{"session-state"};

    enum ConnectionMode : int
    {
        p2p = 0,
        daemon = 1,
        direct = 2
    };

    class AloneTimer : public vq_networking::SharedTimer
    {
    public:
        explicit AloneTimer (SystemicProcessor& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void timerCallback() override;

        int remainingRequests = -1;

    private:
        SystemicProcessor& owner;
    };

    class DepartedPluginsTimer : public vq_networking::SharedTimer
    {
    public:
        explicit DepartedPluginsTimer (SystemicProcessor& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void timerCallback() override;

    private:
        SystemicProcessor& owner;
    };

    /** Runs the clash check again once the touch field has been quiet. */
    class ClashCheckTimer : public vq_networking::SharedTimer
    {
    public:
        explicit ClashCheckTimer (SystemicProcessor& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void timerCallback() override;

    private:
        SystemicProcessor& owner;
    };

    /** Rebuilds the runtime session once for every change received from the
        room since the last turn of the message loop. */
    class DeferredReload : public juce::AsyncUpdater
    {
    public:
        explicit DeferredReload (SystemicProcessor& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void handleAsyncUpdate() override { owner.reload(); }

    private:
        SystemicProcessor& owner;
    };

    /** The session clock of a map with a CLOCK: once per beat it sends a short
        note as "/midi" to every other peer this one knows, and its note-off
        durationMs later. Created and destroyed by the map loading on the
        message thread; ticks on the high-resolution timer's thread; the
        note-offs go from the message thread. */
    class ClockTimer : public juce::HighResolutionTimer
    {
    public:
        ClockTimer (SystemicProcessor& ownerToUse, int noteToSend, int velocityToSend, float durationMsToUse);

        /** Stops the timer (a running tick completes first); note-offs still
            waiting are then never sent. */
        ~ClockTimer() override;

        void hiResTimerCallback() override;

        /** The name its thread carries from its first tick on. */
        static constexpr const char* clockThreadName = "session clock";

        const int note;
        const int velocity;
        const float durationMs;

    private:
        SystemicProcessor& owner;
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);

        JUCE_DECLARE_NON_COPYABLE (ClockTimer)
    };

    /** Told on the message thread when the outermost edit scope has ended. */
    class SessionEditListener
    {
    public:
        virtual ~SessionEditListener() = default;
        virtual void sessionEditFinished() = 0;
    };

    /** Every batch of map edits runs inside one of these: the session is
        rebuilt once, when the outermost scope ends. Message thread. */
    class ScopedSessionEdit
    {
    public:
        explicit ScopedSessionEdit (SystemicProcessor& sessionToEdit);
        ~ScopedSessionEdit();

    private:
        SystemicProcessor& session;

        JUCE_DECLARE_NON_COPYABLE (ScopedSessionEdit)
    };

    /** One peer MIDI message on its way to the audio thread. */
    struct IncomingMidiMessage
    {
        // Null, not a new random UUID: the routine makes one of these every block.
        juce::Uuid sender = juce::Uuid::null();
        juce::MidiMessage midi;
        juce::int64 senderTimeMs = 0;
    };

    /** A peer whose held notes the audio thread must release: it left, or
        messages from it may have been lost. */
    struct PeerToRelease
    {
        juce::Uuid peer = juce::Uuid::null();
        bool hasLeft = false;
    };

    /** How late one sender's messages have recently arrived, in samples: the
        last 16 arrivals and how far each lagged the promptest of them. */
    struct JitterState
    {
        static constexpr juce::int64 emptySlot = std::numeric_limits<juce::int64>::lowest();

        JitterState() { arrivalOffsets.fill (emptySlot); }

        std::array<juce::int64, 16> arrivalOffsets;
        std::array<juce::int64, 16> arrivalDelays{};
        int nextSlot = 0;
        juce::int64 lastScheduled = emptySlot;
    };

    /** The most entries either audio-thread queue holds; further ones are
        dropped, so that nothing piles up while no audio block runs. */
    static constexpr int maxQueuedEntries = 4096;

    /** Room made for pending MIDI before the first block: the peers' waiting
        messages and host MIDI carried over loads of the map fit in it
        without the audio thread growing the list. */
    static constexpr int pendingMidiReserve = 1024;

    //==============================================================================
    /** Builds the node offline, then the session and its listeners, and takes the
        peer online last but one; the alone timer is the last thing started. */
    SystemicProcessor();
    ~SystemicProcessor() override;

protected:
    /** The same under a UUID of the caller's choosing (see `Peer`). */
    explicit SystemicProcessor (const juce::Uuid& ownUuid);

public:
    void onRoomChanged (int oldRoom, int newRoom) override;
    juce::ValueTree makeRoomPreviewContent() const override;
    void addDiagnostics (vq_networking::DiagnosticReport& report) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void onPeerConnected (const juce::Uuid& peer, const vq_networking::PeerDefinition& definition) override;
    void onPeerDisconnected (const juce::Uuid& peer) override;
    void onPeerMessagesMayBeLost (const juce::Uuid& peer) override;

    /** Run once per established session; the plug-in fills a new session here. */
    virtual void onSessionBootstrap();

    /** How the merge of concurrent maps treats the children of `parent`. */
    virtual vq_networking::ChildOrder childOrderFor (const juce::ValueTree& parent) const;

    //==============================================================================
    /** True when no connected session holder (or peer still without its
        definition) has a greater UUID. */
    bool outranksConnectedSessionHolders() const;

    /** Rebuilds the runtime session from the map; a map with problems is not
        loaded. Message thread. */
    void loadSessionState();
    juce::StringArray findMapValidityProblems (const juce::ValueTree& map) const;

    /** Builds a PLUGIN or GROUP element; returns the graph node that carries
        its output, or null. Message thread, inside the loading. */
    ProcessingGraph::Node* loadGroup (const juce::ValueTree& element, int pluginId);

    /** Hands what waits in the nodes of the pipelines a load replaced to the
        nodes built anew from the same elements (see PipelineNode::continueFrom).
        Message thread, inside the loading. */
    void continueWaitingWork (std::map<int, Pipeline>& replaced);

    // The action connections of SEND elements, which only order the graph.
    void addActionConnectionsForGroup (const juce::ValueTree& element, int pluginId);
    void addActionConnectionsForPipeline (const juce::ValueTree& pipeline, int pluginId);
    void addActionConnectionsForNode (const juce::ValueTree& node, const juce::String& address);

    /** The graph node of the endpoint the address names, or null. */
    ProcessingGraph::Node* getNodeChecked (const juce::String& address) const;

    /** The endpoint's step of the graph, or null: a node of a sub-pipeline
        stands for the node that runs it. */
    MidiProcessor* getNode (const NodeAddress& address) const;

    /** (pipelineId, node index) of the first pipeline node that is `node`. */
    std::optional<std::pair<int, int>> findPipelineNodeAddress (const Actionable* node) const;

    // The claim of this instance's own PLUGIN element. Message thread.
    void defendOwnPlugin();
    juce::ValueTree findOwnPlugin() const;
    int getAvailablePluginId() const;

    /** The free pluginId a newly added element of ours takes: among the live
        instances that hold no element in the map yet, the one of rank r by
        UUID takes the free id of rank r. An instance joining alone gets the
        lowest free one; instances that start together each get their own. */
    int getPluginIdForNewElement() const;
    bool isLivePeer (const juce::Uuid& peer) const;
    void restoreOwnPlugin();
    void reassertOwnPluginClaim();
    void removeDepartedPlugins();
    void addPluginToSession (juce::ValueTree plugin);
    void removePluginFromSession (int pluginId);

    /** The last attempt to add this instance's element found no free pluginId. */
    bool isRoomFull() const noexcept { return roomIsFull; }

    /** The session's MIDI routine, run first in every audio block: stamps the
        host's MIDI with this instance's channel, takes in the peers' MIDI with
        their network jitter smoothed, releases the notes of departed peers,
        echoes the block's notes to the room and runs the processing graph. On
        return `midi` holds the graph's output. Audio thread; it never waits
        for a load of the map, unless the host renders offline (see
        setRenderingOffline). */
    void processBlock (juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead);

    /** False runs the processing graph in every block, also when nothing
        reaches it and every node is quiet (to compare the two ways). */
    std::atomic<bool> quietGraphsSkipped{true};

    /** Blocks in which the routine passed the quiet graph over. Audio thread;
        read by tests between blocks. */
    juce::int64 skippedQuietGraphs = 0;

    /** Tells the routine whether the host renders this block offline (an
        export): such a block waits for a load of the map instead of passing
        over it. Audio thread, before processBlock. */
    void setRenderingOffline (bool offline) noexcept { renderingOffline.store (offline, std::memory_order_relaxed); }

    /** Blocks in which the routine waited for a load of the map to end. Any thread. */
    std::atomic<juce::uint32> loadWaits{0};

    /** The routine's echoes that found the echo queue full and were not sent. Any thread. */
    int getNumDroppedEchoes() const noexcept { return replayEcho.getNumDropped(); }

    //==============================================================================
    // When the routine's deliveries happen. Every call of the routine moves the
    // session's sample clock on by its block, whatever the call could do, so
    // the audio path that renders the block can place what was delivered.

    /** Where, on the session's sample clock, the block that the routine runs
        now (or ran last) begins. Audio thread. */
    juce::int64 getRoutineBlockStart() const noexcept { return routineBlockStart; }

    /** The time on the session's clock of an event at `samplePosition` of the
        block the routine is running (kept inside the block), when the caller
        runs inside that routine call: a pipeline delivering on the audio
        thread. Anything else (an editor action, a peer's message between
        blocks) has no time of its own: nothing. Any thread; never blocks. */
    std::optional<juce::int64> routineTimeOf (int samplePosition) const noexcept;

    /** routineTimeOf for an action that carries no position of its own: the
        position of the note event whose sends are running (ScopedTrigger),
        else the start of the block. */
    std::optional<juce::int64> routineTimeOfTrigger() const noexcept;

    /** While alive, the actions sent on the routine's thread were set off by an
        event at that position of the block. Nests. */
    class ScopedTrigger
    {
    public:
        ScopedTrigger (SystemicProcessor& session, int samplePosition) noexcept;
        ~ScopedTrigger();

    private:
        SystemicProcessor* const owner;
        const int previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedTrigger)
    };

    // Saved and carried state.

    /** Takes a SYSTEMIC_PROCESSOR tree with a peerUuid (anything else is
        ignored) and queues its installation on the message thread: it moves to
        the saved room, waits for the room's session when it must, and then
        either makes the saved map the room's or merges only the own element.
        Any thread. */
    void setState (const juce::ValueTree& state);
    void onSessionEstablished();
    juce::ValueTree makeCarriedState (const juce::ValueTree& plugin) const;

    /** The room's daemons: this process first when it is one, then the
        connected bridges in the order they came. Any thread. */
    std::vector<juce::Uuid> getDaemons() const;

    /** Stores a pipeline under its id unless the id is taken; then the given one
        is destroyed and the first stays. Message thread, inside the map loading. */
    void addPipeline (int pipelineId, Pipeline&& pipeline);

    /** The pipeline stored under the id, or null. */
    Pipeline* findPipeline (int pipelineId);

    /** Record the node that runs a STEP or an UP / DOWN sub-pipeline. */
    void setStepOwner (int pipelineId, Actionable* owner) { stepOwners[pipelineId] = owner; }
    void setShakeOwner (int pipelineId, Actionable* owner) { shakeOwners[pipelineId] = owner; }

    /** The widget models of the current load, one per widget element of a
        plug-in element whose peer is known; keyed by (pluginId, widgetId). */
    const std::map<std::pair<int, int>, std::unique_ptr<Widget>>& getWidgets() const noexcept { return widgets; }

    /** Open edit scopes; above 0 while an edit is open. */
    int getSessionEditDepth() const noexcept { return sessionEditDepth; }

    /** The session's level cells. */
    InstrumentLevels& getInstrumentLevels() noexcept { return instrumentLevels; }

    /** Sends at once through the session's direct MIDI output; false, and
        nothing sent, when none is open. Tests put a recorder in its place. */
    virtual bool sendDirectMidi (const juce::MidiMessage& message);

    /** Stores the rate and block size (for processors added later) and
        prepares the graph's root under the graph's lock. */
    void prepareToPlay (double newSampleRate, int newBlockSize);

    /** The peer that owns the plug-in element with that id, as the last load
        found it. Message thread. */
    std::optional<juce::Uuid> findPluginPeer (int pluginId) const;

    /** True while the synchroniser handles a message from the room: what its
        changes call for can wait for the end of the message loop's turn. */
    bool isHandlingRoomMessage() const noexcept { return receivingDepth > 0; }

    /** How often the runtime session was asked to rebuild, problems or not. */
    int getSessionLoadCount() const noexcept { return sessionLoadCount; }

    //==============================================================================
    juce::ValueTree& getSessionMap() noexcept { return sessionMap; }
    vq_networking::ValueTreeSynchroniser& getSessionSync() noexcept { return sessionSync; }
    bool isSessionEstablished() const noexcept { return sessionEstablished; }
    int getOurPluginId() const noexcept { return ourPluginId; }
    int getConnectionMode() const noexcept { return connectionMode; }
    const ProcessingGraph& getProcessingGraph() const noexcept { return processingGraph; }
    const std::map<int, juce::Uuid>& getPluginPeers() const noexcept { return pluginPeers; }
    const std::map<int, int>& getNoteToPipeline() const noexcept { return noteToPipeline; }
    const std::map<int, int>& getControllerToPipeline() const noexcept { return controllerToPipeline; }

    /** The widgetId of the pad whose touch or edge gesture has this gesture
        note, for this instance's own pads; rebuilt with every load of the
        session. Message thread. */
    std::map<int, int> widgetOfNote;
    Widget* findWidget (int pluginId, int widgetId) const;
    GroupNode* findGroupNode (int groupId) const;

    /** The playfield's sun clock: a shift of the sky's time of day in hours,
        and the minute (since 1970, UTC) it is held at; 0 removes either from
        the map. Nothing happens before the session has a TOUCHFIELD. Message
        thread. */
    void setSunClock (float shiftHours, juce::int64 lockedMinute);

    /** The playfield's light fall-off; 0 is stored too. Same conditions. */
    void setLightFalloff (float falloff);

    /** The clock of the last load that found a CLOCK, or null. Message thread. */
    const ClockTimer* getClockTimer() const noexcept { return clockTimer.get(); }

    /** The host's sample rate and block size, given before it plays. */
    void setPlaybackFormat (double newSampleRate, int newBlockSize);
    const std::map<int, Pipeline>& getPipelines() const noexcept { return pipelines; }
    const std::set<juce::Uuid, vq_networking::UuidLess>& getDepartedPeers() const noexcept { return departedPeers; }

    void addSessionEditListener (SessionEditListener* listener) { sessionEditListeners.add (listener); }
    void removeSessionEditListener (SessionEditListener* listener) { sessionEditListeners.remove (listener); }

    /** Registers an endpoint (a sampler engine) under its sound source's id, or
        removes it; waits for `endpointsLock`. Message thread. */
    void registerEndpoint (const juce::String& soundSourceId, Actionable* endpoint);
    void removeEndpoint (const juce::String& soundSourceId);

    /** The plug-in's levels ticker sent levels at its last tick. Only the ticker
        reads and writes it (message thread). */
    bool levelsActive = false;

    /** How long the touch field must stay unchanged before this instance moves
        its element off a contested pluginId. Instances that move while the
        room's maps still differ pick their new ids from different maps and
        clash again. */
    void setPluginIdMoveQuietMs (int ms) noexcept { pluginIdMoveQuietMs = ms; }

    /** Work handed on any thread to this instance's sound endpoints that may
        make them sound (a queued note, a choke, a new pan or kit), counted
        after it was handed over. The audio thread skips asking silent
        engines again while the count stands still. */
    std::atomic<juce::uint32> soundWakeups{0};

protected:
    AloneTimer& getAloneTimer() noexcept { return aloneTimer; }
    DepartedPluginsTimer& getDepartedPluginsTimer() noexcept { return departedPluginsTimer; }

    juce::ValueTree sessionMap;
    vq_networking::ValueTreeSynchroniser sessionSync;
    std::map<std::pair<int, int>, std::unique_ptr<Widget>> widgets;
    int ourPluginId = -1;
    std::map<int, juce::Uuid> pluginPeers;
    std::unordered_map<juce::String, Actionable*> endpoints;
    // Recursive: an engine reached under it may itself send to a sound source
    // on the same thread, which must not count as the lock being taken.
    std::recursive_mutex endpointsLock;
    int sessionEditDepth = 0;
    bool sessionReloadPending = false;

    // Above 0 while the synchroniser handles a message from the room: the
    // session is rebuilt once after them, not for each change they make.
    int receivingDepth = 0;
    DeferredReload deferredReload{*this};
    vq_networking::LockedListenerList<SessionEditListener> sessionEditListeners;

    // The claim of the own PLUGIN element. Message thread.
    bool roomIsFull = false;
    std::map<juce::Uuid, int, vq_networking::UuidLess> claimAttempts;
    std::set<juce::Uuid, vq_networking::UuidLess> yieldedPeers;
    bool duplicateCheckQueued = false;
    bool staleCopyCheckQueued = false;
    // Keeps the element last recognised as ours alive, content and all, after
    // it leaves the map, so that it can be restored.
    juce::ValueTree lastOwnPlugin;
    bool restoreQueued = false;

    std::optional<juce::ValueTree> pendingState;
    bool carryOwnPluginOnRoomChange = true;
    int connectionMode = p2p;
    juce::CriticalSection daemonsLock;
    std::vector<juce::Uuid> daemons;

    std::unique_ptr<OSCMessageListenerT<vq_networking::MidiMessage>> midiListener;
    moodycamel::ConcurrentQueue<IncomingMidiMessage> incomingMidi;
    moodycamel::ConcurrentQueue<PeerToRelease> peersToRelease;

    // The routine's "/replay" echoes leave from this queue's own thread.
    ReplayEcho replayEcho{*this};

    std::map<int, Pipeline> pipelines;
    std::map<int, Actionable*> stepOwners;
    std::map<int, Actionable*> shakeOwners;
    std::map<int, ProcessingGraph::Node*> pipelineInputs;
    std::map<int, int> noteToPipeline;
    std::map<int, int> controllerToPipeline;
    juce::OwnedArray<GroupNode> padMergeNodes;
    std::unique_ptr<OSCMessageListenerT<PipelineActionMessage>> pipelineActionListener;
    std::map<int, std::unique_ptr<GroupNode>> groupNodes;
    juce::OwnedArray<GroupNode> furtherGroupNodes;
    std::unique_ptr<OSCMessageListenerT<GroupActionMessage>> groupActionListener;
    std::unique_ptr<OSCMessageListenerT<WidgetActionMessage>> widgetActionListener;
    std::unique_ptr<OSCMessageListenerT<SoundSourceActionMessage>> soundSourceActionListener;
    std::unique_ptr<OSCMessageListenerT<InstrumentLevelsMessage>> instrumentLevelsListener;

    InstrumentLevels instrumentLevels;

    // Owned here so that a reload or the session's end closes it; nothing opens
    // one in the plug-in.
    std::unique_ptr<juce::MidiOutput> directMidiOutput;

    /** The "/midi" handler: queues the message for the audio thread. Network threads. */
    void handlePeerMidi (const vq_networking::MidiMessage& message, const juce::Uuid& sender);

    /** Queue a release for the audio thread, unless the queue is full or the
        routine has never run. */
    void enqueuePeerToRelease (const juce::Uuid& peer, bool hasLeft);

    bool takeIncomingMidi (IncomingMidiMessage& item);
    bool takePeerToRelease (PeerToRelease& item);

    void connectMidiHandler();

    // The handlers of the session's peer messages. Network threads.
    void connectPeerMessageHandlers();
    void handleInstrumentLevels (const InstrumentLevelsMessage& message, const juce::Uuid& sender);
    void deliverSoundSourceAction (const SoundSourceActionMessage& message, const juce::Uuid& sender);
    void deliverWidgetAction (const WidgetActionMessage& message, const juce::Uuid& sender);
    void deliverGroupAction (const GroupActionMessage& message, const juce::Uuid& sender);
    void deliverPipelineAction (const PipelineActionMessage& message, const juce::Uuid& sender);

    vq_networking::HeldNotes heldNotes;
    std::map<juce::Uuid, JitterState, vq_networking::UuidLess> jitterStates;
    std::vector<std::pair<juce::MidiMessage, juce::int64>> pendingMidi;
    // Host MIDI carried past blocks that found the graph being loaded: the
    // delay it is given (the samples of those blocks), and the offset in
    // pendingMidi of the latest carried event, -1 when none waits. The
    // routine's alone.
    juce::int64 hostMidiDelay = 0;
    juce::int64 lastCarriedOffset = -1;
    std::atomic<bool> renderingOffline{false};
    juce::int64 sampleCounter = 0;
    std::atomic<bool> midiRoutineHasRun{false};

    // The routine's block on the session's clock. The thread id is set only
    // while the graph runs; the other fields are read only by that thread.
    std::atomic<std::thread::id> routineThread{};
    juce::int64 routineClock = 0;
    juce::int64 routineBlockStart = 0;
    int routineBlockLength = 0;
    int triggerPosition = -1;
    std::atomic<int> incomingMidiCount{0};
    std::atomic<int> peersToReleaseCount{0};

    juce::MidiBuffer stampingBuffer;
    double sampleRate = 0.0;
    int blockSize = 0;

    AloneTimer aloneTimer{*this};
    std::set<juce::Uuid, vq_networking::UuidLess> departedPeers;
    DepartedPluginsTimer departedPluginsTimer{*this};
    ClashCheckTimer clashCheckTimer{*this};
    juce::uint32 lastTouchFieldChangeMs = 0;
    int pluginIdMoveQuietMs = 1000;
    bool sessionEstablished = false;
    bool roomChangeInProgress = false;
    juce::CriticalSection graphLock;
    // Held exclusively while the loading replaces pipelines, group nodes and
    // widgets; network deliveries hold it shared. The audio thread never does.
    std::shared_mutex deliveryLock;
    ProcessingGraph processingGraph;
    PassingStep rootProcessor;

    // Actions handled by any node (or endpoint) of this session, on any
    // thread; counted after the handler ran.
    std::atomic<juce::uint32> graphDeliveries{0};
    // The routine's, under the graph lock: the count read before its last
    // walk, and whether a node was left with something of its own after it
    // (or the graph was rebuilt since).
    juce::uint32 deliveriesBeforeLastWalk = 0;
    bool graphMayHoldWork = true;
    int sessionLoadCount = 0;
    std::unique_ptr<ClockTimer> clockTimer;

private:
    friend class Actionable;

    /** The routine's walk of the graph: every node in order, what each puts
        out handed on along its connections, the root's output into `midi`,
        and every node's buffers left empty. */
    void runGraph (juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead);

    /** Appends the block's stamped host MIDI to pendingMidi, hostMidiDelay
        samples later than it came. */
    void carryHostMidi (const juce::MidiBuffer& midi);

    /** No node of the graph holds anything that an empty block would put out. */
    bool isGraphQuiet() const noexcept;

    /** Replaces the session clock from the map's first CLOCK, or ends it. */
    void replaceClock();
    void reload();
    void endSessionEdit();
    void installState (const juce::ValueTree& state);
    /** Nothing of the room is known: at most empty PLUGINs of this instance. */
    bool isTrivialMap() const;
    juce::ValueTree getTouchField() const;
    void removeStaleCopiesOfOwnPlugin();
    void resolveOwnPluginConflicts();
    void sendSessionRequest();
    bool countsAsSessionHolder (const vq_networking::PeerDefinition& definition) const;

    JUCE_DECLARE_NON_COPYABLE (SystemicProcessor)
};
} // namespace vq_touchfield
