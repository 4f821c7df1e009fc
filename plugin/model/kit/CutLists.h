#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

/** A sound's cut list: the `soundId`s of the sounds it silences, held as a
    comma-separated text in its `cuts`. An instrument's `cuts` is a list of the
    same form, of the ids of the instruments it chokes. */
namespace klom::cuts
{
/** Which entries of a list a read keeps. */
enum class ListEntries
{
    /** Every entry, in order, repeats included: a sound's list as the sampler
        applies it. */
    asWritten,
    /** The first of equal entries only, and of numbers only those that can be
        an id (0 or more): the kit's lists that edits work on, and an
        instrument's list of the instruments it chokes. */
    distinctIds,
};

/** The one reading of a comma list: split at every "," (no quoting), each
    piece trimmed, empty pieces skipped, in order. */
juce::StringArray listPieces (const juce::String& text, ListEntries entries);

/** The pieces of listPieces (as written), each read like C's decimal
    conversion (leading sign and digits, none reads as 0), saturating at the
    int range; then the entries the rule keeps. */
std::vector<int> readList (const juce::String& text, ListEntries entries);

/** The kit's reading of a cut list: readList of its distinct ids. */
std::vector<int> parseList (const juce::String& text);

/** The values in decimal, joined with "," and no spaces. */
juce::String joinList (const std::vector<int>& values);

/** Rewrites the cut list of a sound that just received a new `soundId` (-1
    when it has none): every oldId becomes the new id; the other entries stay
    only when keepOthers is set; repeats go. An empty result removes `cuts`.
    Through the undo manager, which may be nullptr. */
void copyCutsBetweenSounds (juce::ValueTree sound, int oldId, bool keepOthers, juce::UndoManager* undoManager);

/** Every (a, b) with a from the first list and b from the second, a != b;
    the first list in the outer loop. */
std::vector<std::pair<int, int>> pairsBetween (const std::vector<int>& a, const std::vector<int>& b);

/** True when every sound of a cuts every sound of b (pairs of a sound with
    itself left out); false when there is no pair, or when a pair's cutter is
    not in the kit. */
bool allCut (const juce::ValueTree& kit, const std::vector<int>& a, const std::vector<int>& b);

/** Adds the target to the cutter's list (on) or removes its first entry
    (off). Nothing changes unless both sounds are in the kit, or when the
    entry already is (on) or is not (off) there. An empty list removes `cuts`.
    Through the undo manager, which may be nullptr. */
void setCuts (juce::ValueTree kit, int cutter, int target, bool on, juce::UndoManager* undoManager);
} // namespace klom::cuts
