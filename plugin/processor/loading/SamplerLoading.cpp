/*
 * Brings the sampler engines in line with the sound sources of the plug-in's tree. loadSamplers()
 * loads the sources, drops engines whose source is gone and queues a model repair when the tree
 * needs one. loadSoundSource() finds or makes the engine for an id, has applySoundSourceKit()
 * update its kit, macros, choke tags and silent pad marks, then sets the mixer controls. Adding
 * and removing engines happens under enginesLock, while in-place changes to an engine's sounds
 * take that engine's own lock.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/kit/KitNumbering.h"
#include "plugin/model/kit/SilentPads.h"
#include "plugin/model/palette/Palette.h"
#include "plugin/processor/loading/KitChanges.h"
#include "plugin/processor/loading/PadTags.h"
#include "vq_touchfield/IDs.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;

namespace
{
// The search starts at the parent, so the node itself is not returned even when it has the type.
juce::ValueTree nearestAncestorOfType (const juce::ValueTree& node, const juce::Identifier& type)
{
    for (auto parent = node.getParent(); parent.isValid(); parent = parent.getParent())
        if (parent.hasType (type))
            return parent;

    return {};
}

/** A number of the room's map as a float; what is not a finite number counts 0,
    so that no NaN reaches the voices' gain or the panning. */
float finiteOrZero (const juce::var& value)
{
    // The test follows the narrowing because 1e300 is finite as a double but infinite as a float.
    const auto number = (float)(double)value;
    return std::isfinite (number) ? number : 0.0f;
}

bool hasLegacyColour (const juce::ValueTree& tree, const juce::Identifier& property)
{
    // A missing colour reads as empty text and is ruled out before parsing, where it would count
    // as the number 0.
    const auto text = tree.getProperty (property).toString();
    return text.isNotEmpty() && klom::palette::migrateLegacyColour ((juce::uint32)text.getHexValue32()).has_value();
}

bool kitLacksSoundIds (const juce::ValueTree& soundSource)
{
    // Without a KIT the loop runs over an invalid tree, which has no children, and the answer is
    // false.
    for (const auto& sound : soundSource.getChildWithName (S::KIT))
        if (sound.hasType (S::SOUND) && !sound.hasProperty (S::soundId))
            return true;

    return false;
}

bool samplePlayable (const juce::String& samplePath) { return klom::resolveSamplePath (samplePath, {}).existsAsFile(); }
} // namespace

