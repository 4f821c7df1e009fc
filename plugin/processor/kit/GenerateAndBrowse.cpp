/*
 * Swaps, adds and rerolls instruments of the processor's own plugin node, using files from the
 * instrument library. Browsing and generating replace an instrument along the same path: pick a
 * file, check that it reads and fits, record the old placement and choke links, remove the old
 * group, add the new one and restore the links under its new id. The checks come before the
 * removal, so a refused file leaves the old instrument in place. Edits are grouped into undo
 * transactions, and the caller of generateInstruments can have its edits join a transaction that
 * is already open.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/SlotIDs.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/library/DicePool.h"
#include "plugin/model/library/SampleTypes.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/model/placement/ReplacementFit.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

namespace TF = vq_touchfield::IDs;

namespace
{
/** The file's name up to its first ".", as refusals name an instrument. */
juce::String instrumentNameOf (const juce::File& file)
{
    const auto name = file.getFileName();
    // Cuts at the first dot, so "Kick.instrument.xml" gives "Kick" rather than "Kick.instrument".
    const int dot = name.indexOfChar ('.');
    return dot < 0 ? name : name.substring (0, dot);
}

/** The `GROUP` directly under the element whose first sound source has the id. */
juce::ValueTree groupWithId (const juce::ValueTree& plugin, const juce::String& id)
{
    // The hasProperty test matters for an empty id: a sound source without an id reads as an empty
    // string and would match it.
    for (const auto& child : plugin)
        if (child.hasType (TF::GROUP))
            if (const auto source = klom::findChildOfTypeRecursively (child, TF::SOUND_SOURCE);
                source.isValid() && source.hasProperty (TF::id) && source[TF::id].toString() == id)
                return child;

    return {};
}

int padCountOf (const juce::ValueTree& group)
{
    // Counts direct children only; pads inside nested groups are left out.
    int count = 0;

    for (const auto& child : group)
        if (child.hasType (TF::PAD))
            ++count;

    return count;
}

/** The file changed after the library listed it and no longer reads as an instrument. */
juce::String unreadableRefusal (const juce::File& file)
{
    return "Can't add " + instrumentNameOf (file) + ": the file no longer holds an instrument";
}

bool isUsableFile (const juce::String& path)
{
    // The absolute-path test comes before the juce::File is built, because that constructor
    // expects a full path and asserts on a relative one in debug builds.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

std::optional<juce::Rectangle<float>> slotOf (const klom::instrument_placement::FitResult& fit)
{
    return fit.slotValid ? std::optional<juce::Rectangle<float>> (fit.slot()) : std::nullopt;
}
} // namespace

//==============================================================================
std::set<juce::String> PluginProcessor::soundSourceIds() const
{
    // Covers the whole session map, not just this plugin's part. browseInstrument compares such a
    // set from before an edit with one from after it to find the id that was added.
    std::set<juce::String> ids;
    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& tree)
    {
        if (tree.hasType (TF::SOUND_SOURCE) && tree.hasProperty (TF::id))
            ids.insert (tree[TF::id].toString());

        for (const auto& child : tree)
            visit (child);
    };

    visit (sessionMap);
    return ids;
}

void PluginProcessor::markInstrumentPlaced (const juce::ValueTree& plugin, const juce::String& id,
                                            std::optional<juce::Rectangle<float>> slot)
{
    if (auto group = groupWithId (plugin, id); group.isValid())
        klom::instrument_placement::markPlaced (group, &undoManager, slot);
}

juce::StringArray PluginProcessor::instrumentsChoking (const juce::ValueTree& plugin, const juce::String& id) const
{
    juce::StringArray chokers;

    // Choke links are asked for from the choking side, so finding who chokes `id` means testing
    // every other instrument. Sources without an id are skipped.
    for (const auto& group : klom::instrumentsOf (plugin))
    {
        const auto other = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE)[TF::id].toString();

        if (other.isNotEmpty() && other != id && instrumentChokesOf (plugin, other, id))
            chokers.addIfNotAlreadyThere (other);
    }

    return chokers;
}

PluginProcessor::ChokeLinks PluginProcessor::instrumentChokeLinks (const juce::ValueTree& plugin,
                                                                   const juce::String& id) const
{
    // Holds both directions: the instruments this one chokes and those that choke it. It has to be
    // read while the instrument is still in the tree.
    return {instrumentChokeTargets (findInstrumentGroup (plugin, id)), instrumentsChoking (plugin, id)};
}

void PluginProcessor::restoreChokeLinks (const juce::ValueTree& plugin, const juce::String& newId,
                                         const ChokeLinks& links, juce::UndoManager* undo)
{
    // The choking instrument is passed first and the choked one second, so the new id takes the
    // first place for targets and the second for chokers.
    for (const auto& target : links.targets)
        rewireInstrumentChokes (plugin, newId, target, true, undo);

    for (const auto& choker : links.chokers)
        rewireInstrumentChokes (plugin, choker, newId, true, undo);
}

