/*
 * Moves instruments into and out of a plugin tree. For placing, collectUsedIds and
 * collectPipelineIds gather the numbers already taken, placeGroup gives the new group free ones
 * and shifts its pads, and markPlaced records the box they ended up in. For saving,
 * makeInstrumentTree does the reverse: it copies a group, centres its pads on the origin and
 * writes the layout hints that instrument_file::parse reads. The sets of used numbers are shared
 * state, since each number handed out is entered at once and groups placed in turn with the same
 * sets do not collide.
 */
#include "plugin/model/placement/InstrumentPlacement.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SlotIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TF = vq_touchfield::IDs;

namespace klom
{
juce::StringArray splitCuts (const juce::String& text)
{
    return cuts::listPieces (text, cuts::ListEntries::distinctIds);
}

// Gives at most one source for each top-level group, the one the search finds first. Groups
// without a source are left out, so an index here need not be the group's index in the plugin.
std::vector<juce::ValueTree> instrumentsOf (const juce::ValueTree& plugin)
{
    std::vector<juce::ValueTree> instruments;

    for (const auto& child : plugin)
        if (child.hasType (TF::GROUP))
            if (auto source = findChildOfTypeRecursively (child, TF::SOUND_SOURCE); source.isValid())
                instruments.push_back (source);

    return instruments;
}
} // namespace klom

namespace klom::instrument_placement
{
namespace
{
    bool isWidget (const juce::ValueTree& node)
    {
        return node.hasType (TF::PAD) || node.hasType (TF::SVG_WIDGET) || node.hasType (TF::PROGRESS) ||
               node.hasType (TF::TEXT_WIDGET);
    }

    bool isPlayedGesture (const juce::ValueTree& node)
    {
        return node.hasType (TF::TOUCH) || node.hasType (TF::TOP) || node.hasType (TF::BOTTOM) ||
               node.hasType (TF::LEFT) || node.hasType (TF::RIGHT);
    }

