#pragma once

#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/model/files/EmbeddedSamples.h"
#include "plugin/model/library/DicePool.h"
#include "plugin/model/library/RollSource.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/model/library/SampleTypes.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/model/presets/PresetUiController.h"
#include "plugin/processor/audio/FixedBlockAudioProcessor.h"
#include "plugin/processor/peer/DetachedEditorWindow.h"
#include "plugin/processor/timing/TimedCallback.h"
#include "plugin/processor/transport/AuditionQuantizer.h"
#include "plugin/processor/transport/Metronome.h"
#include "plugin/processor/update/VersionChecker.h"
#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/messages/PeerContext.h"
#include "vq_networking/peer/SessionRooms.h"
#include "vq_networking/timing/SharedTimer.h"
#include "vq_touchfield/messages/ExternalDevicesMessage.h"
#include "vq_touchfield/messages/WindowMessage.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

/** One KLOM instance as the host creates it: the framework's processor, the
    preset controller of the preset views, the session processor and network
    peer of its room, its own transport, and the owner of its engines, sample
    library services, settings use, worker threads and timers.

    Construction and teardown run on the message thread. The peer's typed
    listeners and the instance's timers start only at the end of construction,
    and teardown stops them before any member goes; each worker thread is
    stopped with its time-out and waited for, never killed. */
