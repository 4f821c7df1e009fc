/*
 * Adds, copies and renumbers the sounds of a kit while keeping the notes that play them in step. A
 * new sound enters one note above the highest the kit names; duplicateSound then calls renumber,
 * which lays the ranges end to end in kit order and moves the notes in the given scope along.
 * separateSharedSounds repeats that copying until each played sound has one note under the group's
 * pads, or no further copy can be made. Trees are handles to shared nodes, so a sound held by a
 * caller shows its new numbers after renumbering.
 */
#include "plugin/model/kit/KitSounds.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <map>
#include <vector>

namespace TF = vq_touchfield::IDs;

namespace klom::kit_edit
{
namespace
{
    constexpr int topNote = 127;
    // Each pass makes at most one copy, so this also limits how many copies one call can add.
    constexpr int maxSeparationPasses = 256;

    struct NoteRange
    {
        int low = 0, high = 0, root = 0;
    };

    // The high end is raised to the low end when it is missing or smaller, so a range holds at
    // least one note: a minimum of 40 with a maximum of 38 reads as 40 to 40. A missing root reads
    // as the low note.
    NoteRange rangeOf (const juce::ValueTree& sound)
    {
        NoteRange range;
        range.low = treeInt (sound[SoundIDs::minNote], 0);
        range.high = std::max (range.low, treeInt (sound[SoundIDs::maxNote], range.low));
        range.root = treeInt (sound[SoundIDs::playbackRootNote], range.low);
        return range;
    }

    std::vector<juce::ValueTree> soundsOf (const juce::ValueTree& kit)
    {
        std::vector<juce::ValueTree> sounds;

        for (const auto& child : kit)
            if (child.hasType (SoundIDs::SOUND))
                sounds.push_back (child);

        return sounds;
    }

    /** The first sound in kit order whose range holds the note, or invalid. */
    juce::ValueTree soundPlaying (const std::vector<juce::ValueTree>& sounds, int note)
    {
        for (const auto& sound : sounds)
            if (const auto range = rangeOf (sound); note >= range.low && note <= range.high)
                return sound;

        return {};
    }

    /** The highest note the kit's sounds name, -1 when none does. */
    int topOf (const juce::ValueTree& kit)
    {
        // Both ends are checked, since a sound may lack `maxNote` or have one below its `minNote`.
        return std::max (highestSoundValue (kit, SoundIDs::maxNote, -1),
                         highestSoundValue (kit, SoundIDs::minNote, -1));
    }

    // Looks below the node but not at it, so a caller that may pass a `NOTE` itself has to add it
    // first, as renumber does.
    void collectNotes (const juce::ValueTree& node, std::vector<juce::ValueTree>& notes)
    {
        for (const auto& child : node)
        {
            if (child.hasType (TF::NOTE) && child.hasProperty (TF::note))
                notes.push_back (child);

            collectNotes (child, notes);
        }
    }

    int clampNote (long long note) { return (int)std::min<long long> (note, topNote); }
} // namespace

// The result does not fall below `start`, which is what callers get from a kit where no sound has
// the property.
int highestSoundValue (const juce::ValueTree& kit, const juce::Identifier& property, int start)
{
    auto highest = start;

    for (const auto& sound : kit)
        if (sound.hasType (SoundIDs::SOUND) && sound.hasProperty (property))
            highest = std::max (highest, treeInt (sound[property], 0));

    return highest;
}

void seedHoldDefaults (juce::ValueTree sound)
{
    // Written without undo, so this suits a sound not yet in a kit: in addSound the later append
    // is the one step to undo.
    for (const auto& hold : {SoundIDs::gainHold, SoundIDs::pitchHold, SoundIDs::filterHold})
        if (!sound.hasProperty (hold))
            sound.setProperty (hold, 25.0, nullptr);
}

juce::ValueTree addSound (juce::ValueTree kit, juce::UndoManager* undoManager)
{
    if (!kit.isValid())
        return {};

    // An empty kit gives -1 here, so its first sound gets note 0, id 1 and the name "Sound 1". At
    // note 127 there is no room left and nothing is added.
    const auto top = topOf (kit);

    if (top >= topNote)
        return {};

    const auto note = top + 1;
    const auto id = highestSoundValue (kit, SoundIDs::soundId, 0) + 1;
    juce::ValueTree sound (SoundIDs::SOUND, {{SoundIDs::soundId, id},
                                             {SoundIDs::name, "Sound " + juce::String (id)},
                                             {SoundIDs::minNote, note},
                                             {SoundIDs::maxNote, note},
                                             {SoundIDs::playbackRootNote, note}});
    seedHoldDefaults (sound);
    kit.appendChild (sound, undoManager);
    return sound;
}

juce::ValueTree duplicateSound (juce::ValueTree kit, const juce::ValueTree& source, int position, juce::ValueTree scope,
                                juce::UndoManager* undoManager)
{
    if (!kit.isValid() || !source.isValid())
        return {};

    const auto top = topOf (kit);

    if (top >= topNote)
        return {};

    // The copy gets a single note however wide the source's range is. Its root keeps the same
    // distance from the low note: low 40 and root 43 copied to note 50 give root 53.
    const auto note = top + 1;
    const auto sourceLow = treeInt (source[SoundIDs::minNote], 0);
    const auto sourceRoot = treeInt (source[SoundIDs::playbackRootNote], sourceLow);

    // The copy is completed while still detached, so its own property writes need no undo; adding
    // it to the kit is the undoable step.
    auto copy = source.createCopy();
    copy.setProperty (SoundIDs::soundId, highestSoundValue (kit, SoundIDs::soundId, 0) + 1, nullptr);
    // A sound that cut itself now cuts its copy's own id.
    cuts::copyCutsBetweenSounds (copy, treeInt (source[SoundIDs::soundId], -1), true, nullptr);
    copy.setProperty (SoundIDs::minNote, note, nullptr);
    copy.setProperty (SoundIDs::maxNote, note, nullptr);
    copy.setProperty (SoundIDs::playbackRootNote,
                      (int)juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                    (long long)note - sourceLow + sourceRoot),
                      nullptr);

