#pragma once

#include "vq_networking/sync/VectorClock.h"

#include <juce_data_structures/juce_data_structures.h>

namespace vq_networking
{

class ValueTreeSynchroniser;

/** The image of a synchroniser that goes into saved state: a VT_SYNC_STATE
    element naming the sync id, with its VECTOR_CLOCK (one PEER per entry, the
    UUID as 32 lower-case hexadecimal digits, the counter as an int) and a STATE
    element holding a copy of the tree, without names a saved state cannot
    hold (PortableNames.h). */
juce::ValueTree makeSyncStateImage (const juce::String& id, const VectorClock& clock, const juce::ValueTree& tree);
juce::ValueTree makeSyncStateImage (const ValueTreeSynchroniser& synchroniser, const juce::ValueTree& tree);

/** The tree kept under STATE in an image, or an invalid tree when the image is
    none or holds no tree. */
juce::ValueTree findSyncedState (const juce::ValueTree& image);

/** The clock kept in an image: what the peer that saved the tree knew then.
    An entry whose UUID is not 32 hexadecimal digits or whose counter is not
    above 0 is left out; an image that is none gives an empty clock. */
VectorClock findSyncedClock (const juce::ValueTree& image);

} // namespace vq_networking