    /** The smallest number from first up to last that the set lacks, inserted; nullopt when all are taken. */
    std::optional<int> take (std::set<int>& used, int first, int last)
    {
        // The insertion is both the test and the reservation. With 0, 1 and 3 taken, two calls
        // from 0 give 2 and then 4.
        for (int n = first; n <= last; ++n)
            if (used.insert (n).second)
                return n;

        return std::nullopt;
    }
} // namespace

// Looks only at what lies below the given tree. Pipeline ids are not gathered here;
// collectPipelineIds does that into a set of its own.
UsedIds collectUsedIds (const juce::ValueTree& tree)
{
    UsedIds used;

    for (const auto& top : tree)
        preOrder (top,
                  [&] (const juce::ValueTree& c)
                  {
                      if (isWidget (c) && c.hasProperty (TF::widgetId))
                          used.widgetIds.insert ((int)c[TF::widgetId]);

                      if (c.hasType (TF::GROUP) && c.hasProperty (TF::groupId))
                          used.groupIds.insert ((int)c[TF::groupId]);

                      if (c.hasType (TF::PAD))
                          for (const auto& n : c)
                              if (isPlayedGesture (n))
                              {
                                  if (n.hasProperty (TF::note))
                                      used.notes.insert ((int)n[TF::note]);

                                  // Both axes draw on one set, so a controller used for x is also
                                  // taken for y.
                                  for (const auto& axis : {TF::ccx, TF::ccy})
                                      if (n.hasProperty (axis))
                                          used.controllers.insert ((int)n[axis]);
                              }
                  });

    return used;
}

void collectPipelineIds (const juce::ValueTree& tree, std::set<int>& ids)
{
    preOrder (tree,
              [&] (const juce::ValueTree& node)
              {
                  if (node.hasProperty (TF::pipelineId))
                      ids.insert ((int)node[TF::pipelineId]);
              });
}

// The sets must already hold the numbers of the tree the group will join, or the new ones may
// repeat them. The group is changed in place and without undo.
void placeGroup (juce::ValueTree group, instrument_file::Vec2 position, UsedIds& used, const juce::String& newId)
{
    constexpr int idLimit = 1000000;
    // If the whole range is taken the id becomes -1; pads below are treated the same way.
    group.setProperty (TF::groupId, take (used.groupIds, 0, idLimit).value_or (-1), nullptr);

    // markPlaced derives "placed" and "slotBox" from pad positions, so any that came with the
    // group would no longer fit once the pads are shifted.
    for (const auto* marker : {"slot", "slotSquare", "slotBox", "placed"})
        group.removeProperty (marker, nullptr);

    if (auto source = findChildOfTypeRecursively (group, TF::SOUND_SOURCE); source.isValid())
    {
        if (source.hasProperty (TF::id))
        {
            // The old id has to be read before it is overwritten further down. With id 3 and new
            // id 9, sends to "sound-source:3" are turned to "sound-source:9", while sends to other
            // sources stay as they are.
            const auto oldDestination = "sound-source:" + source[TF::id].toString();
            const auto newDestination = "sound-source:" + newId;
            const juce::Identifier destination ("destination");

            preOrder (group,
                      [&] (juce::ValueTree node)
                      {
                          if (node.hasType (TF::SEND) && node[destination].toString() == oldDestination)
                              node.setProperty (destination, newDestination, nullptr);
                      });
        }

        source.setProperty (TF::id, newId, nullptr);
    }

    preOrder (group,
              [&] (juce::ValueTree node)
              {
                  // Only nodes that already carry a number get a new one; the others stay without.
                  if (node.hasProperty (TF::pipelineId))
                      node.setProperty (TF::pipelineId, *take (used.pipelineIds, 0, std::numeric_limits<int>::max()),
                                        nullptr);
              });

    for (auto pad : group)
    {
        if (!pad.hasType (TF::PAD))
            continue;

        // All pads move by the same amount, so their arrangement is kept. In a group centred on
        // the origin, as makeInstrumentTree leaves it, the position becomes the centre: a pad at
        // -0.2 placed at 0.5 lands at 0.3.
        pad.setProperty (TF::x, (double)pad.getProperty (TF::x, 0.0) + position.x, nullptr);
        pad.setProperty (TF::y, (double)pad.getProperty (TF::y, 0.0) + position.y, nullptr);
        pad.setProperty (TF::widgetId, take (used.widgetIds, 0, idLimit).value_or (-1), nullptr);

        for (auto gesture : pad)
        {
            if (!isPlayedGesture (gesture))
                continue;

            if (gesture.hasProperty (TF::note))
            {
                // Once all 128 notes are taken the gesture loses its note, because keeping the old
                // one would double a note in use.
                if (const auto note = take (used.notes, 0, 127))
                    gesture.setProperty (TF::note, *note, nullptr);
                else
                    gesture.removeProperty (TF::note, nullptr);
            }

            for (const auto& axis : {TF::ccx, TF::ccy})
            {
                if (!gesture.hasProperty (axis))
                    continue;

                // Each axis takes a controller of its own and, like the note, is dropped when none
                // is free.
                if (const auto controller = take (used.controllers, 1, 119))
                    gesture.setProperty (axis, *controller, nullptr);
                else
                    gesture.removeProperty (axis, nullptr);
            }
        }
    }
}

juce::Rectangle<float> padBounds (const juce::ValueTree& pad)
{
    return {(float)(double)pad.getProperty (TF::x, 0.0), (float)(double)pad.getProperty (TF::y, 0.0),
            (float)(double)pad.getProperty (TF::width, 0.15), (float)(double)pad.getProperty (TF::height, 0.15)};
}

// Keeps all five decimals, so 0.15 becomes "0.15000"; numberText below is the short form.
juce::String markerNumber (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.5f", value);
    juce::String result (text);
    // A tiny negative value rounds to zero, which carries no sign.
    return result == "-0.00000" ? juce::String ("0.00000") : result;
}

void unitePadBoxes (std::optional<juce::Rectangle<float>>& box, juce::Rectangle<float> rect)
{
    // The first box is kept even without an area, so a group of sizeless pads still has a
    // position. After that, empty boxes are ignored, and an empty start gives way to the first
    // real one instead of stretching the union to its corner.
    if (!box.has_value())
        box = rect;
    else if (rect.getWidth() <= 0.0f || rect.getHeight() <= 0.0f)
        return;
    else if (box->getWidth() <= 0.0f || box->getHeight() <= 0.0f)
        box = rect;
    else
        box = box->getUnion (rect);
}

std::optional<juce::Rectangle<float>> padBox (const juce::ValueTree& group)
{
    std::optional<juce::Rectangle<float>> box;

    for (const auto& pad : group)
        if (pad.hasType (TF::PAD))
            unitePadBoxes (box, padBounds (pad));

    return box;
}

void markPlaced (juce::ValueTree group, juce::UndoManager* undoManager, std::optional<juce::Rectangle<float>> slot)
{
    const auto box = padBox (group);

    // A group without pads has no box, and its existing markers are left untouched.
    if (!box)
        return;

    // The longer side, held at 0.001 or more so that pads without size still give a positive
    // number.
    const auto side = std::max ({box->getWidth(), box->getHeight(), 0.001f});
    const auto join = [] (std::initializer_list<float> numbers)
    {
        juce::StringArray texts;

        for (const auto n : numbers)
            texts.add (markerNumber ((double)n));

        return texts.joinIntoString (" ");
    };

    group.setProperty (SlotIDs::placed, join ({box->getX(), box->getY(), box->getWidth(), box->getHeight(), side}),
                       undoManager);

    // The first two numbers are the centre, not the corner. A box at (0.1, 0.3) of 0.2 by 0.4
    // gives "0.20000 0.50000 0.20000 0.40000". A slot passed in is written as it stands, so its x
    // and y must already be the centre.
    const auto slotBox =
        slot ? *slot
             : juce::Rectangle<float> (box->getX() + box->getWidth() * 0.5f, box->getY() + box->getHeight() * 0.5f,
                                       box->getWidth(), box->getHeight());
    group.setProperty (SlotIDs::slotBox,
                       join ({slotBox.getX(), slotBox.getY(), slotBox.getWidth(), slotBox.getHeight()}), undoManager);
}

void roundGeometry (juce::ValueTree tree)
{
    preOrder (tree,
              [] (juce::ValueTree node)
              {
                  for (const auto& property : {TF::x, TF::y, TF::width, TF::height})
                  {
                      const auto& value = node[property];

                      // Missing properties and numbers held as text are left alone.
                      if (!(value.isDouble() || value.isInt() || value.isInt64()))
                          continue;

                      // Calculated before the removal below, because value refers into the node
                      // and must not be read afterwards. 0.1234567 becomes 0.12346.
                      const double rounded = std::round ((double)value * 100000.0) / 100000.0;

                      // An integer compares equal to its double: replace it, so it is stored as a double.
                      if (!value.isDouble())
                          node.removeProperty (property, nullptr);

                      node.setProperty (property, rounded, nullptr);
                  }
              });
}
} // namespace klom::instrument_placement