class PluginProcessor : public juce::AudioProcessor,
                        public PresetUiController,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public vq_networking::SharedTimer,
                        public vq_touchfield::SystemicProcessor,
                        public Metronome,
                        public FixedBlockAudioProcessor<float>,
                        public juce::AsyncUpdater
{
public:
    explicit PluginProcessor (const BusesProperties& buses);
    ~PluginProcessor() override;

    /** No inputs; outputs "1-2" (enabled), "3-4", "5-6", "7-8" and "9-10", all stereo. */
    static BusesProperties makeBuses();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    /** A new editor on this instance; the host owns it. Defined by the editor
        library (plugin/editor/shell/CreateEditor.cpp), which the processor
        never includes. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    /** The state text; built on the message thread (a caller on another thread
        waits for it there, up to a time-out, else gets the last one built). */
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Host thread: keeps the track's name and colour for the message thread,
        which tells the room when the peer context changes. */
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    vq_networking::PeerDefinition getPeerDefinition() const override;
    vq_networking::PeerContext getPeerContext() const override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** The own 1000 ms timer: the new-version prompt while an editor is open. */
    void timerCallback() override;
    /** Shows the editor's banner for a newer release, at most once a day
        across the process and once per instance. Message thread. */
    void newVersionPrompter();
    juce::ValueTree currentPresetState() override;
    void applyPreset (const juce::ValueTree& preset) override;
    juce::ValueTree embedPresetSamples (juce::ValueTree& preset) override;
    void importPresetSamples (juce::ValueTree& preset) override;
    /** A refused preset file: told through the notice hook. */
    void presetNotice (const juce::String& text) override;
    void handleAsyncUpdate() override;
    /** The session's files, then "klom/plugin.txt" and "klom/settings.xml". */
    void addDiagnostics (vq_networking::DiagnosticReport& report) override;

    //==============================================================================
    // The room's requests and the instance's periodic reports.

    /** Records one "/midi" of the room in `midiTap`. Network threads; no lock,
        no allocation. */
    void handleTap (const vq_networking::MidiMessage& message);

    /** Keeps the sender's reported surfaces; a sender the peer cannot place is
        dropped. Network threads. */
    void handleExternalDevices (const vq_touchfield::ExternalDevicesMessage& message, const juce::Uuid& sender);

    /** Queues the window's raising (0) or hiding (1) for the message thread; a
        sender the peer cannot place is dropped. Network threads. */
    void handleWindowRequest (const vq_touchfield::WindowMessage& message, const juce::Uuid& sender);

    /** Raises the host's editor window, else the detached one, else opens a
        detached window; nothing without a display. Message thread. */
    void showEditorWindow();

    /** Closes the detached window, else minimises the host's editor window. Message thread. */
    void hideEditorWindow();

    /** One tick of `levelsTicker`: levels to the local cells and, while anything
        sounds and once after, to the room. Message thread. */
    void sendInstrumentLevels();

    /** Rewrites the device frames of connected surfaces in the map; without
        force only those whose proportions changed. Only the instance that
        bootstrapped the room writes. Message thread. */
    void refreshDeviceFrames (bool force);

    /** One device the room can see: a phone or tablet running the app, or a
        surface a bridge reports. */
    struct DeviceInfo
    {
        juce::Uuid uuid;
        juce::String name;
        bool connected = false;
        bool overUsb = false; // reached over a path with a USB kind flag
        juce::String via;     // the host that relays it; empty when direct
        float aspect = 0.0f;  // width / height; 0 when not reported
    };

    /** What the peer node knows of one peer, as the device list reads it. */
    struct DevicePeerRow
    {
        juce::Uuid uuid;
        juce::String name;
        vq_networking::PeerContext context;
        juce::String activePath;
        std::vector<vq_networking::PeerPath> knownPaths;
    };

    /** The devices in the order of the peer table, a bridge's in its order;
        all of them connected. */
    std::vector<DeviceInfo> connectedDevices() const;

    /** Remembers every connected device in `knownDevices` (its label and
        relay when reported) and lists every known one in their order, with
        its live state: a device once seen stays, as not connected, until it
        is forgotten. */
    std::vector<DeviceInfo> rememberKnownDevice();

    /** Forgets one remembered device; nothing when it is not known. */
    void forgetKnownDevice (const juce::Uuid& uuid);

    /** The widget id of the pad that the newest note-on on this instance's
        channel played, once per note-on: each caller keeps its own count. */
    std::optional<int> lastPlayedPad (int& countLastSeen);

    /** The file a stored sample path names; a missing embedded sample is
        written back from the saved state's store first. */
    juce::File sampleFileOf (const juce::String& storedPath);

    /** The instrument's own `quantizeGrid`; -1 when it has none or there is
        no such instrument. */
    int instrumentQuantizeGrid (const juce::String& instrumentId) const;

    /** The device list made from peer rows and the external-devices table. */
    std::vector<DeviceInfo> devicesFromPeers (const std::vector<DevicePeerRow>& peers) const;

    /** The frame fitting of refreshDeviceFrames for a given device list. */
    void fitDeviceFrames (bool force, const std::vector<DeviceInfo>& devices);

    /** Creates or updates the device's `VIEWPORT`, without undo. */
    void updateDeviceViewport (const DeviceInfo& device, const juce::String& name, bool isAuto,
                               klom::instrument_file::Vec2 position, klom::instrument_file::Vec2 size);

    /** The box of every pad of the room; the whole map when there is none. */
    juce::Rectangle<float> mapPadsBounds() const;

    /** Auditions a sound straight on its engine: note-on (velocity 127) or
        note-off on channel 1, the note taken to 7 bits. Message thread. */
    void sendNoteToSoundSource (const juce::String& soundSourceId, int note, bool on);

    //==============================================================================
    // Auditions of sample files and library instruments, and the offline render.

    /** Loads a one-sound kit for the file (note 0 at its own pitch, -6 dB, 1 ms
        in, 15 ms out, one voice); a missing path or a folder clears the audition.
        Message thread; nothing before the processor has prepared. */
    void makeAuditionSound (const juce::String& path);
    /** Loads the first sound source of an instrument file for auditioning, with
        its macros and quantize grid; a file without a playable kit clears it. */
    void loadAuditionSampler (const juce::File& instrumentFile);
    /** Queues an audition note-on; a grid below 0 uses the loaded instrument's. */
    void startAudition (int note, int grid);
    /** Queues the note-off of a file audition; instrument auditions end by themselves. */
    void stopAudition();
    /** Ends every audition at once: the file and instrument auditions count as
        unloaded: the render skips the audition engine and drops its queue, so
        its voices fall silent at once. A later load of a file or an
        instrument replaces the voices and plays again. Message thread. */
    void silenceAudition();
    /** Renders one block of the whole processor on the calling thread, every
        engine into the first output pair. Only while the audio path is off;
        otherwise the buffer is cleared and nothing is rendered. */
    void renderOffline (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** The audition grid with the surface's quantize speed applied. */
    int auditionGridWithSpeed (int grid) const;

    //==============================================================================
    /** The audition part of one fixed block: the due audition notes are played
        by the audition engine into the block's first two channels. */
    void renderAudition (juce::AudioBuffer<float>& block, int numSamples, juce::int64 blockTime);

    /** One fixed block of the audio path: note-length tracking, every kit
        engine into its bus with level meter and pan, then the audition. */
    void processFixedBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;

    //==============================================================================
    // This instance's place in the session map. Message thread.

    /** The first `PLUGIN` of the map's `TOUCHFIELD` that is this instance's, or invalid. */
    juce::ValueTree ownPluginNode() const;

    /** True when the tree's `peerUuid` reads as this instance's UUID (any type). */
    bool isOwnPluginNode (const juce::ValueTree& tree) const;

    /** True when the nearest `PLUGIN` above the tree (not the tree itself) is this instance's. */
    bool isUnderOwnPlugin (const juce::ValueTree& tree) const;

    /** Calls the function on every `SOUND_SOURCE` with an `id` below each own
        `PLUGIN`, depth first; children are read after the call, so it may change them. */
    void forEachSoundSourceNode (const std::function<void (const juce::ValueTree&)>& function) const;

    bool hasDistinctInstrumentZOrders() const;
    std::vector<klom::InstrumentStackEntry> instrumentsInStackOrder (const juce::ValueTree& plugin) const;

    //==============================================================================
    // Presets and saved state. Message thread unless said otherwise.

    /** The `SURFACE` of the instance: its quantize settings and current tempo. */
    juce::ValueTree makePresetSurface() const;

    /** Replaces the instruments of the own `PLUGIN` element by those of a
        `SURFACE`, with fresh numbers, and takes over its quantize settings and
        tempo. Off the message thread it is queued for it. */
    void applyPresetSurface (const juce::ValueTree& surface, bool beginTransaction);

    /** The instrument files of the user's and the factory folder, user first;
        a user instrument hides a factory one of the same name. Cached for up
        to 5 s while neither folder changes. Any thread. */
    std::vector<klom::instrument_file::Entry> instrumentLibrary();

    /** The same listing, shared instead of copied: a listing once handed out
        never changes (a new one replaces it), so callers that only read it,
        often, keep no copy. Any thread. */
    std::shared_ptr<const std::vector<klom::instrument_file::Entry>> instrumentLibrarySnapshot();

    /** Adds the file's instrument to the own `PLUGIN` element with fresh
        numbers, rescaled (scaleY <= 0: as scaleX) and placed at the position,
        or in the nearest free spot; returns its new sound-source id, empty
        when nothing was added. Opens no undo transaction. Message thread. */
    juce::String addInstrumentFromFile (const juce::File& file, klom::instrument_file::Vec2 position, float scaleX,
                                        float scaleY, bool findFreeSpot);

    /** "inst_" + the smallest number from 1 that no sound source of the map uses. */
    juce::String freeSoundSourceId() const;

    /** The `SOUND_SOURCE` of the instrument of the `PLUGIN` element with that
        id (exact text), or invalid. */
    juce::ValueTree findInstrumentGroup (const juce::ValueTree& plugin, const juce::String& id) const;

    //==============================================================================
    // Gesture notes (0..127) and controllers (1..119) of one instance. Message thread.

    /** (gesture notes in use, controllers in use) under the `PLUGIN` node:
        distinct numbers of its pads' touch and edge gestures, in range. */
    std::pair<int, int> freeNotesAndControllers (const juce::ValueTree& plugin) const;

    /** (gesture notes needed, controllers needed) by an instrument `GROUP`,
        which may be detached: every `note`, `ccx` and `ccy` of its pads'
        touch and edge gestures, counted by occurrence. */
    std::pair<int, int> instrumentNeeds (const juce::ValueTree& group) const;

    /** False, after telling the user, when the file is a readable audio file
        longer than 300 seconds; true otherwise (unreadable files fail later,
        where they are loaded). */
    bool sampleLengthAllowed (const juce::File& file);

    /** True when the instrument's needs fit the numbers left under the
        `PLUGIN` node; the numbers of an instrument being replaced count as
        free. */
    bool instrumentFits (const juce::ValueTree& plugin, const juce::ValueTree& group,
                         const juce::ValueTree& replacedGroup = {}) const;

    /** "Can't add <name>: it needs N gesture notes (F left) and N controllers
        (F left) in this plugin", with only the clauses that fall short. */
    juce::String describeMissingCapacity (const juce::String& name, const juce::ValueTree& plugin,
                                          const juce::ValueTree& group) const;

    //==============================================================================
    // Quantize settings of the own `PLUGIN` element and the gestures' quantizers.
    // Message thread.

    /** `quantizeGrid` of the own element; 16 without one. */
    int surfaceQuantizeGrid() const;
    /** The sign of the own element's `quantizeSpeed`: -1, 0 or +1; 0 without one. */
    int surfaceQuantizeSpeed() const;
    /** `quantizeForceOff` of the own element; false without one. */
    bool quantizeForcedOff() const;

    /** Every gesture quantizer of the own element's instruments and loose pads
        follows the surface settings, in one session edit, through the undo manager. */
    void applyQuantizeToTree();

    /** The same for the pads of one instrument of the own element. */
    void syncInstrumentQuantizer (const juce::String& instrumentId);

    //==============================================================================
    // Instrument chokes: the choke sends in an instrument's `PIPELINE`.
    // Message thread.

    /** Converts the `cuts` lists of the instruments of every `PLUGIN` in the
        tree into choke wiring, without undo, and removes the lists. */
    void restoreInstrumentChokes (const juce::ValueTree& systemicProcessorState);

    /** Makes instrument a of the root (a tree whose `GROUP` children are the
        instruments) choke b (on) or stop choking it (off), and tidies a's
        wiring; through the undo manager, which may be nullptr. */
    void rewireInstrumentChokes (const juce::ValueTree& root, const juce::String& a, const juce::String& b, bool on,
                                 juce::UndoManager* undo);

    /** The instruments the sound source chokes, in order, each once. */
    juce::StringArray instrumentChokeTargets (const juce::ValueTree& soundSource) const;

    /** The choke sends of the sound source's holder, in child order. */
    std::vector<juce::ValueTree> instrumentChokeSends (const juce::ValueTree& soundSource) const;

    /** The instrument id a choke send targets, or empty text. */
    juce::String chokeSendTarget (const juce::ValueTree& send) const;

    /** Removes the send, and its `ACTION` when that is left empty. */
    void removeChokeSend (juce::ValueTree send, juce::UndoManager* undo);

    /** True when instrument a of the root chokes b. */
    bool instrumentChokesOf (const juce::ValueTree& root, const juce::String& a, const juce::String& b) const;

    /** Embeds the samples of this instance's own `PLUGIN` element in the state
        about to be saved, adding `EMBEDDED_SAMPLES` when there are any. */
    void embedOwnSamples (juce::ValueTree& state);

    /** The state as it is written for the host, built from the live session. */
    juce::ValueTree buildStateTree();

    /** The start line of the diagnostics log. */
    juce::String startLine() const;

    //==============================================================================
    // Sampler loading: one engine per sound-source id of the own element, kept
    // in step with the kit model. Message thread.

    /** Loads every own sound source, drops the engines whose id is gone,
        applies the solo state and queues the model repair when one is due. */
    void loadSamplers();

    /** Finds or creates the engine of an own sound source and hands it the kit,
        the macros and the instrument-level settings. Other nodes are ignored. */
    void loadSoundSource (const juce::ValueTree& soundSource);

    /** The kit and macros of a sound source to its engine: unchanged, updated in
        place or reloaded; then the pad tags and the pads' `silent` marks. */
    void applySoundSourceKit (const juce::ValueTree& soundSource, KlomSamplerEngine& engine);

    /** Every engine's solo silencing and audibility from `soloSoundSourceId`. */
    void applySoloState();

    /** The queued repair of the model found while loading, without undo. */
    void repairKitModel();

    //==============================================================================
    // Edits of the kit model. Message thread.

    /** Runs the edit as one named undo transaction inside one session edit scope. */
    void runEditTransaction (const juce::String& name, const std::function<void()>& edit);

    /** Runs an edit of what the pads of an instrument (named by its sound
        source's id) play as one named undo transaction, then repairs the kit
        in the same transaction: a sound two notes share is split, sounds no
        pad plays any more are deleted, chokes a pad had reach the sounds it
        gained, and the instrument's quantizers follow. An empty function runs
        the repairs only. */
    void editPadGestures (const juce::String& instrumentId, const juce::String& transactionName,
                          const std::function<void()>& edit);

    /** Removes the tree from its parent, then its first `SOUND_SOURCE` (depth
        first) with it, and retires that sound source's engine when nothing of
        this instance uses its id any more. Through the undo manager. */
    void removeSoundSource (juce::ValueTree tree);

    /** Drops the engine of the sound source's id unless a sound source of this
        instance still carries it. */
    void retireUnusedEngine (const juce::ValueTree& soundSource);

    /** The ".preset" file of a factory preset name in the factory presets folder. */
    juce::File factoryPresetFile (const juce::String& name) const;

    /** Loads a factory preset by name when its file exists; otherwise nothing.
        A name that could leave the factory presets folder is refused. */
    void loadFactoryPreset (const juce::String& name);

    /** Removes the instrument of the own element with that id: the choke sends
        other instruments aim at it, every send to its sound source, and its
        engine. False when there is no such instrument. */
    bool removeInstrument (const juce::String& id);

    /** Removes every child of the tree; instruments go with removeSoundSource. */
    void clearChildren (juce::ValueTree tree);

    /** The instrument ids of the own element in stacking order, bottom first. */
    juce::StringArray instrumentOrder() const;

    /** Moves the instrument to the target index (clamped) of the stacking
        order and renumbers `zOrder`; true when anything changed. */
    bool applyInstrumentOrder (const juce::String& id, int target);

    /** Moves an instrument: 0 to the top, 1 one up, 2 one down, 3 to the bottom. */
    void restackInstrument (const juce::String& id, int move);

    /** Puts a just-added instrument at `pendingInstrumentStackIndex` (then
        cleared) or on top. */
    void stackNewInstrument (const juce::String& id);

    /** Re-rolls the sounds of one instrument of the own element by the roll
        source: fresh samples from the dice pool in folder mode, else another of
        its saved kits. Joins the transaction that is open. */
    void rollInstrumentSounds (const juce::String& id);

    /** Fills an empty map with a random library kick, snare, hat and perc, or
        re-rolls every instrument of a full one (its sounds, or the instrument
        itself by the roll source). Opens the transaction "Generate" when asked;
        starts a fresh one at the end in any case. */
    void generateInstruments (bool beginTransaction);

    /** Replaces the instrument by the next (+1), previous (-1) or a random (0)
        library instrument of its type in its place, keeping its stacking
        position, bus and chokes; the new id, or empty when nothing changed. */
    juce::String browseInstrument (const juce::String& id, int direction);

    /** Re-rolls one instrument (the whole instrument by the roll source when
        it can); returns the id now standing in its place. */
    juce::String rollSounds (const juce::String& id);

    /** Removes everything from the own element in one undo step "Clear playground". */
    void clearMap();

    struct ChokeLinks
    {
        juce::StringArray targets; // the instruments it chokes
        juce::StringArray chokers; // the instruments that choke it
    };

    juce::StringArray instrumentsChoking (const juce::ValueTree& plugin, const juce::String& id) const;
    ChokeLinks instrumentChokeLinks (const juce::ValueTree& plugin, const juce::String& id) const;
    void restoreChokeLinks (const juce::ValueTree& plugin, const juce::String& newId, const ChokeLinks& links,
                            juce::UndoManager* undo);

    /** Records the placement markers of the own element's instrument with that id. */
    void markInstrumentPlaced (const juce::ValueTree& plugin, const juce::String& id,
                               std::optional<juce::Rectangle<float>> slot);

    /** Every `SOUND_SOURCE` id of the whole map. */
    std::set<juce::String> soundSourceIds() const;

    /** Records the instrument's fingerprint as the one of its saved file. */
    void markInstrumentSaved (const juce::String& id);

    //==============================================================================
    // Instruments saved to the library as ".instrument.xml" files. Message thread.

    /** The first own `SOUND_SOURCE` with that id, depth first, or invalid. */
    juce::ValueTree ownSoundSource (const juce::String& id) const;

    /** Writes the own instrument with that id to the file: its layout, its
        group without session wiring, its current kit preset refreshed and its
        samples taken into the library. True when the file was written. */
    bool exportInstrumentTree (const juce::String& id, const juce::File& file);

    /** The user-library file the instrument is saved to. A factory instrument
        without a user copy is renamed "<name> mod" (or "<name> mod N") first,
        and the user is told. Empty when no own sound source has the id. */
    juce::File userLibraryFileFor (const juce::String& id);

    /** Writes the instrument again after its kits changed, when it was saved
        or loaded before and its file (or factory origin) is still there. */
    void persistKitsToLibrary (const juce::String& id);

    /** A `KIT_PRESET` of that name holding one `KIT_SAMPLE` per sound of the
        sound source's kit that has a sample. */
    juce::ValueTree writeInstrumentKits (const juce::ValueTree& soundSource, const juce::String& name);

    /** True when the instrument has changed since it was last saved or loaded. */
    bool hasInstrumentDrifted (const juce::String& id) const;

    /** The instrument's `outputBus`, or 0 when it has none or is not there. */
    juce::var instrumentOutputBus (const juce::String& id) const;

    /** True when "Factory Instruments" lists an instrument of exactly that name. */
    bool isFactoryInstrumentName (const juce::String& name);

    /** Sets `outputBus` of the instrument's sound sources where it differs. */
    void setInstrumentOutputBus (const juce::String& id, const juce::var& bus);

    //==============================================================================
    // Pads. Message thread.

    /** What a new pad does with a sound that another pad of its instrument
        plays too: as a rule it takes a copy of its own; a move of a slot onto
        a new pad keeps the sound itself, as the slot it leaves stops playing it. */
    enum class SharedSounds
    {
        separate,
        keep
    };

    /** Adds a pad to the instrument in the undo transaction "Add pad"; the
        widget id, or -1. */
    int addPad (const juce::String& instrumentId, std::optional<klom::instrument_file::Vec2> centre = std::nullopt,
                std::optional<int> soundNote = std::nullopt, SharedSounds shared = SharedSounds::separate);

    /** The same inside the current transaction. The centre defaults to
        freePadPosition, the sound note to the pad's gesture note. */
    int addPadInCurrentTransaction (const juce::String& instrumentId,
                                    std::optional<klom::instrument_file::Vec2> centre = std::nullopt,
                                    std::optional<int> soundNote = std::nullopt,
                                    SharedSounds shared = SharedSounds::separate);

    /** A copy of the pad beside it, with numbers and sounds of its own, in
        the undo transaction "Duplicate pad" (or in the caller's open one when
        inCallerTransaction is set); its widget id, or -1. */
    int duplicatePad (int widgetId, bool inCallerTransaction = false);

    /** Removes the pad, and its instrument when it was the last pad; no
        transaction of its own. False when there is no such pad. */
    bool deletePads (int widgetId);

    /** Moves the pad to that index of its instrument's stacking order, in the
        transaction "Move pad". */
    void restackPadAt (int widgetId, int index);

    /** The widget id for a new pad of the group. */
    int nextPadWidgetId (const juce::ValueTree& group) const;

    /** The centre for a new pad of the instrument: beside its rightmost pad. */
    klom::instrument_file::Vec2 freePadPosition (const juce::String& instrumentId) const;

    /** The stacking position for a pad about to join the group; consumes
        `pendingPadStackIndex` and may renumber the group's pads. */
    int topZOrder (juce::ValueTree group);

    //==============================================================================
    // New instruments and sample drops. Message thread.

    /** An empty instrument with one pad centred on the point, in the undo
        transaction "New instrument"; its id, or empty text. */
    juce::String addEmptyInstrument (klom::instrument_file::Vec2 point);

    /** The dropped files that qualify as one new instrument centred on the
        point, in the caller's transaction; true when it was added. */
    bool addSamplesAsInstrument (const juce::StringArray& paths, klom::instrument_file::Vec2 point);

    /** The dropped files as sounds and pads of the instrument, in the
        transaction "Import samples"; true when at least one was added. */
    bool addSamplesToInstrument (const juce::String& instrumentId, const juce::StringArray& paths,
                                 klom::instrument_file::Vec2 point);

    //==============================================================================
    // A new session. Message thread.

    /** Adds this instance's element to a session that lacks it and fills it:
        "WELCOME" when the editor asked for it, a random factory preset once
        the onboarding was completed, and the lesson when one is armed. */
    void onSessionBootstrap() override;

    /** Puts the built-in lesson into the own element, when that is empty or
        holds the untouched "WELCOME", as one undoable edit. */
    void installOnboardingLesson();

    /** Keeps the lesson's instruments and removes the rest of it, as one
        undoable edit. */
    void finishOnboardingLesson();

    /** Removes the sends of the own element whose pipeline or widget is gone,
        and the actions left empty by that. */
    void removeOnboardingLessonScaffolding();

    /** The factory presets of the known names that exist as files, in list order. */
    juce::StringArray availableFactoryPresetNames() const;

    //==============================================================================
    /** The session map tree's listener: marks the preset dirty for edits of the
        own element, keeps the engines in step with the kit model and follows
        the lesson's cue. Called on the thread that edits the map (the message
        thread). */
    class SessionStateListener : public juce::ValueTree::Listener
    {
    public:
        explicit SessionStateListener (PluginProcessor& ownerToUse)
            : owner (ownerToUse)
        {
        }

        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
        void valueTreeParentChanged (juce::ValueTree& tree) override;
        void valueTreeRedirected (juce::ValueTree& tree) override;

        /** Marks the preset dirty when the tree lies in the own element, except
            during a surface rebuild or when it is dirty already. */
        void markDirtyForOwnEdit (const juce::ValueTree& tree);

    private:
        PluginProcessor& owner;
    };

    /** The host's track name and colour on their way from the host's thread to
        the peer context, which only the message thread writes. */
    class TrackPropertiesUpdater : public juce::AsyncUpdater
    {
    public:
        explicit TrackPropertiesUpdater (PluginProcessor& ownerToUse)
            : owner (ownerToUse)
        {
        }
        ~TrackPropertiesUpdater() override { cancelPendingUpdate(); }

        /** Any thread; updates that come while one is pending are merged. */
        void set (std::optional<juce::String> name, std::optional<juce::uint32> colour);

        void handleAsyncUpdate() override;

    private:
        PluginProcessor& owner;
        juce::CriticalSection lock;
        std::optional<juce::String> pendingName;
        std::optional<juce::uint32> pendingColour;
    };

    /** What of the room's MIDI reaches this instance; written lock-free on
        network threads, read by the editor. */
    struct MidiTap
    {
        std::atomic<juce::int32> lastNoteOnWord{-1};
        std::atomic<juce::int32> noteOnCount{0};
        std::array<std::atomic<juce::uint32>, 1024> events{};
        std::atomic<juce::int32> eventWriteIndex{0};
    };

    //==============================================================================
    juce::PluginHostType hostType;
    vq_networking::PeerContext peerContext;

    juce::MidiBuffer engineMidi;
    juce::AudioBuffer<float> engineScratch;
    /** Host blocks given silence without their fixed-block walk; false
        renders every block the long way (to compare the two). */
    std::atomic<bool> silentBlocksSkipped{true};
    std::atomic<juce::int64> skippedSilentBlocks{0};
    /** Of those, the blocks that asked no engine: every engine had been found
        silent and nothing that may wake one was handed over since (see
        `soundWakeups`). Audio thread. */
    juce::int64 unaskedSilentBlocks = 0;
    std::array<int, 5> busFirstChannel{0, -1, -1, -1, -1};
    int preparedChannelCount = 2;
    std::atomic<bool> mainBusOnly{false};
    juce::AudioBuffer<float> offlineBuffer;
    // Host blocks longer than the prepared maximum are handed on in slices.
    juce::MidiBuffer sliceMidi;

    klom::TimedCallback levelsTicker;
    klom::TimedCallback deviceFrameTicker;
    vq_networking::SessionRooms::Watcher sessionRoomsWatcher;

    /** The session's sound-source registry lock also guards `engines`. */
    std::recursive_mutex& enginesLock;
    std::unordered_map<juce::String, std::unique_ptr<KlomSamplerEngine>> engines;

    std::unique_ptr<KlomSamplerEngine> auditionEngine;
    WakingAtomic<bool> auditionLoaded{soundWakeups, false};
    bool auditionFileLoaded = false;
    juce::MidiBuffer auditionMidi;
    std::atomic<int> auditionDefaultGrid{0};
    AuditionNoteGrids auditionNoteGrid;
    AuditionQueue auditionQueue{soundWakeups, 32 * moodycamel::ConcurrentQueueDefaultTraits::BLOCK_SIZE};
    PendingAuditionNotes pendingAuditionNotes;

    // Declared before the parameter state, which keeps a pointer to it.
    juce::UndoManager undoManager{1000, 10};
    juce::AudioProcessorValueTreeState parameters;

    std::unordered_map<juce::String, juce::String> savedInstrumentTexts;
    /** The library lock guards the per-file cache and the listing cache. */
    std::mutex instrumentLibraryLock;
    klom::instrument_file::FileCache instrumentFileCache;
    std::shared_ptr<const std::vector<klom::instrument_file::Entry>> instrumentLibraryCache;
    bool instrumentLibraryCacheValid = false;
    juce::int64 userInstrumentsTimeMs = 0, factoryInstrumentsTimeMs = 0;
    double instrumentLibraryListedMs = 0.0;

    klom::SampleIndex sampleIndex;
    klom::SampleTypes sampleTypes;
    klom::RollSource rollSource;
    klom::DicePool dicePool;
    juce::ChangeBroadcaster rollSourceChanged;
    int pendingInsertIndex = -1;
    /** Where the next added instrument goes in the stacking order; -1 on top. */
    int pendingInstrumentStackIndex = -1;
    /** Where the next added or duplicated pad goes in its instrument; -1 on top. */
    int pendingPadStackIndex = -1;
    /** Per instrument id, the fingerprint it had when it last matched its file. */
    std::unordered_map<juce::String, juce::String> savedInstrumentFingerprints;

    // The open editor's three hooks: its main layer fills them at construction
    // and clears them when it goes, so with no editor they are empty. Each is
    // called only when set, on the message thread: the start-up hook just
    // before the renderer's start-up animation is sent, the notice hook with a
    // message for the user, the short-message hook with a short status.
    std::function<void()> neonStartupCallback;
    std::function<void (const juce::String&)> userMessageHook;
    std::function<void (const juce::String&)> shortMessageCallback;
    std::function<void (const juce::String&)> lessonCueHook;
    std::function<void()> onInstrumentLibraryChanged;

    VersionChecker versionChecker;

    std::atomic<bool> audioEnabled{true};
    std::atomic<bool> audioActive{true};
    juce::dsp::Gain<float> enableRamp;
    double sampleRate = 44100.0;
    int blockSize = 0;

    /** A note measured from its note-on to the next note-on or note-off. */
    struct NoteTrack
    {
        int note = 0;
        int velocity = 0;
        int lengthSamples = 0;
        bool valid = false;
    };

    NoteTrack trackedNote;
    NoteTrack lastPlayedNote;

    klom::embedded_samples::Store embeddedSamples;
    std::atomic<bool> applyingPreset{false};

    juce::ValueTree knownDevices;
    juce::CriticalSection knownDevicesLock;

    bool modelRepairPending = false;
    juce::String soloSoundSourceId;
    TrackPropertiesUpdater trackPropertiesUpdater{*this};

    bool surfaceRebuilding = false;
    bool defaultPresetPending = false;
    std::atomic<bool> sessionJoined{false};
    bool lessonPending = false;
    bool lessonCompleted = false;
    SessionStateListener sessionStateListener{*this};

    vq_networking::Peer::OSCMessageListenerT<vq_touchfield::WindowMessage> windowListener;
    /** The surfaces each peer of the room last reported, by peer. */
    std::map<juce::Uuid, std::vector<vq_touchfield::ExternalDevicesMessage::Device>, vq_networking::UuidLess>
        externalDevices;
    juce::CriticalSection externalDevicesLock;
    vq_networking::Peer::OSCMessageListenerT<vq_touchfield::ExternalDevicesMessage> externalDevicesListener;

    MidiTap midiTap;
    vq_networking::Peer::OSCMessageListenerT<vq_networking::MidiMessage> tapListener;

    /** The editor in a window of its own, opened on a room's request while the
        host shows none. */
    std::unique_ptr<DetachedEditorWindow> detachedWindow;

private:
    /** Applies the audio-path switch for one host block; false when the block
        is to be silent and the path stays stopped. */
    bool updateAudioPath();
    void renderHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** A host block in which nothing sounds and nothing starts: every fixed
        block would come out silent, so only their bookkeeping is done. False,
        with nothing done, when the block needs rendering. */
    bool renderSilentHostBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    /** An idle engine whose meter is at zero and whose pan gains are settled. */
    static bool engineStaysSilent (KlomSamplerEngine& engine);
    /** Every engine and the audition stay silent through a block without MIDI;
        auditionLive tells whether the audition sound is loaded. Audio thread,
        holding enginesLock. */
    bool allEnginesStaySilent (bool& auditionLive);

    // Audio thread: every engine was found silent at the end of the last host
    // block, and soundWakeups stood at this count before they were asked.
    bool enginesKnownSilent = false;
    juce::uint32 wakeupsWhenFoundSilent = 0;
    void trackNotes (const juce::MidiBuffer& midi, int numSamples);
    void renderEngine (KlomSamplerEngine& engine, juce::AudioBuffer<float>& block, int numSamples,
                       juce::int64 blockTime);
    /** The time on the session's sample clock that the input of the current
        fixed block stands for: its place in the host block, one fixed block
        (the latency) earlier. */
    juce::int64 fixedBlockTime() const noexcept;

    // Where the host block (or slice) being rendered begins on the session's
    // sample clock. Audio thread.
    juce::int64 renderStartTime = 0;

    void restoreTail (const juce::ValueTree& state);
    juce::MemoryBlock stateText();

    // A restored state stands as it came until the session has taken it in
    // (installed or refused); a host that saves before then gets it back as is.
    void holdRestoredState (const void* data, int sizeInBytes);
    void releaseRestoredStateWhenApplied();
    void releaseRestoredState();
    bool restoredStateHeld = false;
    juce::MemoryBlock restoredState;

    // What a host thread gets when the message thread cannot answer in time.
    juce::CriticalSection lastStateLock;
    juce::MemoryBlock lastState;
    // Cleared in the destructor (message thread): queued work finds it gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // Meter smoothing for a fixed block at the prepared rate: rising and falling.
    float meterRise = 0.0f;
    float meterFall = 0.0f;

    void onSessionRoomsChanged (bool enabled);
    static bool assetFoldersReady();
    static void reportAssetsError();
    void installTranslations();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

/** Makes the roll source the processor's: writes "rollSource.txt", hands it to
    the dice pool and tells the roll-source listeners. Nothing happens when it
    equals the current one. Folders whose path holds a line break or a tab are
    left out. Message thread. */
void saveRollSource (PluginProcessor& processor, const klom::RollSource& rollSource);
