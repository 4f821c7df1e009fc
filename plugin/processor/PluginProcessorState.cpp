/*
 * Turns parameters, instruments and the session into a saved tree and brings such a tree back into
 * the live processor. Presets carry their instruments in a SURFACE child, while the state built
 * for the host drops that child and carries a session image instead. Work that belongs to the
 * message thread is posted there from other threads, with the alive token checked before the
 * processor is touched. One lock guards the held and last saved bytes, another the list of known
 * devices.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/EmbeddedSampleIDs.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/GuardedXml.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/processor/settings/PluginVersion.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace ES = klom::EmbeddedSampleIDs;
using klom::IDs::KLOM;

// How long, in milliseconds, getStateInformation waits for the message thread before it falls back
// to the last state built.
constexpr int stateWaitMs = 2000;

bool onMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }

// Limits a tempo to the range 20 to 400: a stored 500 becomes 400, and text that reads as 0
// becomes 20.
double clampTempo (double bpm) { return juce::jlimit (20.0, 400.0, bpm); }
} // namespace

//==============================================================================
juce::ValueTree PluginProcessor::makePresetSurface() const
{
    // Without an own plugin node the result is an empty SURFACE, not an invalid tree. Loading that
    // later clears the instruments and sets the tempo to 120.
    juce::ValueTree surface (klom::IDs::SURFACE);
    const auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return surface;

    surface.setProperty (klom::IDs::quantizeGrid, surfaceQuantizeGrid(), nullptr);

    // Zero is left out: applyPresetSurface reads a missing speed as 0 and removes the property
    // from the plugin.
    if (const int speed = surfaceQuantizeSpeed(); speed != 0)
        surface.setProperty (klom::IDs::quantizeSpeed, speed, nullptr);

    // Two decimals are kept: 120.456 is scaled to 12045.6, rounded to 12046 and stored as 120.46.
    surface.setProperty (klom::IDs::bpm, std::round (currentBpm.load() * 100.0) / 100.0, nullptr);

    for (const auto& child : plugin)
        if (child.hasType (TF::GROUP))
            surface.appendChild (klom::instrument_placement::makeInstrumentTree (child), nullptr);

    return surface;
}

juce::ValueTree PluginProcessor::currentPresetState()
{
    // The copy is deep, so the version properties and the surface added below stay out of the live
    // parameter state.
    auto preset = parameters.state.createCopy();
    preset.setProperty (klom::IDs::pluginVersion, klom::currentVersionString(), nullptr);
    preset.setProperty (klom::IDs::presetVersion, 1, nullptr);
    preset.appendChild (makePresetSurface(), nullptr);
    return preset;
}

void PluginProcessor::applyPreset (const juce::ValueTree& preset)
{
    // A failed read gives no tree: the state stays as it is.
    if (!preset.isValid())
        return;

    // The new state takes the preset's properties, but of its children just the PARAM entries
    // whose id matches an existing parameter. SURFACE and other children must not end up in the
    // parameter tree.
    juce::ValueTree state (preset.getType());
    state.copyPropertiesFrom (preset, nullptr);

    for (const auto& child : preset)
        if (child.hasType (klom::IDs::PARAM) && parameters.getParameter (child[klom::IDs::id].toString()) != nullptr)
            state.appendChild (child.createCopy(), nullptr);

    parameters.replaceState (state);
    // Cleared before the surface is applied, so that the instrument changes that follow keep their
    // own undo step while older steps are gone.
    undoManager.clearUndoHistory();

    applyPresetSurface (preset.getChildWithName (klom::IDs::SURFACE), true);
}

void PluginProcessor::presetNotice (const juce::String& text)
{
    if (userMessageHook)
        userMessageHook (text);
}

juce::ValueTree PluginProcessor::embedPresetSamples (juce::ValueTree& preset)
{
    return klom::embedded_samples::embedInto (
        preset, embeddedSamples, [] (const juce::String& value) { return klom::resolveSamplePath (value, {}); });
}

void PluginProcessor::importPresetSamples (juce::ValueTree& preset)
{
    // The move has to come first, as repoint works from its result.
    const auto moved = klom::embedded_samples::moveEmbeddedToLibrary (
        preset, embeddedSamples, klom::sessionSamplesFolder(), klom::importedSamplesFolder());
    klom::embedded_samples::repoint (preset, moved);
}

//==============================================================================
juce::String PluginProcessor::freeSoundSourceId() const
{
    // Ids are gathered from the whole session map, so a new one also avoids those of other
    // plugins. The lowest gap wins: with inst_1 and inst_3 taken, the result is inst_2.
    std::set<juce::String> taken;

    std::function<void (const juce::ValueTree&)> gather = [&] (const juce::ValueTree& node)
    {
        if (node.hasType (TF::SOUND_SOURCE) && node.hasProperty (TF::id))
            taken.insert (node[TF::id].toString());

        for (const auto& child : node)
            gather (child);
    };

    gather (sessionMap);

    for (int n = 1;; ++n)
        if (const auto id = "inst_" + juce::String (n); taken.count (id) == 0)
            return id;
}

void PluginProcessor::applyPresetSurface (const juce::ValueTree& surface, bool beginTransaction)
{
    if (!surface.isValid() || !surface.hasType (klom::IDs::SURFACE))
        return;

    if (!onMessageThread())
    {
        // The captured surface is a handle to shared data, not a copy, so a caller that changes
        // the tree after this call changes what gets applied.
        callOnTimer (
            [this, token = alive, surface, beginTransaction]
            {
                if (token->load())
                    applyPresetSurface (surface, beginTransaction);
            });
        return;
    }

    auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return;

    // Raised after the early returns and set back to its previous value at the end, so a nested
    // call does not lower the flag for the outer one. A return added below this line would have to
    // restore it as well.
    const bool wasApplying = applyingPreset.exchange (true);

    if (beginTransaction)
        undoManager.beginNewTransaction ("Load preset");

    // Sends elsewhere in the map aimed at the cleared instruments go with them,
    // so that none of them plays or chokes whichever instrument takes the id next.
    juce::StringArray cleared;

    // The ids must be read before clearChildren, since afterwards the sources can no longer be
    // found under the plugin.
    for (const auto& source : klom::instrumentsOf (plugin))
        cleared.add (source[TF::id].toString());

    clearChildren (plugin);

    for (const auto& id : cleared)
        if (id.isNotEmpty())
            klom::pad_mapping::removeSendsTo (sessionMap, klom::instrument_chokes::soundSourcePrefix + id,
                                              &undoManager);

    // Collected after the clear, so that the removed instruments no longer count.
    auto used = klom::instrument_placement::collectUsedIds (plugin);
    klom::instrument_placement::collectPipelineIds (plugin, used.pipelineIds);

    // idMap leads from an id in the preset to the id given on placing. chokeList pairs a placed id
    // with the preset ids it cuts, to be translated once all groups are in.
    std::map<juce::String, juce::String> idMap;
    std::vector<std::pair<juce::String, juce::StringArray>> chokeList;

    for (const auto& child : surface)
    {
        const auto contents = klom::instrument_file::parse (child);

        if (!contents.ok)
            continue;

        // A detached copy keeps the preset itself unchanged. source is a handle into this copy, so
        // what is removed from it is removed from group too, and nothing live is touched that
        // would need an undo entry.
        auto group = contents.group.createCopy();
        auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
        const auto oldId = source[TF::id].toString();
        juce::StringArray cuts;

        if (source.isValid())
        {
            cuts = klom::splitCuts (source[klom::IDs::cuts].toString());
            source.removeProperty (klom::IDs::cuts, nullptr);

            // The instrument's own choke sends name the ids of the preset it was
            // saved in: read as cuts, then dropped, so that none of them chokes
            // whichever instrument carries that id now. The chokes are wired
            // anew towards the placed ids below.
            for (const auto& target : instrumentChokeTargets (source))
                cuts.addIfNotAlreadyThere (target);

            for (auto& send : instrumentChokeSends (source))
                removeChokeSend (send, nullptr);
        }

        const auto position = contents.hasAnchor ? contents.anchor : klom::instrument_file::Vec2{0.5f, 0.5f};
        // Asked for on each pass, after the previous group has joined the map; ids fetched up
        // front would all be the same.
        const auto newId = freeSoundSourceId();
        klom::instrument_placement::placeGroup (group, position, used, newId);
        klom::instrument_placement::markPlaced (group, nullptr);

        // The placed id is read back from the group. If two instruments in the preset share an old
        // id, the one placed last takes the entry.
        if (oldId.isNotEmpty())
            idMap[oldId] = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE)[TF::id].toString();

        if (!cuts.isEmpty())
            chokeList.emplace_back (newId, cuts);

        vq_touchfield::canonicalise (group, &undoManager);
        plugin.addChild (group, vq_touchfield::canonicalInsertionIndex (plugin, group), &undoManager);
    }

    // This needs a second pass, because a cut may name an instrument placed later. Say preset ids
    // inst_1 and inst_2 were placed as inst_2 and inst_3: a cut of inst_2 stored for inst_1 is
    // then wired between inst_2 and inst_3. Cuts whose target was not placed are skipped.
    for (const auto& [newId, cuts] : chokeList)
        for (const auto& old : cuts)
            if (const auto found = idMap.find (old); found != idMap.end())
                rewireInstrumentChokes (plugin, newId, found->second, true, &undoManager);

    // A surface without a grid leaves the plugin's present grid as it is, unlike the speed below,
    // which is removed when missing.
    if (surface.hasProperty (klom::IDs::quantizeGrid))
        plugin.setProperty (klom::IDs::quantizeGrid, surface[klom::IDs::quantizeGrid], &undoManager);

    // The speed is reduced to its sign: 3 is stored as 1 and -3 as -1.
    if (const int speed = surface.getProperty (klom::IDs::quantizeSpeed, 0); speed != 0)
        plugin.setProperty (klom::IDs::quantizeSpeed, speed > 0 ? 1 : -1, &undoManager);
    else
        plugin.removeProperty (klom::IDs::quantizeSpeed, &undoManager);

    ownBpm.exchange (clampTempo ((double)surface.getProperty (klom::IDs::bpm, 120.0)));

    // Runs after grid, speed and tempo have been set, and while applyingPreset is still raised.
    applyQuantizeToTree();
    refreshDeviceFrames (true);

    applyingPreset.store (wasApplying);
}

//==============================================================================
void PluginProcessor::embedOwnSamples (juce::ValueTree& state)
{
    // Records are collected apart and attached after the walk, so the walk does not run into them.
    // It turns back at every PLUGIN node and embeds for the own one alone; when no record results,
    // no child is added.
    juce::ValueTree output (ES::EMBEDDED_SAMPLES);
    const auto resolve = [] (const juce::String& value) { return klom::resolveSamplePath (value, {}); };

    std::function<void (juce::ValueTree)> walk = [&] (juce::ValueTree node)
    {
        if (node.hasType (TF::PLUGIN))
        {
            if (isOwnPluginNode (node))
                for (const auto& record : klom::embedded_samples::embedInto (node, embeddedSamples, resolve))
                    output.appendChild (record.createCopy(), nullptr);

            return;
        }

        for (int i = 0; i < node.getNumChildren(); ++i)
            walk (node.getChild (i));
    };

    walk (state);

    if (output.getNumChildren() > 0)
        state.appendChild (output, nullptr);
}

juce::ValueTree PluginProcessor::buildStateTree()
{
    auto root = currentPresetState();
    // The instruments travel in the session image, and with no SURFACE in the tree applyPreset
    // leaves them alone on restore. The tempo would go with the surface, so it is written on the
    // root below, where restoreTail reads it.
    root.removeChild (root.getChildWithName (klom::IDs::SURFACE), nullptr);

    // With no current file both properties are missing, which restoreTail takes as no preset being
    // selected.
    if (const auto& file = getCurrentFile(); file.has_value() && file->getFileName().isNotEmpty())
    {
        root.setProperty (klom::IDs::selectedPreset, file->getFileName(), nullptr);
        root.setProperty (klom::IDs::presetIsDirty, isDirty(), nullptr);
    }

    root.setProperty (klom::IDs::bpm, std::round (currentBpm.load() * 100.0) / 100.0, nullptr);

    juce::ValueTree session (TF::SYSTEMIC_PROCESSOR);
    session.setProperty (TF::peerUuid, getUuid().toString(), nullptr);
    session.setProperty ("room", getRoom(), nullptr);
    session.appendChild (vq_networking::makeSyncStateImage (getSessionSync(), sessionMap), nullptr);
    klom::instrument_placement::roundGeometry (session);
    root.appendChild (session, nullptr);

    // Has to follow the attaching of the session, because the own PLUGIN node is searched for from
    // the root down.
    embedOwnSamples (root);

    {
        const juce::ScopedLock sl (knownDevicesLock);
        root.appendChild (knownDevices.createCopy(), nullptr);
    }

    return root;
}

juce::MemoryBlock PluginProcessor::stateText()
{
    // The tree is built before the lock is taken, so lastStateLock covers just the copy into
    // lastState, which serves a later save that times out.
    const auto text = buildStateTree().toXmlString();
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    const juce::ScopedLock sl (lastStateLock);
    lastState = bytes;
    return bytes;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    {
        // Until the session has taken the restored state in, the live map would
        // say less than the state the host gave: hand that back unchanged.
        const juce::ScopedLock sl (lastStateLock);

        if (restoredStateHeld)
        {
            destination = restoredState;
            return;
        }
    }

    if (onMessageThread())
    {
        destination = stateText();
        return;
    }

    // The session map is the message thread's: build there and wait for it.
    struct Request
    {
        juce::WaitableEvent done;
        juce::MemoryBlock bytes;
    };

    // The lock above is released by now, and must be: stateText takes it on the message thread and
    // would block until the wait ran out. The request is shared because the callback may still run
    // after this method has given up and returned.
    auto request = std::make_shared<Request>();
    juce::MessageManager::callAsync (
        [this, token = alive, request]
        {
            if (token->load())
                request->bytes = stateText();

            // Signalled even if the processor is gone, so that the waiting thread does not sit out
            // the full time; the bytes are then empty.
            request->done.signal();
        });

    if (request->done.wait (stateWaitMs))
    {
        destination = request->bytes;
        return;
    }

    // The wait ran out, so the host gets the last state built, which is empty if there was none.
    const juce::ScopedLock sl (lastStateLock);
    destination = lastState;
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A project may come from anyone: its bytes go through the guarded XML
    // path, and a state it refuses is applied as no state at all.
    auto state = klom::readGuardedXmlTree (data, (size_t)juce::jmax (0, sizeInBytes));

    if (state.isValid())
        holdRestoredState (data, sizeInBytes);

    // Embedded samples: into the store and out to "Session Samples".
    const auto folder = klom::sessionSamplesFolder();

    // A refused state is an invalid tree, and this loop then has nothing to go over. Otherwise a
    // record needs the right type, binary data that is not empty and an accepted name, since its
    // key becomes a file name in the folder.
    for (const auto& record : state.getChildWithName (ES::EMBEDDED_SAMPLES))
    {
        const auto* bytes = record[ES::data].getBinaryData();

        if (!record.hasType (ES::SAMPLE) || bytes == nullptr)
            continue;

        const auto key = record[ES::key].toString();

        if (!klom::isSafeSampleFileName (key) || bytes->isEmpty())
            continue;

        embeddedSamples.put (key, *bytes);
        const auto file = folder.getChildFile (key);

        // A file with the same name and size is kept and just has its modification time renewed;
        // otherwise it is written from the record.
        if (file.existsAsFile() && file.getSize() == (juce::int64)bytes->getSize())
            file.setLastModificationTime (juce::Time::getCurrentTime());
        else
            klom::embedded_samples::writeReplacing (file, *bytes);
    }

    auto session = state.getChildWithName (TF::SYSTEMIC_PROCESSOR);
    // Must come before setState, which is handed this same tree.
    restoreInstrumentChokes (session);

    // The saved room gives way to room 1 when the watcher last saw false.
    if (session.isValid() && !sessionRoomsWatcher.getLastValueSeen())
        session.setProperty ("room", 1, nullptr);

    setState (session);

    // Two hosts get the direct path on whatever thread they call from. applyPresetSurface still
    // checks the thread itself and posts its own part if needed.
    const bool applyHere = onMessageThread() || hostType.isPluginval() || hostType.isReason();
    const bool sessionPartWaits = session.hasType (TF::SYSTEMIC_PROCESSOR) && session.hasProperty (TF::peerUuid);

    if (applyHere)
    {
        applyPreset (state);
        restoreTail (state);
    }
    else
    {
        // Off the message thread: devices, tempo and preset selection go ahead
        // of the apply, both in the order the message thread runs them.
        callOnTimer (
            [this, token = alive, state]
            {
                if (token->load())
                    restoreTail (state);
            });
        callOnTimer (
            [this, token = alive, state]
            {
                if (token->load())
                    applyPreset (state);
            });
    }

    // A state that could not be read was not held by this call, so there is nothing to release for
    // it.
    if (!state.isValid())
        return;

    // Everything has been applied by this point, so the next save can read the live state at once.
    if (applyHere && !sessionPartWaits)
    {
        releaseRestoredState();
        return;
    }

    // Queued after the session's own installation of the state, which it
    // follows; a state without a session part is applied with its preset part.
    callOnTimer (
        [this, token = alive, sessionPartWaits]
        {
            if (!token->load())
                return;

            if (sessionPartWaits)
                releaseRestoredStateWhenApplied();
            else
                releaseRestoredState();
        });
}

void PluginProcessor::holdRestoredState (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (lastStateLock);
    // The raw bytes are copied, so they outlast the host's buffer and can be handed back exactly
    // as they came.
    restoredState = juce::MemoryBlock (data, (size_t)juce::jmax (0, sizeInBytes));
    restoredStateHeld = true;
}

void PluginProcessor::releaseRestoredState()
{
    // Flag and bytes change under one lock, because getStateInformation reads the two together and
    // may do so from another thread.
    const juce::ScopedLock sl (lastStateLock);
    restoredStateHeld = false;
    restoredState.reset();
}

void PluginProcessor::releaseRestoredStateWhenApplied()
{
    // Installed or refused: the session is established and nothing waits for
    // it. Otherwise the session's bootstrap asks again once it is established.
    if (isSessionEstablished() && !pendingState.has_value())
        releaseRestoredState();
}

void PluginProcessor::restoreTail (const juce::ValueTree& state)
{
    // Value trees compare by identity, not content. The test keeps the list from being refilled
    // from itself, where the removal below would empty the source as well.
    if (const auto devices = state.getChildWithName (klom::IDs::KNOWN_DEVICES);
        devices.isValid() && devices != knownDevices)
    {
        // The existing tree is emptied and refilled in place, under the lock buildStateTree takes
        // for its copy, so a save does not catch a half-filled list.
        const juce::ScopedLock sl (knownDevicesLock);
        knownDevices.copyPropertiesFrom (devices, nullptr);

        for (int i = knownDevices.getNumChildren(); --i >= 0;)
            knownDevices.removeChild (i, nullptr);

        for (const auto& device : devices)
            knownDevices.appendChild (device.createCopy(), nullptr);
    }

    if (state.hasProperty (klom::IDs::bpm))
        ownBpm.store (clampTempo ((double)state[klom::IDs::bpm]));

    // No stored selection is treated as a choice too: an empty file is loaded and the dirty flag
    // in the state is not read.
    if (!state.hasProperty (klom::IDs::selectedPreset))
    {
        loadPresetFile (juce::File());
        return;
    }

    rescanPresets();
    const auto name = state[klom::IDs::selectedPreset].toString();

    // The state holds a bare file name, so the first preset with that name is taken. If none
    // matches, currentFile stays as it was, and the dirty flag is still restored below.
    for (const auto& entry : getPresets())
    {
        if (entry.file.getFileName() == name)
        {
            currentFile = entry.file;
            break;
        }
    }

    exchangeDirty ((bool)state[klom::IDs::presetIsDirty]);
}