//==============================================================================
void PluginProcessor::clearMap()
{
    auto plugin = ownPluginNode();

    // An element that is already empty returns here, so no undo step is made for a clear that
    // changes nothing.
    if (!plugin.isValid() || plugin.getNumChildren() == 0)
        return;

    runEditTransaction ("Clear playground", [&] { clearChildren (plugin); });
}

juce::String PluginProcessor::rollSounds (const juce::String& id)
{
    // Direction 0 asks for a random replacement, which opens its own transaction. An empty answer
    // falls through to a plain roll of the sounds, and the id is then unchanged.
    if (rollSource.instruments)
        if (const auto replaced = browseInstrument (id, 0); replaced.isNotEmpty())
            return replaced;

    undoManager.beginNewTransaction ("Roll sounds");
    rollInstrumentSounds (id);
    undoManager.beginNewTransaction();
    return id;
}

// Direction 0 picks a random candidate; any other value steps that far through the candidates from
// the one with the current name, wrapping at both ends. Returns the id of the instrument now in
// place, or an empty string.
juce::String PluginProcessor::browseInstrument (const juce::String& id, int direction)
{
    const auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return {};

    const auto oldGroup = groupWithId (plugin, id);

    if (!oldGroup.isValid())
        return {};

    const auto oldSource = klom::findChildOfTypeRecursively (oldGroup, TF::SOUND_SOURCE);
    const auto type = klom::sanitizeTsvField (oldSource[TF::type].toString());
    const auto name = oldSource[TF::name].toString();
    const bool manyPads = padCountOf (oldGroup) >= 2;

    std::vector<klom::instrument_file::Entry> candidates;

    // Both types pass through the same sanitising, so a type it alters still compares equal. Only
    // a random pick also looks at pads: it keeps single-pad and multi-pad instruments apart, and
    // lets an entry with a count of 0 through for either.
    for (const auto& entry : instrumentLibrary())
        if (klom::sanitizeTsvField (entry.type) == type &&
            (direction != 0 || entry.padCount == 0 || (entry.padCount >= 2) == manyPads))
            candidates.push_back (entry);

    if (candidates.empty())
        return {};

    const int count = (int)candidates.size();
    int current = 0;

    for (int i = 0; i < count; ++i)
        if (candidates[(size_t)i].name == name)
        {
            current = i;
            break;
        }

    auto& random = klom::threadRandom();
    // C++ keeps the sign in a remainder, so count is added before the second one. With 5
    // candidates, stepping -1 from index 0 gives -1, then 4; stepping +1 from index 4 gives 0.
    const int index = direction != 0 ? ((current + direction) % count + count) % count : random.nextInt (count);
    const auto path = candidates[(size_t)index].file;

    if (!isUsableFile (path))
        return {};

    const juce::File file (path);
    const auto before = soundSourceIds();
    const auto contents = klom::instrument_file::read (file);

    if (!contents.ok)
    {
        if (userMessageHook)
            userMessageHook (unreadableRefusal (file));

        return {};
    }

    // oldGroup goes into the check as the group about to be replaced. A refusal returns before the
    // transaction begins, so the map and the undo history stay as they were.
    if (!instrumentFits (plugin, contents.group, oldGroup))
    {
        if (userMessageHook)
            userMessageHook (describeMissingCapacity (instrumentNameOf (file), plugin, contents.group));

        return {};
    }

    // Everything to carry over is read now: after the removal, the order list and the choke links
    // no longer describe the old instrument.
    const auto fit = klom::instrument_placement::fitReplacement (oldGroup, contents.group);
    const auto oldStack = instrumentOrder().indexOf (id);
    const int oldBus = oldSource.hasProperty (klom::IDs::outputBus) ? (int)oldSource[klom::IDs::outputBus] : 0;
    const auto links = instrumentChokeLinks (plugin, id);

    undoManager.beginNewTransaction ("Browse instrument");
    removeInstrument (id);
    const auto newId = addInstrumentFromFile (file, fit.position, fit.scaleX, fit.scaleY, false);

    if (newId.isEmpty())
        return {};

    juce::String result = id;

    // Looks for an id that was absent before. If the new instrument took over the old id, nothing
    // is found and `result` rightly stays `id`.
    for (const auto& now : soundSourceIds())
        if (before.count (now) == 0)
        {
            result = now;
            break;
        }

    if (oldStack >= 0)
        applyInstrumentOrder (result, oldStack);

    setInstrumentOutputBus (result, oldBus);
    restoreChokeLinks (plugin, result, links, &undoManager);

    // A random replacement gets its sounds rolled in every mode. Stepping skips the roll in sample
    // folder mode, so the sounds from the file stay.
    if (direction == 0 || rollSource.mode != klom::RollSource::sampleFolders)
        rollInstrumentSounds (result);

    markInstrumentPlaced (plugin, result, slotOf (fit));

    if (direction == 0)
    {
        const auto source = klom::findChildOfTypeRecursively (groupWithId (plugin, result), TF::SOUND_SOURCE);
        const auto presets = klom::kits::kitPresets (source);

        // With fewer than two presets there is nothing to choose between, so the sounds are left
        // alone.
        if (presets.size() >= 2)
            klom::kits::applyKitPreset (source, presets[random.nextInt (presets.size())], &undoManager);
    }

    return result;
}