namespace klom::instrument_placement
{
namespace
{
    double round5 (double value) { return std::round (value * 100000.0) / 100000.0; }

    // Needs at least one value, as an empty list would index out of range; the caller asks only
    // after finding a pad. 0.1, 0.2 and 0.4 give 0.2, while 0.1, 0.2, 0.3 and 0.6 give 0.25. The
    // list is passed by value, so sorting leaves the caller's order alone.
    float median (std::vector<float> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0f;
    }
} // namespace

juce::String numberText (double value)
{
    const double rounded = round5 (value);
    char buffer[64];
    // Comparing with 0.0 also matches negative zero, which would otherwise print with a minus.
    std::snprintf (buffer, sizeof (buffer), "%.5f", rounded == 0.0 ? 0.0 : rounded);
    juce::String text (buffer);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}

// The form readPoint takes apart again: x, one blank, y.
juce::String pointText (double a, double b) { return numberText (a) + " " + numberText (b); }

juce::ValueTree makeInstrumentTree (const juce::ValueTree& group)
{
    // All changes below are made to this copy, so the group in the plugin stays as it is.
    auto copy = group.createCopy();

    for (const auto* marker : {"slot", "slotSquare", "slotBox", "placed"})
        copy.removeProperty (marker, nullptr);

    bool found = false;
    float left = 0, top = 0, right = 0, bottom = 0;

    for (const auto& pad : copy)
    {
        if (!pad.hasType (TF::PAD))
            continue;

        const float x = (float)pad.getProperty (TF::x, 0.0), y = (float)pad.getProperty (TF::y, 0.0);
        const float w = (float)pad.getProperty (TF::width, 1.0), h = (float)pad.getProperty (TF::height, 1.0);

        // The first pad sets all four edges. Starting from the zeros would pull the point (0, 0)
        // into every box.
        if (!found)
        {
            left = x, top = y, right = x + w, bottom = y + h;
            found = true;
            continue;
        }

        left = std::min (left, x), top = std::min (top, y);
        right = std::max (right, x + w), bottom = std::max (bottom, y + h);
    }

    const float centreX = (left + right) / 2.0f, centreY = (top + bottom) / 2.0f;

    if (found)
    {
        for (auto pad : copy)
        {
            if (!pad.hasType (TF::PAD))
                continue;

            // Pads at x 0.2 and 0.6, each 0.2 wide, span 0.2 to 0.8 with centre 0.5, so they are
            // stored at -0.3 and 0.1.
            const float x = (float)pad.getProperty (TF::x, 0.0) - centreX;
            const float y = (float)pad.getProperty (TF::y, 0.0) - centreY;
            pad.setProperty (TF::x, round5 (x), nullptr);
            pad.setProperty (TF::y, round5 (y), nullptr);
        }
    }

    // Comes after the centring, so the centre is worked out from unrounded numbers; this step then
    // rounds the sizes too.
    roundGeometry (copy);

    juce::ValueTree layout (klom::IDs::LAYOUT);
    layout.setProperty (klom::IDs::origin, "center", nullptr);

    // Without pads these hints are left out, and parse reports them as absent.
    if (found)
    {
        std::vector<float> widths, heights;

        for (const auto& pad : copy)
        {
            if (pad.hasType (TF::PAD))
            {
                widths.push_back ((float)pad.getProperty (TF::width, 1.0));
                heights.push_back ((float)pad.getProperty (TF::height, 1.0));
            }
        }

        // The anchor remembers where the group stood: passed to placeGroup as the position, it
        // puts the pads back there, apart from rounding.
        layout.setProperty (klom::IDs::anchor, pointText (centreX, centreY), nullptr);
        layout.setProperty (klom::IDs::bounds, pointText (right - left, bottom - top), nullptr);
        // The middle pad size stands for the group, so one very large pad hardly shifts it.
        layout.setProperty (klom::IDs::padRef, pointText (median (widths), median (heights)), nullptr);
    }

    juce::ValueTree instrument (klom::IDs::KLOM_INSTRUMENT);
    instrument.setProperty (klom::IDs::version, 1, nullptr);
    instrument.appendChild (layout, nullptr);
    // A tree can have only one parent; the copy has none yet, so it can be attached here.
    instrument.appendChild (copy, nullptr);
    return instrument;
}
} // namespace klom::instrument_placement