//==============================================================================
void PluginProcessor::loadSamplers()
{
    std::unordered_set<juce::String> ids;

    forEachSoundSourceNode (
        [this, &ids] (const juce::ValueTree& node)
        {
            ids.insert (node.getProperty (TF::id).toString());
            loadSoundSource (node);
        });

    {
        const std::lock_guard lock (enginesLock);

        for (auto it = engines.begin(); it != engines.end();)
        {
            if (ids.count (it->first) == 0)
            {
                // The endpoint was registered with a raw pointer to the engine, so it has to go
                // before erase() destroys the engine.
                removeEndpoint (it->first);
                it = engines.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // The removal may have taken the soloed engine; solo then no longer applies and the others
    // become audible again unless muted.
    applySoloState();

    // One queued repair is enough; repairKitModel() clears the flag when it starts.
    if (modelRepairPending)
        return;

    bool repairNeeded = !hasDistinctInstrumentZOrders();

    for (const auto& group : ownPluginNode())
    {
        if (repairNeeded)
            break;

        if (!group.hasType (TF::GROUP))
            continue;

        const auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);

        if (source.isValid() && (kitLacksSoundIds (source) || hasLegacyColour (source, klom::IDs::color)))
            repairNeeded = true;

        for (const auto& pad : group)
            if (pad.hasType (TF::PAD) && hasLegacyColour (pad, TF::colour))
                repairNeeded = true;
    }

    if (repairNeeded)
    {
        modelRepairPending = true;
        // The repair writes to the tree, so it is handed to the timer and not run in the middle of
        // a load.
        callOnTimer ([this] { repairKitModel(); });
    }
}

void PluginProcessor::loadSoundSource (const juce::ValueTree& node)
{
    if (!isUnderOwnPlugin (node))
        return;

    const auto id = node.getProperty (TF::id).toString();
    KlomSamplerEngine* engine = nullptr;

    if (const auto found = engines.find (id); found != engines.end())
    {
        engine = found->second.get();
    }
    else
    {
        auto created = std::make_unique<KlomSamplerEngine> (*this);
        // Prepared before it enters the map, so that code holding the engines' lock does not meet
        // an unprepared engine.
        created->prepareToPlay (sampleRate, blockSize);
        engine = created.get();

        const std::lock_guard lock (enginesLock);
        engines[id] = std::move (created);
        countSoundWakeup (soundWakeups);
        registerEndpoint (id, engine);
    }

    // Outside the engines' lock: a long decode never holds the audio thread back.
    applySoundSourceKit (node, *engine);

    engine->controls.volumeDb.store (finiteOrZero (node.getProperty (klom::IDs::volume, 0.0)));
    engine->controls.transposeSemitones.store (finiteOrZero (node.getProperty (klom::IDs::transpose, 0.0)));

    // NaN would pass through jlimit(), since its comparisons are all false, so it is turned into 0
    // first. A stored 1.7 becomes 1.
    const auto pan = juce::jlimit (-1.0f, 1.0f, finiteOrZero (node.getProperty (klom::IDs::pan, 0.0)));
    engine->pan.store (pan);
    engine->controls.panPosition.store (pan);

    engine->controls.muted = (bool)node.getProperty (klom::IDs::mute, false);
    engine->controls.audible.store (!engine->controls.muted && !engine->controls.soloSilenced);
    engine->busIndex = saturatingInt (node.getProperty (klom::IDs::outputBus), 0);

    // A new engine has not been given its solo state yet, and if it is the soloed one, the others
    // must now fall silent.
    applySoloState();
}

void PluginProcessor::applySoundSourceKit (const juce::ValueTree& node, KlomSamplerEngine& engine)
{
    using klom::sampler_loading::KitChange;

    const auto kit = node.getChildWithName (S::KIT);
    const auto macros = node.getChildWithName (klom::IDs::MACROS);
    const auto group = nearestAncestorOfType (node, TF::GROUP);

    if (!kit.isValid())
    {
        // A source without a kit keeps its engine, emptied, and its macros; the pad marks are
        // refreshed as for a kit with no sounds.
        engine.clear();
        engine.setMacros (macros);
        const juce::ScopedValueSetter<bool> notAnEdit (surfaceRebuilding, true);
        klom::silent_pads::refresh (group, klom::silent_pads::spansOf ({}, samplePlayable));
        return;
    }

    auto change = klom::sampler_loading::compareKits (engine.loadedKit, kit, engine.soundsByChild);

    if (change.way == KitChange::Way::inPlace)
    {
        {
            // Parameters, cut lists, kit copies and macro mappings change under one hold of the
            // lock, so other code taking it does not find them half updated.
            const juce::ScopedLock sl (engine.getLock());

            // compareKits() lists parameters and cuts only for children whose sound is not null,
            // and it has checked the sizes, so no test is needed here.
            for (const auto& parameter : change.parameters)
                engine.soundsByChild[(size_t)parameter.child]->setParameter (parameter.key.toString(), parameter.value);

            for (const auto& cuts : change.cuts)
                parseCutsList (*engine.soundsByChild[(size_t)cuts.child], cuts.text);

            // Only the changed properties differ from the new kit: both copies are
            // brought in line one property at a time instead of being made anew.
            for (const auto& changed : change.changedProperties)
            {
                // These handles share their nodes with the engine's trees, so writing through them
                // changes the engine's copies. If gainDb was removed, the plain copy loses it and
                // the filled copy gets the default. The plain copy must equal the new kit, as the
                // next comparison starts from it.
                auto filled = engine.kitWithDefaults.getChild (changed.child);
                auto plain = engine.loadedKit.getChild (changed.child);

                if (changed.filledValue.isVoid())
                    filled.removeProperty (changed.key, nullptr);
                else
                    filled.setProperty (changed.key, changed.filledValue, nullptr);

                if (changed.value.isVoid())
                    plain.removeProperty (changed.key, nullptr);
                else
                    plain.setProperty (changed.key, changed.value, nullptr);
            }

            if (!change.parameters.empty())
                engine.rebuildMacroMappings();
        }
    }
    else if (change.way == KitChange::Way::reload)
    {
        // Samples that came embedded in the restored state go back to disk first,
        // so that the load finds them.
        klom::embedded_samples::restoreMissing (kit, embeddedSamples, klom::sessionSamplesFolder());
        engine.loadKit (kit, {});
    }

    // Needed even for an unchanged kit, because the macros are a sibling of the KIT node and can
    // change alone.
    engine.setMacros (macros);

    const auto tags = klom::pad_tags::tagListOf (group);

    {
        const juce::ScopedLock sl (engine.getLock());

        if (!klom::pad_tags::sameTags (tags, engine.chokeGroups))
        {
            engine.chokeGroups = std::map<int, int> (tags.begin(), tags.end());

            for (auto* sound : engine.soundsByChild)
            {
                if (sound == nullptr)
                    continue;

                // A sound is tagged by its lowest note. 0 is free to mean no tag: tags lie 65 to
                // 88 above a multiple of 64, so none of them is 0.
                const auto tag = engine.chokeGroups.find (sound->minNote);
                sound->activeChokeGroup = tag != engine.chokeGroups.end() ? tag->second : 0;
            }
        }
    }

    // A sample the engine holds decoded can play; only the others are looked for on disk.
    std::vector<klom::silent_pads::Span> spans;

    for (int i = 0; i < kit.getNumChildren(); ++i)
    {
        const auto sound = kit.getChild (i);

        if (!sound.hasType (S::SOUND))
            continue;

        const int lowest = saturatingInt (sound.getProperty (S::minNote), 0);
        // A missing upper note takes the lower one, and an upper note below it is raised: 40 and
        // 36 give the span 40 to 40.
        const int highest = juce::jmax (saturatingInt (sound.getProperty (S::maxNote), lowest), lowest);
        const auto path = sound.getProperty (S::samplePath).toString();
        // The index is checked first because the sound list is not assumed to be as long as the
        // kit's child list.
        const bool loaded = (size_t)i < engine.soundsByChild.size() && engine.soundsByChild[(size_t)i] != nullptr;
        spans.push_back ({lowest, highest, path.isNotEmpty() && (loaded || samplePlayable (path))});
    }

    // The mark follows what the load found on disk, whenever the load runs:
    // it is no edit of the preset.
    const juce::ScopedValueSetter<bool> notAnEdit (surfaceRebuilding, true);
    klom::silent_pads::refresh (group, spans);
}

void PluginProcessor::applySoloState()
{
    // A soloed id without an engine counts as no solo; otherwise every engine would be silenced.
    const bool solo = soloSoundSourceId.isNotEmpty() && engines.count (soloSoundSourceId) > 0;

    for (auto& [id, engine] : engines)
    {
        auto& controls = engine->controls;
        controls.soloSilenced = solo && id != soloSoundSourceId;
        // Mute still counts under solo: a soloed engine that is muted stays silent.
        controls.audible.store (!controls.muted && !controls.soloSilenced);
    }
}

void PluginProcessor::repairKitModel()
{
    // Cleared before the work, so that a load running after this point can queue another repair.
    modelRepairPending = false;

    const auto plugin = ownPluginNode();

    for (const auto& group : plugin)
    {
        if (!group.hasType (TF::GROUP))
            continue;

        const auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
        // An invalid source gives an invalid kit, so the one check below covers both.
        const auto kit = source.getChildWithName (S::KIT);

        if (kit.isValid())
            klom::kit_edit::ensureSoundIds (kit, nullptr);
    }

    for (const auto& group : plugin)
    {
        if (!group.hasType (TF::GROUP))
            continue;

        if (const auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE); source.isValid())
            klom::palette::migrateColourProperty (source, klom::IDs::color);

        for (const auto& pad : group)
            if (pad.hasType (TF::PAD))
                klom::palette::migrateColourProperty (pad, TF::colour);
    }

    // Stack orders that are already distinct are kept, even with gaps between them.
    if (hasDistinctInstrumentZOrders())
        return;

    // The order is read in full before the first write, so renumbering keeps the present stacking:
    // orders 2, 5, 5 become 0, 1, 2.
    const auto stack = instrumentsInStackOrder (plugin);

    for (size_t i = 0; i < stack.size(); ++i)
    {
        // Only a value that changes reaches the tree's listeners.
        auto group = stack[i].group;
        group.setProperty (TF::zOrder, (int)i, nullptr);
    }
}
