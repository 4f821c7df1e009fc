// The main page's tree: one block per instrument of the instance, front-most
// first, with its chokes group, its pads and its add-pad column. The tree is
// rebuilt whole, and only when the fingerprint of what it shows changed.

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/inspector/PoolPainters.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/IDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/model/kit/SilentPads.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"

#include <charconv>
#include <cstring>
#include <string>

namespace
{
namespace TF = vq_touchfield::IDs;

// Searches at any depth and gives an invalid tree when the group has no sound source. Reading the
// id of such a tree yields an empty string, so callers below need no separate check.
juce::ValueTree sourceOfGroup (const juce::ValueTree& group)
{
    return klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
}

// Keeps the order of the stack, bottom first, which is the order orderPool expects.
juce::StringArray idsOfStack (const std::vector<klom::InstrumentStackEntry>& stack)
{
    juce::StringArray ids;

    for (const auto& entry : stack)
        ids.add (entry.soundSourceId);

    return ids;
}

// The fingerprint and the blocks both take their colour from here, so a new instrument colour
// changes the text and the tree is built again.
juce::Colour liftedColour (const juce::ValueTree& source)
{
    return liftLightness (juce::Colour (klom::instrumentColour (source)));
}

/** The pad choke characters of a pad with its choke block on: "0" for itself,
    "1" for every pad of its group it chokes. */
juce::String padChokeCharacters (const juce::ValueTree& pad, const juce::ValueTree& group, const juce::ValueTree& kit)
{
    const auto rows = klom::cuts::padRows (group, kit);
    // The pointers returned point into `rows`, which stays unchanged for as long as they are used.
    const auto rowOf = [&rows] (int widgetId) -> const klom::cuts::PadRow*
    {
        for (const auto& row : rows)
            if (row.widgetId == widgetId)
                return &row;

        return nullptr;
    };

    // A pad without a row of its own leaves this null, and then every character below is "0".
    const auto* own = rowOf ((int)pad.getProperty (TF::widgetId, -1));
    juce::String text;

    // One character per pad in document order, the pad itself included, so the position tells
    // which pad is meant. With pads A, B and C, where B chokes only C, the text for B is "001".
    for (const auto& other : group)
    {
        if (!other.hasType (TF::PAD))
            continue;

        const auto* row = rowOf ((int)other.getProperty (TF::widgetId, -1));
        text << (other != pad && own != nullptr && row != nullptr &&
                         klom::cuts::allCut (kit, own->soundIds, row->soundIds)
                     ? "1"
                     : "0");
    }

    return text;
}
} // namespace

