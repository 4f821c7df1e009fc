// The one road for edits that can change which sounds a pad's gestures play:
// the edit and the kit's repairs around it as one undo step.

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/model/kit/SoundDeletion.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

#include <set>

namespace
{
namespace TF = vq_touchfield::IDs;
using klom::cuts::PadRow;

// A sound played by several pads counts once, so it is missing from a later set only when no pad
// plays it any more.
std::set<int> soundsIn (const std::vector<PadRow>& rows)
{
    std::set<int> sounds;

    for (const auto& row : rows)
        sounds.insert (row.soundIds.begin(), row.soundIds.end());

    return sounds;
}

// Each pair works in one direction, cutter to target. A mutual choke needs the swapped pairs as
// well.
void setAll (juce::ValueTree kit, const std::vector<std::pair<int, int>>& pairs, juce::UndoManager* undo)
{
    for (const auto& [cutter, target] : pairs)
        klom::cuts::setCuts (kit, cutter, target, true, undo);
}

/** Chokes a pad had reach the sounds it gained: pads that choked all of it
    choke the new sounds, the new sounds choke what it choked entirely, and a
    pad whose sounds all choked each other keeps doing so with the new ones. */
void carryChokesOver (juce::ValueTree kit, const std::vector<PadRow>& before, const std::vector<PadRow>& now,
                      juce::UndoManager* undo)
{
    using klom::cuts::allCut;
    using klom::cuts::pairsBetween;

    for (const auto& row : now)
    {
        const auto old =
            std::find_if (before.begin(), before.end(), [&] (const PadRow& r) { return r.widgetId == row.widgetId; });

        // A pad that did not exist before has no earlier chokes to extend.
        if (old == before.end())
            continue;

        std::vector<int> added;

        // Only gained sounds matter here. A pad that merely lost sounds leaves this list empty and
        // is skipped.
        for (const auto soundId : row.soundIds)
            if (std::find (old->soundIds.begin(), old->soundIds.end(), soundId) == old->soundIds.end())
                added.push_back (soundId);

        if (added.empty())
            continue;

        for (const auto& other : before)
        {
            if (other.widgetId == row.widgetId)
                continue;

            // The test uses the sounds the pad had before, because the gained ones have no chokes
            // from this relation yet. If pad A plays sound 1, pad B plays 2 and gains 3, and 1
            // cuts 2, then 1 is now made to cut 3 too. The next test does the same in the other
            // direction.
            if (allCut (kit, other.soundIds, old->soundIds))
                setAll (kit, pairsBetween (other.soundIds, added), undo);

            if (allCut (kit, old->soundIds, other.soundIds))
                setAll (kit, pairsBetween (added, other.soundIds), undo);
        }

        // Needs at least two old sounds, since a single one says nothing about sounds choking each
        // other. If 4 and 5 cut each other and 6 joins them, 6 cuts both and both cut 6.
        if (old->soundIds.size() >= 2 && allCut (kit, old->soundIds, old->soundIds))
        {
            setAll (kit, pairsBetween (added, old->soundIds), undo);
            setAll (kit, pairsBetween (old->soundIds, added), undo);
        }
    }
}
} // namespace

// The order matters: record what the pads play, run the edit, separate shared sounds, delete the
// sounds that fell silent, then extend the chokes. All of it shares one transaction, so a single
// undo takes back the edit together with its repairs.
void PluginProcessor::editPadGestures (const juce::String& instrumentId, const juce::String& transactionName,
                                       const std::function<void()>& edit)
{
    runEditTransaction (transactionName,
                        [&]
                        {
                            auto* undo = &undoManager;
                            const auto group = klom::groupOfInstrument (ownPluginNode(), instrumentId);
                            const auto soundSource = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
                            auto kit = soundSource.getChildWithName (klom::SoundIDs::KIT);

                            std::vector<PadRow> rowsBefore;
                            std::set<int> soundsBefore;

                            // Must be read before the edit, which may change the very rows that
                            // the repairs compare against. An instrument without a KIT at this
                            // point gets the edit and the quantizer sync, but no repairs.
                            if (kit.isValid())
                            {
                                rowsBefore = klom::cuts::padRows (group, kit);
                                soundsBefore = soundsIn (rowsBefore);
                            }

                            // An empty edit runs the repairs only.
                            if (edit)
                                edit();

                            if (kit.isValid())
                            {
                                // Runs before the second reading because it can change which
                                // sounds the pads play.
                                klom::kit_edit::separateSharedSounds (group, kit, undo);
                                const auto soundsAfter = soundsIn (klom::cuts::padRows (group, kit));

                                // Deletes only sounds that some pad played before and none plays
                                // now. Kit sounds that were already without a pad are left alone,
                                // and an id that can no longer be found is skipped.
                                for (const auto soundId : soundsBefore)
                                    if (soundsAfter.count (soundId) == 0)
                                        if (auto sound = klom::kit_edit::findSoundById (soundSource, soundId);
                                            sound.isValid())
                                            klom::kit_edit::deleteSound (kit, sound, group, undo);

                                // The rows are read once more, so the chokes follow the kit as it
                                // stands after the separation and deletions.
                                if (!rowsBefore.empty())
                                    carryChokesOver (kit, rowsBefore, klom::cuts::padRows (group, kit), undo);
                            }

                            syncInstrumentQuantizer (instrumentId);
                        });
}