void PluginProcessor::generateInstruments (bool beginTransaction)
{
    const auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return;

    const auto library = instrumentLibrary();
    // Ids and types are copied out first because the replacement loop removes and adds groups
    // under `plugin`, which must not happen while iterating over its children.
    std::vector<std::pair<juce::String, juce::String>> existing;

    for (const auto& child : plugin)
        if (child.hasType (TF::GROUP))
            if (const auto source = klom::findChildOfTypeRecursively (child, TF::SOUND_SOURCE);
                source.isValid() && source.hasProperty (TF::id))
                existing.emplace_back (source[TF::id].toString(), source[TF::type].toString());

    if (beginTransaction)
        undoManager.beginNewTransaction ("Generate");

    auto& random = klom::threadRandom();

    // Three cases: an empty element gets a starter set, instruments stay and only their sounds are
    // rolled when the setting leaves instruments out, and otherwise each instrument is replaced.
    if (existing.empty())
    {
        for (const auto* type : {"kick", "snare", "hat", "perc"})
        {
            const auto path = klom::instrument_file::pickRandom (library, random, type, 0);

            // A type for which no usable file is picked is skipped, so the starter set can have
            // fewer than four instruments.
            if (!isUsableFile (path))
                continue;

            const auto contents = klom::instrument_file::read (juce::File (path));
            // The file's own anchor places the instrument; a file without one goes to the middle
            // of the unit square.
            const auto position =
                contents.ok && contents.hasAnchor ? contents.anchor : klom::instrument_file::Vec2{0.5f, 0.5f};
            const auto newId = addInstrumentFromFile (juce::File (path), position, 1.0f, 0.0f, false);

            if (newId.isNotEmpty())
            {
                markInstrumentPlaced (plugin, newId, std::nullopt);
                rollInstrumentSounds (newId);
            }
        }
    }
    else if (!rollSource.instruments)
    {
        for (const auto& [id, type] : existing)
            rollInstrumentSounds (id);
    }
    else
    {
        for (const auto& [id, type] : existing)
        {
            const auto oldGroup = groupWithId (plugin, id);
            const auto path = klom::instrument_file::pickRandom (library, random, type, padCountOf (oldGroup));

            // Without a usable replacement file the instrument stays, but its sounds are still
            // rolled.
            if (!isUsableFile (path))
            {
                rollInstrumentSounds (id);
                continue;
            }

            const juce::File file (path);
            const auto contents = klom::instrument_file::read (file);

            if (!contents.ok || !instrumentFits (plugin, contents.group, oldGroup))
            {
                // The old instrument stays as it is, its sounds unchanged.
                if (userMessageHook)
                {
                    const auto reason = contents.ok
                                            ? describeMissingCapacity (instrumentNameOf (file), plugin, contents.group)
                                            : unreadableRefusal (file);
                    // Drops the "Can't add " prefix to fit the new opening: "Can't add Kick: the
                    // file no longer holds an instrument" becomes "Kept an instrument: Kick: the
                    // file no longer holds an instrument".
                    userMessageHook ("Kept an instrument: " +
                                     reason.fromFirstOccurrenceOf ("Can't add ", false, false));
                }

                continue;
            }

            const auto fit = klom::instrument_placement::fitReplacement (oldGroup, contents.group);
            const auto links = instrumentChokeLinks (plugin, id);
            removeInstrument (id);
            const auto newId = addInstrumentFromFile (file, fit.position, fit.scaleX, fit.scaleY, false);

            if (newId.isEmpty())
                continue;

            markInstrumentPlaced (plugin, newId, slotOf (fit));
            // Has to happen within this pass: the next instrument reads its links from the tree,
            // and they must already name newId instead of the removed id.
            restoreChokeLinks (plugin, newId, links, &undoManager);
            rollInstrumentSounds (newId);
        }
    }

    // Ends the step, so that later edits without a transaction of their own do not join it.
    undoManager.beginNewTransaction();
}
