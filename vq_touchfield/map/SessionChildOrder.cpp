#include "vq_touchfield/map/SessionChildOrder.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <algorithm>
#include <array>

namespace vq_touchfield
{
SessionChildOrderMode sessionChildOrderModeFor (const juce::ValueTree& parent)
{
    // Elements whose children run in the order they were put: two versions of
    // such a list cannot be interleaved without changing what it does.
    static const std::array<juce::Identifier, 12> sequenceTypes{
        IDs::TOUCH, IDs::TOP, IDs::BOTTOM, IDs::LEFT,  IDs::RIGHT,  IDs::PIPELINE,
        IDs::STEP,  IDs::UP,  IDs::DOWN,   IDs::STEPS, IDs::ACTION, IDs::SEND,
    };

    const auto type = parent.getType();

    if (hasCanonicallyOrderedChildren (type))
        return SessionChildOrderMode::sorted;

    if (std::find (sequenceTypes.begin(), sequenceTypes.end(), type) != sequenceTypes.end())
        return SessionChildOrderMode::sequence;

    return SessionChildOrderMode::unordered;
}
} // namespace vq_touchfield