//==============================================================================
juce::String InspectorPanel::poolFingerprint (std::vector<juce::ValueTree>* groups,
                                              const std::vector<klom::InstrumentStackEntry>* stack) const
{
    // For callers that need a juce::String. The rebuild uses the raw text instead, so an unchanged
    // tree costs no conversion.
    const auto text = poolFingerprintText (groups, stack);
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

// Writes what the tree depends on as one text, and on the way appends to `groups` every group that
// has a sound source, in document order. Anything new that the blocks show needs its mark here
// too, or a change to it alone will not rebuild them. Without a `stack` the order is fetched here.
std::string InspectorPanel::poolFingerprintText (std::vector<juce::ValueTree>* groups,
                                                 const std::vector<klom::InstrumentStackEntry>* stack) const
{
    // The stacking order already found every group's sound source: the walk
    // below takes them from there instead of searching each group again.
    const auto ownStack =
        stack != nullptr ? std::vector<klom::InstrumentStackEntry>() : processor.instrumentsInStackOrder (pluginNode());
    // Bound to either the caller's stack or the local one. Both outlive the source pointers handed
    // out by the lookup below.
    const auto& entries = stack != nullptr ? *stack : ownStack;
    const auto sourceOf = [&entries] (const juce::ValueTree& group) -> const juce::ValueTree*
    {
        for (const auto& entry : entries)
            if (entry.group == group)
                return &entry.source;

        return nullptr;
    };

    // Built in a std::string: a juce::String finds its end again on every
    // append, which makes a long text quadratic.
    std::string f;
    f.reserve (32768);
    const auto text = [&f] (const juce::String& s) { f += s.toRawUTF8(); };
    const auto number = [&f] (int value)
    {
        // The longest int, "-2147483648", takes 11 characters, so 16 are enough. to_chars writes
        // no terminating zero, hence the append up to `end`.
        char digits[16];
        const auto end = std::to_chars (digits, digits + sizeof (digits), value).ptr;
        f.append (digits, end);
    };
    // Kept outside the loops so that the storage is reused from pad to pad. The index is the axis.
    std::vector<int> axisMacros[2];

    for (const auto& group : pluginNode())
    {
        if (!group.hasType (TF::GROUP))
            continue;

        // Only groups with a sound source are in the stacking order.
        const auto* found = sourceOf (group);

        if (found == nullptr)
            continue;

        const auto& source = *found;

        if (groups != nullptr)
            groups->push_back (group);

        f += "I";
        text (source.getProperty (TF::id).toString());
        text (juce::String::toHexString ((int)liftedColour (source).getARGB()));
        f += "|";

        const auto targets = processor.instrumentChokeTargets (source);
        // The count comes first, then each target with a comma: targets a and b give "2:a,b,|".
        number (targets.size());
        f += ":";

        for (const auto& target : targets)
        {
            text (target);
            f += ",";
        }

        f += "|";

        // One letter for each entry, so the position shows which macro gained or lost its mapping.
        for (const auto mapped : klom::macros::mappedMacros (source))
            f += mapped ? "M" : "m";

        f += "|";
        const auto kit = source.getChildWithName (TF::KIT);

        for (const auto& pad : klom::padsOf (group))
        {
            f += "P";
            number ((int)pad.getProperty (TF::widgetId, -1));
            f += ":";

            for (const auto& node : klom::padGestureNodes (pad))
            {
                // A gesture without a node stays at -1, which keeps it apart from a node that
                // exists but holds no notes, written as 0.
                int notes = -1;

                // A gesture's notes are its NOTE children, one per layer.
                if (node.isValid())
                {
                    notes = 0;

                    for (const auto& child : node)
                        notes += child.hasType (TF::NOTE) ? 1 : 0;
                }

                number (notes);
                f += ",";
            }

            // Both axes' macro mappings in one pass over the touch's actions.
            const auto touch = pad.getChildWithName (TF::TOUCH);
            axisMacros[0].clear();
            axisMacros[1].clear();

            // The macro number is the value of the mapping's first child. A mapping without
            // children counts as 0, because an invalid tree returns the default.
            for (const auto& child : touch.getChildWithName (TF::ACTION))
                if (const auto axis = klom::pad_mapping::mappingAxisOf (child))
                    axisMacros[(size_t)*axis].push_back ((int)child.getChild (0).getProperty (TF::value, 0));

            for (const auto axis : {klom::pad_mapping::Axis::X, klom::pad_mapping::Axis::Y})
            {
                // An axis with a controller and macro mappings is mapped; only
                // without mappings does the longer test have anything to decide.
                const auto& macros = axisMacros[(size_t)axis];
                const auto controller =
                    (int)touch.getProperty (axis == klom::pad_mapping::Axis::X ? TF::ccx : TF::ccy, 0);
                const bool mapped = (controller >= 1 && !macros.empty()) || klom::pad_mapping::axisIsMapped (pad, axis);
                // An axis mapped to macros 2 and 5 reads "1/2.5.;" and one without any mapping
                // reads "0/;".
                f += mapped ? "1/" : "0/";

                for (const auto macro : macros)
                {
                    number (macro);
                    f += ".";
                }

                f += ";";
            }

            f += "#";
            text (pad.getProperty (klom::IDs::padName).toString());

            // Choke characters are written only while the pad's choke block is on. With it off, a
            // change in what the pad chokes does not alter its part of the text.
            if ((bool)pad.getProperty (klom::IDs::cutBlock, false))
            {
                f += "C";
                text (padChokeCharacters (pad, group, kit));
            }

            f += ";";
        }
    }

    // Folding or unfolding a pad changes no model data, so the open pads have to be part of the
    // text.
    for (const auto id : unfoldedPads)
    {
        f += "o";
        number (id);
    }

    // Written even without instruments, so the text is never empty and an empty poolSignature can
    // never match it.
    f += "z";

    // The groups above are walked in document order, so bringing an instrument to the front would
    // go unnoticed without the stacking order here.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (i > 0)
            f += ",";

        text (entries[i].soundSourceId);
    }

    return f;
}

