#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vq_touchfield
{
/** How the union merge of two concurrent copies of the session map treats the
    children of one element. The values are those of the synchroniser's
    `ChildOrder::Mode`, so the session can hand them over as they are.

    - `unordered`: children paired by identity, unpaired ones kept;
    - `sorted`: as `unordered`, then sorted with `canonicallyBefore`;
    - `sequence`: a pipeline's nodes and a SEND's arguments: an ordered list
      that is merged pairwise or taken whole from one side, never interleaved.
*/
enum class SessionChildOrderMode
{
    unordered = 0,
    sorted = 1,
    sequence = 2
};

/** The mode for the children of `parent`, by its element type. */
SessionChildOrderMode sessionChildOrderModeFor (const juce::ValueTree& parent);
} // namespace vq_touchfield
