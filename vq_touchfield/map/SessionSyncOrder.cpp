/*
 * Translates the mode chosen for an element's type into the synchroniser's ChildOrder; only the
 * sorted mode carries a comparison, and unordered or unknown values give a default-built
 * ChildOrder.
 */
#include "vq_touchfield/map/SessionSyncOrder.h"

#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/map/SessionChildOrder.h"

namespace vq_touchfield
{
vq_networking::ChildOrder sessionSyncChildOrder (const juce::ValueTree& parent)
{
    switch (sessionChildOrderModeFor (parent))
    {
    case SessionChildOrderMode::sorted:
        return {vq_networking::ChildOrder::sorted, canonicallyBefore};
    case SessionChildOrderMode::sequence:
        return {vq_networking::ChildOrder::sequence, {}};
    case SessionChildOrderMode::unordered:
    default:
        return {};
    }
}
} // namespace vq_touchfield
