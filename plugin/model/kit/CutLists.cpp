/*
 * Reads and writes lists of ids as comma-separated text, and answers and edits which sound of a
 * kit silences which. Edits follow one path: parseList turns the `cuts` text into distinct ids,
 * the vector is changed, and joinList writes it back, with an empty result removing the property.
 * An edit that writes thereby also tidies the list, since repeats and negative entries in the old
 * text are not carried over.
 */
#include "plugin/model/kit/CutLists.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/TreeNumbers.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace klom::cuts
{
juce::StringArray listPieces (const juce::String& text, ListEntries entries)
{
    juce::StringArray pieces;

    for (auto piece : juce::StringArray::fromTokens (text, ",", ""))
        if (piece = piece.trim(); piece.isNotEmpty() && (entries == ListEntries::asWritten || !pieces.contains (piece)))
            pieces.add (piece);

    return pieces;
}

std::vector<int> readList (const juce::String& text, ListEntries entries)
{
    std::vector<int> values;

    // Pieces are taken as written because "7" and "07" differ as text, yet both read as 7; repeats
    // can only be told apart after the conversion. With distinctIds, "3, 3, -1, x" gives 3 and 0.
    for (const auto& piece : listPieces (text, ListEntries::asWritten))
    {
        // strtoll saturates at its own range; the int range is narrower.
        const auto wide = std::strtoll (piece.toRawUTF8(), nullptr, 10);
        const auto value = (int)std::clamp (wide, (long long)std::numeric_limits<int>::min(),
                                            (long long)std::numeric_limits<int>::max());

        if (entries == ListEntries::asWritten ||
            (value >= 0 && std::find (values.begin(), values.end(), value) == values.end()))
            values.push_back (value);
    }

    return values;
}

std::vector<int> parseList (const juce::String& text) { return readList (text, ListEntries::distinctIds); }

juce::String joinList (const std::vector<int>& values)
{
    juce::StringArray texts;

    for (const auto value : values)
        texts.add (juce::String (value));

    return texts.joinIntoString (",");
}

void copyCutsBetweenSounds (juce::ValueTree sound, int oldId, bool keepOthers, juce::UndoManager* undoManager)
{
    const int newId = treeInt (sound[SoundIDs::soundId], -1);
    std::vector<int> result;

    for (auto value : parseList (sound[SoundIDs::cuts].toString()))
    {
        // With old id 3, new id 9 and the list "3,5,9", keepOthers gives "9,5", since the last 9
        // repeats the rewritten one; without it the result is "9".
        if (value == oldId)
            value = newId;

        if ((keepOthers || value == newId) && std::find (result.begin(), result.end(), value) == result.end())
            result.push_back (value);
    }

    if (result.empty())
        sound.removeProperty (SoundIDs::cuts, undoManager);
    else
        sound.setProperty (SoundIDs::cuts, joinList (result), undoManager);
}

namespace
{
    juce::ValueTree soundWithId (const juce::ValueTree& kit, int soundId)
    {
        // The first child with the id wins. The returned handle shares the kit's node, so writing
        // through it changes the kit.
        for (const auto& child : kit)
            if (child.hasType (SoundIDs::SOUND) && treeInt (child[SoundIDs::soundId], -1) == soundId)
                return child;

        return {};
    }
} // namespace

std::vector<std::pair<int, int>> pairsBetween (const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<std::pair<int, int>> pairs;

    for (const auto cutter : a)
        for (const auto target : b)
            if (cutter != target)
                pairs.emplace_back (cutter, target);

    return pairs;
}

bool allCut (const juce::ValueTree& kit, const std::vector<int>& a, const std::vector<int>& b)
{
    const auto pairs = pairsBetween (a, b);

    // Without this test the loop would not run, and a sound compared with only itself would count
    // as cutting.
    if (pairs.empty())
        return false;

    for (const auto& [cutter, target] : pairs)
    {
        const auto sound = soundWithId (kit, cutter);

        if (!sound.isValid())
            return false;

        const auto list = parseList (sound[SoundIDs::cuts].toString());

        if (std::find (list.begin(), list.end(), target) == list.end())
            return false;
    }

    return true;
}

void setCuts (juce::ValueTree kit, int cutter, int target, bool on, juce::UndoManager* undoManager)
{
    auto cutterSound = soundWithId (kit, cutter);

    if (!cutterSound.isValid() || !soundWithId (kit, target).isValid())
        return;

    auto list = parseList (cutterSound[SoundIDs::cuts].toString());
    const auto found = std::find (list.begin(), list.end(), target);

    // Already in the wanted state, so no property is written and no undo step arises. Past this
    // point `found` is a real entry whenever on is false, which erase needs.
    if (on == (found != list.end()))
        return;

    if (on)
        list.push_back (target);
    else
        list.erase (found);

    if (list.empty())
        cutterSound.removeProperty (SoundIDs::cuts, undoManager);
    else
        cutterSound.setProperty (SoundIDs::cuts, joinList (list), undoManager);
}
} // namespace klom::cuts
