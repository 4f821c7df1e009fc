/*
 * Joins two trees on note numbers: the kit is indexed once by `minNote`, then the notes of each
 * pad's gestures are looked up in that index. Positions count `PAD` children only, so other
 * children of a group shift neither numbers nor labels. The rows hold copied ids and text, so they
 * do not follow later edits of the trees.
 */
#include "plugin/model/kit/PadRows.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <unordered_map>

namespace klom
{
namespace TF = vq_touchfield::IDs;

// Walks the siblings up to the pad, so the cost grows with its position; `padRows` keeps its own
// counter instead of calling this for every pad. With the children `PAD`, another type, `PAD`, the
// last one gets 2.
int padNumber (const juce::ValueTree& pad)
{
    const auto parent = pad.getParent();

    if (!parent.hasType (TF::GROUP) || !pad.hasType (TF::PAD))
        return 0;

    int number = 0;

    for (const auto& child : parent)
    {
        if (!child.hasType (TF::PAD))
            continue;

        ++number;

        if (child == pad)
            return number;
    }

    return 0;
}
} // namespace klom

namespace klom::cuts
{
namespace
{
    // A number below 1 stands for "no position". The name is trimmed first, so one made of spaces
    // counts as unnamed.
    juce::String labelFor (const juce::ValueTree& pad, int number)
    {
        const auto name = pad[IDs::padName].toString().trim();

        if (name.isNotEmpty())
            return number >= 1 ? juce::String (number) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + name
                               : name;

        return number >= 1 ? "PAD " + juce::String (number) : juce::String();
    }
} // namespace

juce::String padLabel (const juce::ValueTree& pad) { return labelFor (pad, padNumber (pad)); }

std::vector<PadRow> padRows (const juce::ValueTree& group, const juce::ValueTree& kit)
{
    // The kit's soundIds by minNote, in child order: one pass over the kit
    // instead of one per note.
    std::unordered_map<int, std::vector<int>> soundsOnNote;

    // Only the lowest note of a sound is indexed: one with `minNote` 36 is found by a `NOTE` on 36
    // and by no other. Several sounds may share a note.
    for (const auto& sound : kit)
        if (sound.hasType (SoundIDs::SOUND))
            soundsOnNote[treeInt (sound[SoundIDs::minNote], 0)].push_back (treeInt (sound[SoundIDs::soundId], -1));

    std::vector<PadRow> rows;
    int counter = 0;

    for (const auto& pad : group)
    {
        if (!pad.hasType (TF::PAD))
            continue;

        PadRow row;
        // Counted before the row is known to be kept, so a pad without sounds leaves a gap: the
        // rows may carry the numbers 1 and 3.
        row.number = ++counter;
        row.label = labelFor (pad, group.hasType (TF::GROUP) ? counter : 0);
        row.widgetId = treeInt (pad[TF::widgetId], -1);

        for (int gesture = 0; gesture < pad_gesture_edit::gestures::count; ++gesture)
        {
            GestureSounds entry{gesture, {}};

            for (const auto note : pad_gesture_edit::gestureNotes (pad, gesture))
            {
                const auto found = soundsOnNote.find (note);

                if (found == soundsOnNote.end())
                    continue;

                for (const auto soundId : found->second)
                {
                    entry.soundIds.push_back (soundId);

                    // The pad's list drops repeats across all its gestures, while the gesture's
                    // own list above keeps them.
                    if (std::find (row.soundIds.begin(), row.soundIds.end(), soundId) == row.soundIds.end())
                        row.soundIds.push_back (soundId);
                }
            }

            if (!entry.soundIds.empty())
                row.gestures.push_back (std::move (entry));
        }

        if (!row.soundIds.empty())
            rows.push_back (std::move (row));
    }

    return rows;
}
} // namespace klom::cuts
