/*
 * Turns an empty request or dropped sample files into instruments, sounds and pads in the plugin's
 * model tree. A new instrument is built as a detached group, given its place and ids by
 * placeGroup, put into canonical order and then attached through the undo manager, so undo removes
 * the group as a whole. Stacking and quantizer sync follow the attachment, because they are given
 * the id read from the placed sound source. A drop on an existing instrument instead adds kit
 * sounds and one pad for each, within one edit transaction. That path shares pendingPadStackIndex
 * with the pad code, which uses up the value whenever a pad is added.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/NewInstrument.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom::instrument_file::Vec2;

// Distance between the centres of neighbouring dropped pads. It equals the 0.15 pad size plus the
// 0.03 gap used in Pads.cpp, so change them together or dropped pads will overlap or drift apart.
constexpr float dropPitch = 0.18f;

/** The dropped path as a file when it is an absolute path naming a file (not a folder). */
std::optional<juce::File> existingFile (const juce::String& path)
{
    // Tested first because juce::File expects an absolute path.
    if (!juce::File::isAbsolutePath (path))
        return std::nullopt;

    const juce::File file (path);
    return file.existsAsFile() ? std::optional<juce::File> (file) : std::nullopt;
}

/** Every number in use under the element, pipeline ids included. */
klom::instrument_placement::UsedIds usedIdsOf (const juce::ValueTree& plugin)
{
    auto used = klom::instrument_placement::collectUsedIds (plugin);
    klom::instrument_placement::collectPipelineIds (plugin, used.pipelineIds);
    return used;
}
} // namespace

// Returns the id of the new sound source, or an empty string when the plugin has no node in the
// model.
juce::String PluginProcessor::addEmptyInstrument (Vec2 point)
{
    auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return {};

    // Group, stacking and first pad belong to this one undo step, which is why the pad is added
    // with addPadInCurrentTransaction and not with addPad, which would open another.
    undoManager.beginNewTransaction ("New instrument");

    // Needed before the group is built, because the colour is hashed from it.
    const auto id = freeSoundSourceId();
    auto group = klom::buildInstrumentGroup ({}, "Instrument", klom::colourText8 (klom::instrumentHashColour (id)));

    auto used = usedIdsOf (plugin);
    klom::instrument_placement::placeGroup (group, point, used, id);
    // No undo manager while the group is detached: the addChild below records the finished group
    // in one action.
    vq_touchfield::canonicalise (group, nullptr);
    plugin.addChild (group, vq_touchfield::canonicalInsertionIndex (plugin, group), &undoManager);

    const auto newId = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE)[TF::id].toString();
    stackNewInstrument (newId);
    syncInstrumentQuantizer (newId);
    addPadInCurrentTransaction (newId, point);

    // Closes the step, so that a later edit does not merge into "New instrument".
    undoManager.beginNewTransaction();
    return newId;
}

// Returns true once the instrument is attached. No transaction is opened here, so the changes join
// whichever one is current.
bool PluginProcessor::addSamplesAsInstrument (const juce::StringArray& paths, Vec2 point)
{
    auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return false;

    std::vector<klom::NewSample> samples;
    juce::File first;

    // Paths that are not existing files, or whose length is refused, are skipped without a
    // message. The others keep their drop order, and the first accepted one decides the
    // instrument's name, colour and type.
    for (const auto& path : paths)
        if (const auto file = existingFile (path); file && sampleLengthAllowed (*file))
        {
            if (samples.empty())
                first = *file;

            samples.push_back ({file->getFullPathName(), file->getFileNameWithoutExtension()});
        }

    if (samples.empty())
        return false;

    const auto name = samples.front().name;
    const auto guessed = klom::SampleTypes::guessTypeFromName (name, first.getParentDirectory().getFileName(), {});
    // A type guessed from the file and folder names picks the colour; without a known type colour,
    // the name's hash does.
    const auto colour = klom::instrumentTypeColour (guessed).value_or (klom::instrumentHashColour (name));
    auto group = klom::buildInstrumentGroup (samples, name, klom::colourText8 (colour));

    auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);

    // Fills the type only where the built group left it empty. The source is a handle into the
    // group, so the value travels with it into the tree.
    if (const auto type = sampleTypes.typeFor (first).type; type.isNotEmpty() && source[TF::type].toString().isEmpty())
        source.setProperty (TF::type, type, nullptr);

    // Tested while the group is still detached, so a refusal leaves the model and the undo history
    // as they were.
    if (!instrumentFits (plugin, group))
    {
        const auto notice =
            describeMissingCapacity (juce::String ((int)samples.size()) + " samples as an instrument", plugin, group);

        if (userMessageHook)
            userMessageHook (notice);

        return false;
    }

    auto used = usedIdsOf (plugin);
    klom::instrument_placement::placeGroup (group, point, used, freeSoundSourceId());
    klom::instrument_placement::markPlaced (group, nullptr);
    vq_touchfield::canonicalise (group, nullptr);
    plugin.addChild (group, vq_touchfield::canonicalInsertionIndex (plugin, group), &undoManager);

    // Still the same node after placing and attaching, so this reads the id the instrument really
    // has in the tree.
    const auto newId = source[TF::id].toString();
    stackNewInstrument (newId);
    syncInstrumentQuantizer (newId);
    return true;
}

