#pragma once

#include "vq_networking/sync/UnionMerge.h"

#include <juce_data_structures/juce_data_structures.h>

namespace vq_touchfield
{
/** The session map's child orders as the tree synchroniser's merge takes
    them: containers sorted canonically, pipelines and the like as sequences,
    the rest unordered. */
vq_networking::ChildOrder sessionSyncChildOrder (const juce::ValueTree& parent);
} // namespace vq_touchfield
