#pragma once

#include <juce_core/juce_core.h>

/** Marks that the surface layout puts on the instruments' groups while it
    places them into slots, and takes off again afterwards. */
namespace klom::SlotIDs
{
inline const juce::Identifier slotBox{"slotBox"};
inline const juce::Identifier placed{"placed"};
inline const juce::Identifier slot{"slot"};
inline const juce::Identifier slotSquare{"slotSquare"};
} // namespace klom::SlotIDs