void InspectorPanel::orderPool (std::vector<juce::ValueTree>& groups, const juce::StringArray& order)
{
    // Front-most first: the order lists the instruments bottom first, and ids
    // it does not know come before all of them, in document order.
    const auto rank = [&order] (const juce::ValueTree& group)
    {
        const auto at = order.indexOf (sourceOfGroup (group).getProperty (TF::id).toString());
        // For the order a, b, c the ranks are c 0, b 1 and a 2, while an unknown id gets -1 and
        // sorts ahead of them.
        return at < 0 ? -1 : order.size() - 1 - at;
    };
    // The sort must be stable: unknown ids all share rank -1 and keep their document order only
    // because of it.
    std::stable_sort (groups.begin(), groups.end(),
                      [&rank] (const juce::ValueTree& a, const juce::ValueTree& b) { return rank (a) < rank (b); });
}

// Bottom first, the reverse of poolIds.
juce::StringArray InspectorPanel::instrumentOrder() const
{
    return idsOfStack (processor.instrumentsInStackOrder (pluginNode()));
}

//==============================================================================
void InspectorPanel::rebuildGlobalPool()
{
    const klom::ui::TimingScope scope ("rebuildGlobalPool");
    // Counts every call, while poolTreeBuilds counts only those that get past the comparison
    // below.
    ++globalPoolRebuilds;
    prefetchMapSamples();

    std::vector<juce::ValueTree> groups;
    // Fetched once and used for both the fingerprint and the sorting, so the two agree on the
    // order.
    const auto stack = processor.instrumentsInStackOrder (pluginNode());
    const auto fingerprint = poolFingerprintText (&groups, &stack);

    // Set ahead of the early return, so these states are refreshed even when the tree itself is
    // kept.
    hasInstruments = !groups.empty();
    poolEmptyNotice.setVisible (instrumentIds.empty() && !blockRows.onNewEmptyInstrument);
    blockRows.setVisible (true);

    // Compared as bytes: the kept text is made again only when the tree is.
    if (const auto* kept = poolSignature.toRawUTF8();
        std::strlen (kept) == fingerprint.size() && std::memcmp (kept, fingerprint.data(), fingerprint.size()) == 0)
    {
        // The blocks and id lists of the last build stay valid here, so a repaint is enough.
        blockRows.repaint();
        return;
    }

    ++poolTreeBuilds;
    poolSignature = juce::String::fromUTF8 (fingerprint.data(), (int)fingerprint.size());
    orderPool (groups, idsOfStack (stack));
    // These lists and the blocks share one index: entry i of each belongs to the i-th instrument
    // from the front. They are cleared and filled together, after the sort.
    poolIdArray.clear();
    poolPadIds.clear();
    poolIds.clear();

    for (const auto& group : groups)
        poolIds.push_back (sourceOfGroup (group).getProperty (TF::id).toString());

    clearButton.setEnabled (!poolIds.empty());

    // The front-most instrument is number 1, the same number its block gets below. The overlay is
    // repainted only if a number really changed.
    std::map<juce::String, int> numbers;

    for (size_t i = 0; i < poolIds.size(); ++i)
        numbers[poolIds[i]] = (int)i + 1;

    if (numbers != editOverlay.instrumentNumbers)
    {
        editOverlay.instrumentNumbers = numbers;
        editOverlay.repaint();
    }

    std::vector<BlockNode> blocks;

    for (size_t i = 0; i < groups.size(); ++i)
    {
        const auto& id = poolIds[i];
        const auto source = sourceOfGroup (groups[i]);
        const auto colour = liftedColour (source);
        poolIdArray.add (id);

        auto block = instrumentBlock (id, colour, (int)i + 1);

        // The chokes group goes in before the pads, so it is the first child of its block. It
        // appears in the chokes view only, unless folded; the add-pad column below appears only
        // outside that view.
        if (chokesView && foldedChokes.count (id) == 0)
            block.children.push_back (instrumentCutBlock (id, colour));

        std::vector<int> padIds;

        for (const auto& pad : klom::padsOf (groups[i]))
        {
            block.children.push_back (padBlock (id, colour, pad, klom::padNumber (pad)));
            padIds.push_back ((int)pad.getProperty (TF::widgetId, -1));
        }

        if (!chokesView)
            block.children.push_back (addPadBlock (id, colour));

        poolPadIds.push_back (std::move (padIds));
        blocks.push_back (std::move (block));
    }

    // Handed over in one go once every block is complete, so the rows never hold a half-built
    // tree.
    blockRows.setBlocks (std::move (blocks));
}
