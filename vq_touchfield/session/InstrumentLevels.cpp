/*
 * Hands out shared level cells and passes written levels on to those that somebody still holds.
 * cellFor and write meet in a map of weak pointers under one mutex, so a cell lives exactly as
 * long as its holders. The free functions below read the map tree instead: they find the notes an
 * element plays and its sound source.
 */
#include "vq_touchfield/session/InstrumentLevels.h"

#include "vq_touchfield/IDs.h"

#include "ui_toolkit/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vq_touchfield
{
std::shared_ptr<InstrumentLevels::Cell> InstrumentLevels::cellFor (int pluginId, const juce::String& instrumentId,
                                                                   int note)
{
    // Held from the lookup to the insertion, so two threads that ask for the same key at once get
    // the same cell.
    const std::lock_guard<std::mutex> sl (lock);
    const Key key{pluginId, instrumentId, note};

    if (const auto found = cells.find (key); found != cells.end())
        if (auto live = found->second.lock())
            return live;

    // Pads come and go with every reload; now and then the dead entries go too.
    if (++creations % 64 == 0)
    {
        for (auto it = cells.begin(); it != cells.end();)
        {
            // The dead entry of the requested key is spared, because it gets its new cell right
            // after the sweep.
            if (it->second.expired() && !(it->first.pluginId == key.pluginId && it->first.note == key.note &&
                                          it->first.instrumentId == key.instrumentId))
                it = cells.erase (it);
            else
                ++it;
        }
    }

    // The map keeps just a weak pointer, so this local one must hold the cell until the caller has
    // it.
    auto cell = std::make_shared<Cell>();
    cells[key] = cell;
    return cell;
}

void InstrumentLevels::write (int pluginId, const juce::String& instrumentId, float x, int note, float y)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (const auto found = cells.find (Key{pluginId, instrumentId, note}); found != cells.end())
    {
        // The locked pointer keeps the cell alive through the three writes, even if its last
        // holder lets go meanwhile.
        if (auto live = found->second.lock())
        {
            live->x = x;
            live->y = y;
            live->lastWriteMs = klomui::nowMs();
        }
    }
}

size_t InstrumentLevels::getNumEntries() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return cells.size();
}

namespace
{
    /** A map read from XML holds its numbers as texts. */
    std::optional<int> readWholeNumber (const juce::var& value)
    {
        if (value.isInt() || value.isInt64())
            return (int)value;

        if (value.isDouble())
        {
            const auto d = (double)value;
            // 60.0 is read as 60, while 60.5 is refused. The size limit also keeps infinity and
            // values too large for an int away from the cast; NaN already fails the first
            // comparison.
            return d == std::floor (d) && std::abs (d) < 1.0e6 ? std::optional<int> ((int)d) : std::nullopt;
        }

        if (value.isString())
        {
            const auto text = value.toString().trim();

            // At most six digits, with or without a minus, so the conversion cannot overflow. "60"
            // and " -1 " are read, "6.0" and "+5" are not.
            if ((text.isNotEmpty() && text.length() < 7 && text.containsOnly ("0123456789")) ||
                (text.startsWithChar ('-') && text.length() > 1 && text.length() < 8 &&
                 text.substring (1).containsOnly ("0123456789")))
                return text.getIntValue();
        }

        return std::nullopt;
    }

    void collectNotes (const juce::ValueTree& tree, std::vector<int>& notes)
    {
        for (const auto& child : tree)
        {
            if (child.hasType (IDs::NOTE))
            {
                if (const auto note = readWholeNumber (child.getProperty (IDs::note)); note.has_value())
                {
                    // Duplicates are searched for in the list itself, which keeps the order of
                    // first meeting and can never grow beyond 128 notes.
                    if (*note >= 0 && *note <= 127 && std::find (notes.begin(), notes.end(), *note) == notes.end())
                        notes.push_back (*note);
                }
            }

            // Every child is searched, a NOTE too, after its own note has been taken; that makes
            // the order parent before children.
            collectNotes (child, notes);
        }
    }
} // namespace

std::vector<int> InstrumentLevels::notesPlayedBy (const juce::ValueTree& subtree)
{
    std::vector<int> notes;
    collectNotes (subtree, notes);
    return notes;
}

juce::ValueTree findSoundSource (const juce::ValueTree& element)
{
    if (!element.isValid())
        return {};

    if (element.hasType (IDs::SOUND_SOURCE))
        return element;

    // The first branch that holds a sound source ends the search, so later siblings are not
    // visited.
    for (const auto& child : element)
        if (auto found = findSoundSource (child); found.isValid())
            return found;

    return {};
}
} // namespace vq_touchfield
