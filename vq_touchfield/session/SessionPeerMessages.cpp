/*
 * Takes what the room's peers send about instrument levels, sound sources, widgets, groups and
 * pipelines and hands it to the object each message names. Each listener is bound to one handler:
 * the one for levels writes into instrumentLevels, the others unwrap the inner message, look up
 * the target by the ids in the message and call its actionIn. Sound sources are looked up under
 * endpointsLock, which is only tried; widgets, groups and pipelines share deliveryLock and wait
 * for it. A target that is not found ends the delivery silently.
 */
#include "vq_touchfield/session/SystemicProcessor.h"

#include "vq_touchfield/graph/Actionable.h"

#include <shared_mutex>

namespace vq_touchfield
{
// The callbacks hold a bare this, so none of them may run once this object is gone.
void SystemicProcessor::connectPeerMessageHandlers()
{
    instrumentLevelsListener->setCallback ([this] (const InstrumentLevelsMessage& message, const juce::Uuid& sender)
                                           { handleInstrumentLevels (message, sender); });
    soundSourceActionListener->setCallback ([this] (const SoundSourceActionMessage& message, const juce::Uuid& sender)
                                            { deliverSoundSourceAction (message, sender); });
    widgetActionListener->setCallback ([this] (const WidgetActionMessage& message, const juce::Uuid& sender)
                                       { deliverWidgetAction (message, sender); });
    groupActionListener->setCallback ([this] (const GroupActionMessage& message, const juce::Uuid& sender)
                                      { deliverGroupAction (message, sender); });
    pipelineActionListener->setCallback ([this] (const PipelineActionMessage& message, const juce::Uuid& sender)
                                         { deliverPipelineAction (message, sender); });
}

// Every handler below first drops a sender that cannot be placed: such a
// message comes from no peer of the room, and through widgets and pipelines it
// could otherwise edit the room's map.

void SystemicProcessor::handleInstrumentLevels (const InstrumentLevelsMessage& message, const juce::Uuid& sender)
{
    // This instance writes its own levels locally.
    if (sender.isNull() || message.pluginId == ourPluginId)
        return;

    for (const auto& instrument : message.instruments)
    {
        // The instrument's own level is stored under note -1 with a second value of 0; its notes
        // follow under their own numbers.
        instrumentLevels.write (message.pluginId, instrument.id, instrument.level, -1, 0.0f);

        for (const auto& note : instrument.notes)
            instrumentLevels.write (message.pluginId, instrument.id, note.level, note.note, note.secondValue);
    }
}

void SystemicProcessor::deliverSoundSourceAction (const SoundSourceActionMessage& message, const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    const auto inner = message.getInnerMessage();

    // Sending to a sound source may hold this lock on the audio thread, which
    // must never wait for a network delivery: a taken lock loses the message.
    const std::unique_lock<std::recursive_mutex> endpointsHeld (endpointsLock, std::try_to_lock);

    // The mutex is recursive: a thread that already holds it gets past this test.
    if (!endpointsHeld.owns_lock())
        return;

    if (const auto endpoint = endpoints.find (message.id); endpoint != endpoints.end() && endpoint->second != nullptr)
        endpoint->second->actionIn (inner);
}

void SystemicProcessor::deliverWidgetAction (const WidgetActionMessage& message, const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    // Unwrapped before locking, so that the lock covers just the lookup and the action.
    const auto inner = message.getInnerMessage();
    // Shared, so deliveries may run side by side while an exclusive holder keeps them all out. A
    // std::shared_mutex is not recursive: nothing reached from actionIn may lock deliveryLock
    // again on this thread.
    const std::shared_lock<std::shared_mutex> delivering (deliveryLock);

    if (const auto widget = widgets.find ({message.plugin, message.widget}); widget != widgets.end() && widget->second)
        widget->second->actionIn (inner);
}

void SystemicProcessor::deliverGroupAction (const GroupActionMessage& message, const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    const auto inner = message.getInnerMessage();
    const std::shared_lock<std::shared_mutex> delivering (deliveryLock);

    if (const auto group = groupNodes.find (message.group); group != groupNodes.end() && group->second)
        group->second->actionIn (inner);
}

void SystemicProcessor::deliverPipelineAction (const PipelineActionMessage& message, const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    const auto inner = message.getInnerMessage();
    const std::shared_lock<std::shared_mutex> delivering (deliveryLock);

    const auto pipeline = pipelines.find (message.pipeline);

    if (pipeline == pipelines.end())
        return;

    const auto& nodes = pipeline->second.nodes;

    // The index comes from the message, so both ends are checked: with three nodes 0 to 2 pass,
    // while -1 and 3 are dropped.
    if (message.node >= 0 && message.node < nodes.size() && nodes[message.node] != nullptr)
        nodes[message.node]->actionIn (inner);
}
} // namespace vq_touchfield