// Returns true when at least one sound got its pad. Stopping early keeps the pairs already added.
bool PluginProcessor::addSamplesToInstrument (const juce::String& instrumentId, const juce::StringArray& paths,
                                              Vec2 point)
{
    juce::ValueTree source;

    // Looks only at groups directly under the plugin, and at the first sound source found in each.
    for (const auto& group : ownPluginNode())
        if (group.hasType (TF::GROUP))
            if (const auto candidate = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
                candidate.isValid() && candidate[TF::id].toString() == instrumentId)
            {
                source = candidate;
                break;
            }

    if (!source.isValid())
        return false;

    std::vector<std::pair<juce::String, juce::File>> files; // the path text as dropped, and its file

    for (const auto& path : paths)
        if (const auto file = existingFile (path))
            files.emplace_back (path, *file);

    if (files.empty())
        return false;

    bool added = false;

    runEditTransaction (
        "Import samples",
        [&]
        {
            auto kit = source.getChildWithName (S::KIT);

            if (!kit.isValid())
            {
                kit = juce::ValueTree (S::KIT);
                source.addChild (kit, vq_touchfield::canonicalInsertionIndex (source, kit), &undoManager);
            }

            const int n = (int)files.size();
            const int cols = klom::gridColumns (n);
            // Division rounded up: 5 files in 3 columns give (5 + 2) / 3 = 2 rows.
            const int rows = (juce::jmax (n, 1) + cols - 1) / cols;
            // Kept in a local because adding a pad resets the member to -1. The loop sets it again
            // before each file: with base 2, the first three files ask for positions 2, 3 and 4.
            const int base = pendingPadStackIndex;
            int addedCount = 0;

            for (int i = 0; i < n; ++i)
            {
                if (base >= 0)
                    pendingPadStackIndex = base + i;

                const auto& [path, file] = files[(size_t)i];

                // A refused file still uses up its index, so its cell in the grid stays empty.
                if (!sampleLengthAllowed (file))
                    continue;

                auto sound = klom::kit_edit::addSound (kit, &undoManager);

                if (!sound.isValid())
                {
                    if (userMessageHook)
                        userMessageHook ("Added " + juce::String (addedCount) + " of " + juce::String (n) +
                                         " samples: the instrument's kit is full (128 sounds)");

                    break;
                }

                sound.setProperty (S::name, file.getFileNameWithoutExtension(), &undoManager);
                sound.setProperty (S::samplePath, path, &undoManager);

                const int column = i % cols;
                const int row = i / cols;
                // Centres the whole grid on the drop point: 3 columns are offset by -0.18, 0 and
                // 0.18, and 2 columns by -0.09 and 0.09.
                const Vec2 centre{point.x + ((float)(cols - 1) * -0.5f + (float)column) * dropPitch,
                                  point.y + ((float)(rows - 1) * -0.5f + (float)row) * dropPitch};

                // The pad plays the new sound through the sound's lowest note. If no pad can be
                // made, the sound is taken out again so that none stays behind without a pad, and
                // the import ends.
                if (addPadInCurrentTransaction (instrumentId, centre, klom::treeInt (sound[S::minNote], 0)) < 0)
                {
                    kit.removeChild (sound, &undoManager);
                    break;
                }

                ++addedCount;
                added = true;
            }

            // A position the editor asked for is used up by this drop, even when it stopped early.
            if (base >= 0)
                pendingPadStackIndex = -1;
        });

    return added;
}
