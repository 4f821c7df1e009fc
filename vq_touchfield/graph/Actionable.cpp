/*
 * Routes small addressed messages between the endpoints of a session. A message coming in is
 * looked up among the handlers, one going out among the attached sends, and an address without an
 * entry is dropped. sendAction picks its route by the kind of address: pipelines, groups and sound
 * sources of this instance are called directly, those of another are wrapped and sent to the peer
 * that owns it, and widgets go over TCP in either case. deliverNoteToSoundSource is a shorter
 * route for notes, which builds a message only when the endpoint declines the plain note.
 */
#include "vq_touchfield/graph/Actionable.h"

#include "vq_touchfield/messages/ActionWrappers.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
Actionable::Actionable (SystemicProcessor& session)
    : processor (session)
{
}

Actionable::~Actionable() = default;

void Actionable::actionIn (const vq_networking::OSCMessage& message)
{
    const auto found = handlers.find (message.getAddressPattern().toString());

    if (found == handlers.end())
        return;

    // Counted after the handler, also one that throws: what it left for the
    // audio thread is there once the routine sees the count move.
    struct CountedDelivery
    {
        // Release order keeps the handler's writes ahead of the new count for a reader that
        // acquires it.
        ~CountedDelivery() { count.fetch_add (1, std::memory_order_release); }
        std::atomic<juce::uint32>& count;
    } const counted{processor.graphDeliveries};

    found->second (message);
}

void Actionable::runSenders (const vq_networking::OSCMessage& message)
{
    const auto found = sends.find (message.getAddressPattern().toString());

    if (found == sends.end())
        return;

    for (auto* sender : found->second)
        (*sender) (message);
}

void Actionable::runSendersAt (const vq_networking::OSCMessage& message, int samplePosition)
{
    // Has to be a named object: an unnamed temporary would end before the first sender runs.
    const SystemicProcessor::ScopedTrigger trigger (processor, samplePosition);
    runSenders (message);
}

// Declining here makes deliverNoteToSoundSource fall back to a message through actionIn.
bool Actionable::takeNote (bool, const juce::MidiMessage&, int) { return false; }

bool Actionable::deliverNoteToSoundSource (const SoundSourceAddress& target, bool noteOn, const juce::MidiMessage& midi,
                                           int samplePosition) const
{
    auto& session = processor;

    // A plug-in of -1 means this instance: with an own id of 3, targets -1 and 3 go on, while 5
    // returns false.
    if (target.plugin != -1 && target.plugin != session.ourPluginId)
        return false;

    // As the send would: fired at the event's position, and lost while the
    // plug-in changes its engines, since the audio thread never waits.
    const SystemicProcessor::ScopedTrigger trigger (session, samplePosition);
    // The mutex is recursive, so a delivery that sets off another one on the same thread can lock
    // it again.
    std::unique_lock<std::recursive_mutex> lock (session.endpointsLock, std::try_to_lock);

    // True says the note is dealt with, not that it sounded; on false the caller would fire its
    // sends for a note meant to be lost.
    if (!lock.owns_lock())
        return true;

    const auto endpoint = session.endpoints.find (target.id);

    if (endpoint == session.endpoints.end() || endpoint->second == nullptr)
        return true;

    if (endpoint->second->takeNote (noteOn, midi, samplePosition))
        return true;

    // An exception from building the message or from the handler ends here, so the caller still
    // gets true and does not send the note a second time.
    try
    {
        if (noteOn)
            endpoint->second->actionIn (NoteOnMessage (midi, samplePosition));
        else
            endpoint->second->actionIn (NoteOffMessage (midi, samplePosition));
    }
    catch (...)
    {
    }

    return true;
}

int Actionable::getNumSendersFor (const juce::String& address) const
{
    const auto found = sends.find (address);
    return found != sends.end() ? found->second.size() : 0;
}

void Actionable::sendAction (vq_networking::OSCMessage&& message, const NodeAddress& address) const
{
    auto& session = processor;
    const auto own = session.ourPluginId;
    const auto isLocal = [own] (int plugin) { return plugin == -1 || plugin == own; };

    const auto sendToOwnerOf = [&session] (int plugin, vq_networking::OSCMessage&& wrapper)
    {
        // A plug-in id with no known peer drops the wrapper.
        const auto owner = session.pluginPeers.find (plugin);

        if (owner != session.pluginPeers.end())
            session.sendTcp (std::move (wrapper), owner->second);
    };

    if (const auto* pipelineNode = std::get_if<PipelineNodeAddress> (&address))
    {
        if (!isLocal (pipelineNode->plugin))
        {
            sendToOwnerOf (pipelineNode->plugin,
                           PipelineActionMessage (pipelineNode->pipeline, pipelineNode->node, message));
            return;
        }

        const auto pipeline = session.pipelines.find (pipelineNode->pipeline);

        // The index comes from the address, so both ends are checked: with 4 nodes, 0 to 3 are
        // delivered, while -1 and 4 are dropped.
        if (pipeline != session.pipelines.end() && pipelineNode->node >= 0 &&
            pipelineNode->node < pipeline->second.nodes.size())
            pipeline->second.nodes[pipelineNode->node]->actionIn (message);

        return;
    }

    if (const auto* group = std::get_if<GroupNodeAddress> (&address))
    {
        if (!isLocal (group->plugin))
        {
            sendToOwnerOf (group->plugin, GroupActionMessage (group->group, message));
            return;
        }

        const auto node = session.groupNodes.find (group->group);

        if (node != session.groupNodes.end())
            node->second->actionIn (message);

        return;
    }

    if (const auto* widget = std::get_if<WidgetNodeAddress> (&address))
    {
        // Even a widget of this instance is reached through the own receive
        // path, on the network thread that delivers widget actions.
        const auto plugin = widget->plugin == -1 ? own : widget->plugin;
        session.sendTcp (WidgetActionMessage (plugin, widget->widget, message), session.getUuid());
        return;
    }

    if (const auto* soundSource = std::get_if<SoundSourceAddress> (&address))
    {
        if (!isLocal (soundSource->plugin))
        {
            // An id that cannot travel in an address would throw here, on
            // whatever thread fired the send.
            if (SoundSourceActionMessage::canCarryId (soundSource->id))
                sendToOwnerOf (soundSource->plugin, SoundSourceActionMessage (soundSource->id, message));

            return;
        }

        // The audio thread never waits: while the plug-in changes its engines
        // the action is lost.
        std::unique_lock<std::recursive_mutex> lock (session.endpointsLock, std::try_to_lock);

        if (!lock.owns_lock())
            return;

        const auto endpoint = session.endpoints.find (soundSource->id);

        // The lock is held until the handler returns, so no other thread that takes it can change
        // the table meanwhile.
        if (endpoint != session.endpoints.end() && endpoint->second != nullptr)
            endpoint->second->actionIn (message);
    }
}
} // namespace vq_touchfield