    const auto sounds = soundsOf (kit);
    // `position` counts sounds, while addChild counts all children, so the sound standing there is
    // turned into a child index. Any position outside the list gives -1, which appends.
    const auto index = position >= 0 && position < (int)sounds.size() ? kit.indexOf (sounds[(size_t)position]) : -1;
    kit.addChild (copy, index, undoManager);

    // The copy entered above the notes that the kit's sounds name; this moves it to the number
    // that fits its place and shifts the sounds behind it.
    renumber (kit, scope, undoManager);
    return copy;
}

// Ranges keep their width and start from the lowest existing note. In kit order, 36 to 36, 40 to
// 42 and 38 to 38 become 36, 37 to 39 and 40, so a note 41 turns into 38 and a note 38 into 40.
// Ranges that would pass 127 are cut there.
void renumber (juce::ValueTree kit, juce::ValueTree scope, juce::UndoManager* undoManager)
{
    const auto sounds = soundsOf (kit);

    if (sounds.empty())
        return;

    // Each sound's old range and how far it moves; a note that several ranges
    // hold follows the first of them.
    struct Move
    {
        int low, high;
        long long shift;
    };

    std::vector<Move> moves;
    long long next = std::numeric_limits<long long>::max();

    for (const auto& sound : sounds)
        next = std::min (next, (long long)treeInt (sound[SoundIDs::minNote], 0));

    for (auto sound : sounds)
    {
        const auto range = rangeOf (sound);
        const auto start = std::min<long long> (next, topNote);
        const auto shift = start - range.low;
        const auto newHigh = std::min<long long> ((long long)range.high + shift, topNote);
        // Recorded even for a shift of 0, so that a note in an unmoved range stops at it instead
        // of following a later range that overlaps.
        moves.push_back ({range.low, range.high, shift});

        // Sounds already in place are not written, which adds no undo steps for them. The root
        // moves by the same shift but is held to the int range, not to 127.
        if (start != range.low || newHigh != range.high)
        {
            sound.setProperty (SoundIDs::minNote, (int)start, undoManager);
            sound.setProperty (SoundIDs::maxNote, (int)newHigh, undoManager);
            sound.setProperty (SoundIDs::playbackRootNote,
                               (int)juce::jlimit<long long> (std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max(), range.root + shift),
                               undoManager);
        }

        next = newHigh + 1;
    }

    std::vector<juce::ValueTree> notes;

    // An invalid scope yields no notes, so then just the kit is renumbered.
    if (scope.hasType (TF::NOTE) && scope.hasProperty (TF::note))
        notes.push_back (scope);

    collectNotes (scope, notes);

    for (auto node : notes)
    {
        const auto note = treeInt (node[TF::note], 0);

        // Matching uses the old ranges and stops at the first hit, so a note is moved once even
        // when its new value lies in another sound's old range. Notes outside all old ranges stay
        // as they are.
        for (const auto& move : moves)
            if (note >= move.low && note <= move.high)
            {
                if (const auto moved = clampNote (note + move.shift); moved != note)
                    node.setProperty (TF::note, moved, undoManager);

                break;
            }
    }
}

void separateSharedSounds (juce::ValueTree group, juce::ValueTree kit, juce::UndoManager* undoManager)
{
    // Sounds and notes are read again in every pass, because duplicateSound renumbers both. With
    // sounds 36 and 37 and pad notes 36, 36 and 37, the first pass copies sound 36 behind itself,
    // which makes the notes 36, 37 and 38; the second finds nothing shared and returns.
    for (int pass = 0; pass < maxSeparationPasses; ++pass)
    {
        std::vector<juce::ValueTree> notes;

        for (const auto& pad : group)
            if (pad.hasType (TF::PAD))
                collectNotes (pad, notes);

        const auto sounds = soundsOf (kit);
        std::vector<juce::ValueTree> owned;
        juce::ValueTree sharedNote, sharedSound;

        for (const auto& note : notes)
        {
            const auto sound = soundPlaying (sounds, treeInt (note[TF::note], 0));

            if (!sound.isValid())
                continue;

            // The first note to play a sound keeps it. Ownership goes by note, not by pad, so two
            // notes within one pad count as sharing too.
            if (std::find (owned.begin(), owned.end(), sound) == owned.end())
            {
                owned.push_back (sound);
                continue;
            }

            sharedNote = note;
            sharedSound = sound;
            break;
        }

        if (!sharedNote.isValid())
            return;

        // This is the place just behind the shared sound. When that sound is the last, the
        // position equals the list size and duplicateSound appends the copy.
        const auto position = (int)(std::find (sounds.begin(), sounds.end(), sharedSound) - sounds.begin()) + 1;
        const auto copy = duplicateSound (kit, sharedSound, position, group, undoManager);

        // A kit that has reached note 127 takes no copy, so the remaining notes go on sharing.
        if (!copy.isValid())
            return;

        // Must follow the duplication: renumbering has moved the shared note along with the
        // original sound, and the copy's `minNote` is final only now.
        sharedNote.setProperty (TF::note, copy[SoundIDs::minNote], undoManager);
    }
}
} // namespace klom::kit_edit
