/*
 * Settles which grid each touch and edge gesture of a pad quantizes to and writes it into the
 * tree. A pad's own grid goes before the sound source's, and that before the caller's; the speed
 * and force-off modifiers are applied last, to the grid so chosen. applyGroupQuantizer does this
 * for a whole instrument through applyPadQuantizer.
 */
#include "plugin/model/placement/QuantizerSync.h"

#include "plugin/model/IDs.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>

namespace TF = vq_touchfield::IDs;

namespace klom
{
namespace
{
    bool isPlayedGesture (const juce::ValueTree& node)
    {
        return node.hasType (TF::TOUCH) || node.hasType (TF::TOP) || node.hasType (TF::BOTTOM) ||
               node.hasType (TF::LEFT) || node.hasType (TF::RIGHT);
    }

    /** The pad's own grid, unless it has none or says "inherit" (-1). */
    int padGrid (const juce::ValueTree& pad, int inherited)
    {
        if (!pad.hasProperty (IDs::quantizeGrid))
            return inherited;

        const int own = pad[IDs::quantizeGrid];
        // A stored 0 is the pad's own grid and does not inherit.
        return own == -1 ? inherited : own;
    }
} // namespace

QuantizeModifiers quantizeModifiersOf (const juce::ValueTree& plugin)
{
    const int speed = plugin.getProperty (IDs::quantizeSpeed, 0);
    return {speed > 0 ? 1 : (speed < 0 ? -1 : 0), (bool)plugin.getProperty (IDs::quantizeForceOff, false)};
}

// Forcing off wins over any speed. At half speed 16 gives 8, 5 gives 3 and 1 gives 2.
int effectiveQuantizeGrid (int grid, QuantizeModifiers modifiers)
{
    if (modifiers.forceOff)
        return 0;

    if (grid <= 0 || modifiers.speed == 0)
        return grid;

    // Comparing before doubling caps the result and keeps the product from overflowing: 16 gives
    // 32, 60 gives 96.
    if (modifiers.speed > 0)
        return grid > 48 ? 96 : 2 * grid;

    // (grid + 1) / 2 without overflowing at the top of the int range.
    return std::max (2, grid / 2 + grid % 2);
}

void applyPadQuantizer (juce::ValueTree pad, int grid, QuantizeModifiers modifiers, juce::UndoManager* undoManager)
{
    const auto effective = effectiveQuantizeGrid (grid, modifiers);

    for (auto gesture : pad)
    {
        if (!isPlayedGesture (gesture))
            continue;

        // An existing quantizer keeps its other properties; only the grid is set.
        if (auto quantizer = gesture.getChildWithName (TF::QUANTIZER); quantizer.isValid())
            quantizer.setProperty (TF::grid, effective, undoManager);
        else
            gesture.appendChild (
                juce::ValueTree (TF::QUANTIZER,
                                 {{TF::grid, effective}, {TF::quantizeCc, false}, {TF::quantizeNoteOff, false}}),
                undoManager);
    }
}

void applyGroupQuantizer (juce::ValueTree group, int grid, QuantizeModifiers modifiers, juce::UndoManager* undoManager)
{
    if (const auto source = findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
        source.isValid() && source.hasProperty (IDs::quantizeGrid))
        grid = source[IDs::quantizeGrid];

    // Counts down because removing a child shifts the later ones to lower indices.
    for (auto pipeline : group)
        if (pipeline.hasType (TF::PIPELINE))
            for (int i = pipeline.getNumChildren(); --i >= 0;)
                if (pipeline.getChild (i).hasType (TF::QUANTIZER))
                    pipeline.removeChild (i, undoManager);

    for (auto pad : group)
        if (pad.hasType (TF::PAD))
            applyPadQuantizer (pad, padGrid (pad, grid), modifiers, undoManager);
}
} // namespace klom
