#include "vq_touchfield/session/SystemicProcessor.h"

#include "vq_networking/IDs.h"
#include "vq_touchfield/IDs.h"

namespace vq_touchfield
{
juce::ValueTree SystemicProcessor::makeCarriedState (const juce::ValueTree& plugin) const
{
    const auto ownUuid = getUuid().toString();

    auto element = plugin.createCopy();
    element.setProperty (IDs::peerUuid, ownUuid, nullptr);

    // The old room's map settings travel along, so that an empty room takes
    // them over; its other content stays behind.
    juce::ValueTree map (IDs::MAP);
    map.copyPropertiesFrom (sessionMap, nullptr);

    juce::ValueTree touchField (IDs::TOUCHFIELD);
    touchField.appendChild (element, nullptr);
    map.appendChild (touchField, nullptr);

    // The same shape as the saved state, so one installation reads both.
    juce::ValueTree stateElement (vq_networking::IDs::STATE);
    stateElement.appendChild (map, nullptr);
    juce::ValueTree image (vq_networking::IDs::VT_SYNC_STATE);
    image.appendChild (stateElement, nullptr);

    juce::ValueTree state (IDs::SYSTEMIC_PROCESSOR);
    state.setProperty (IDs::peerUuid, ownUuid, nullptr);
    state.setProperty (IDs::room, getRoom(), nullptr);
    state.appendChild (image, nullptr);
    return state;
}
} // namespace vq_touchfield
