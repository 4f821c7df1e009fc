#pragma once

#include "vq_networking/peer/UuidOrder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>

namespace vq_touchfield
{
/** Settles every pluginId that several live instances claim at once.

    In each contested pluginId the greatest UUID keeps it; every other claimant
    moves. The movers of the whole touch field are ranked by UUID and take the
    free ids in that order, so that instances that see the same map all move
    to different ids in one round, instead of all taking the same lowest free
    id and clashing again.

    `isLive` tells the owners whose elements count as claims: the element of an
    owner that is gone still holds its id, but contests nothing, and so do the
    elements of an owner seen under more than one id. Returns the new
    id of every mover, or -1 where no id is free. A free function of the map. */
std::map<juce::Uuid, int, vq_networking::UuidLess>
settlePluginIdClashes (const juce::ValueTree& touchField, const std::function<bool (const juce::Uuid&)>& isLive,
                       int capacity);
} // namespace vq_touchfield
