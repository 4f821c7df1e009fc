/*
 * Deletes a sound by clearing what points at it while its id and note range can still be read, and
 * takes the sound itself out near the end. The freed notes are worked out first, from the kit as
 * it stands. Group notes, macro mappings, saved kit entries and cut lists follow, and renumbering
 * comes last because it moves the remaining sounds to new notes.
 */
#include "plugin/model/kit/SoundDeletion.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "plugin/model/macros/Macros.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <set>
#include <vector>

namespace klom::kit_edit
{
namespace TF = vq_touchfield::IDs;

namespace
{
    constexpr int lowestNote = 0;
    constexpr int highestNote = 127;

    /** A stored note limited to the MIDI range: a peer's map may hold anything. */
    int midiNote (const juce::var& value, int fallback)
    {
        return std::clamp (treeInt (value, fallback), lowestNote, highestNote);
    }

    // Gathers the nodes instead of removing them on the way, because a removal would shift the
    // children this loop is walking through.
    void collectNotesOn (const juce::ValueTree& node, const std::set<int>& notes, std::vector<juce::ValueTree>& found)
    {
        if (node.hasType (TF::NOTE) && node.hasProperty (TF::note) && notes.count (treeInt (node[TF::note], 0)) > 0)
            found.push_back (node);

        for (const auto& child : node)
            collectNotesOn (child, notes, found);
    }
} // namespace

juce::ValueTree findSoundById (const juce::ValueTree& node, int soundId)
{
    for (const auto& sound : node.getChildWithName (SoundIDs::KIT))
        if (sound.hasType (SoundIDs::SOUND) && treeInt (sound[SoundIDs::soundId], -1) == soundId)
            return sound;

    return {};
}

void deleteSound (juce::ValueTree kit, juce::ValueTree sound, juce::ValueTree group, juce::UndoManager* undoManager)
{
    // Checked before anything is touched, so a sound from another kit leaves the model unchanged.
    if (!kit.isValid() || !sound.isValid() || kit.indexOf (sound) < 0)
        return;

    // The notes only this sound answers to.
    const int low = midiNote (sound[SoundIDs::minNote], 0);
    const int high = std::max (midiNote (sound[SoundIDs::maxNote], low), low);
    std::set<int> freed;

    for (int note = low; note <= high; ++note)
        freed.insert (note);

    // Notes that another sound also answers to are kept. Deleting a sound on 36 to 38 beside one
    // on 38 to 40 frees 36 and 37 only.
    for (const auto& other : kit)
    {
        if (other == sound || !other.hasType (SoundIDs::SOUND))
            continue;

        const int otherLow = midiNote (other[SoundIDs::minNote], 0);
        const int otherHigh = midiNote (other[SoundIDs::maxNote], highestNote);

        for (int note = otherLow; note <= otherHigh; ++note)
            freed.erase (note);
    }

    std::vector<juce::ValueTree> notes;

    if (group.isValid() && !freed.empty())
        collectNotesOn (group, freed, notes);

    // Must happen before the renumbering: if the sound on 37 goes and its neighbour moves from 38
    // to 37, a `NOTE` left on 37 would start to play the neighbour.
    for (auto& note : notes)
        note.getParent().removeChild (note, undoManager);

    const int id = treeInt (sound[SoundIDs::soundId], -1);
    auto owner = kit.getParent();

    // Macro mappings and saved kits hang on the kit's parent, so a kit outside a `SOUND_SOURCE`
    // skips this part.
    if (owner.hasType (TF::SOUND_SOURCE))
    {
        for (int number = 1; number <= macros::numMacros; ++number)
            for (auto& mapping : macros::mappingsOf (owner, number))
                if (macros::parseParamRef (mapping[IDs::parameter].toString()).soundId == id)
                    macros::unmapParameter (mapping, undoManager);

        for (auto preset : kits::kitPresets (owner))
            for (int i = preset.getNumChildren(); --i >= 0;)
                if (const auto entry = preset.getChild (i);
                    entry.hasType (IDs::KIT_SAMPLE) && treeInt (entry[SoundIDs::soundId], -1) == id)
                    preset.removeChild (i, undoManager);
    }

    for (const auto& other : kit)
    {
        if (!other.hasType (SoundIDs::SOUND))
            continue;

        const auto list = cuts::parseList (other[SoundIDs::cuts].toString());

        // Sounds whose list does not name the id are left alone, which avoids needless changes in
        // the undo manager.
        if (std::find (list.begin(), list.end(), id) != list.end())
            cuts::setCuts (kit, treeInt (other[SoundIDs::soundId], -1), id, false, undoManager);
    }

    kit.removeChild (sound, undoManager);
    // Runs after the removal so that the deleted sound no longer takes up a place among the
    // consecutive notes.
    renumber (kit, group, undoManager);
}
} // namespace klom::kit_edit
