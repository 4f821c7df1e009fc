/*
 * Connects one element of the shared map with messages: attribute changes come in as messages and
 * are written to the element, and visibility changes go out as messages to the owning peer. The
 * write itself triggers the listener, so an incoming `visible` and one changed elsewhere in the
 * map take the same path.
 */
#include "vq_touchfield/graph/Widget.h"

#include "vq_networking/sync/PortableNames.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/messages/ActionWrappers.h"
#include "vq_touchfield/messages/NodeMessages.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <tuple>

namespace vq_touchfield
{
int Widget::getStackOrder (const juce::ValueTree& element)
{
    for (auto ancestor = element.getParent(); ancestor.isValid(); ancestor = ancestor.getParent())
        if (ancestor.hasType (IDs::GROUP))
            return ancestor.getProperty (IDs::zOrder, 0);

    return 0;
}

bool Widget::drawnBefore (const Widget& a, const Widget& b)
{
    // Tuples compare left to right: within one plug-in, a widget in group order 0 with own order 9
    // comes before one in group order 1 with own order 0. The widgetId settles ties.
    const auto key = [] (const Widget& w)
    {
        return std::make_tuple (w.pluginId, getStackOrder (w.element), (int)w.element.getProperty (IDs::zOrder, 0),
                                w.widgetId);
    };

    return key (a) < key (b);
}

Widget::Widget (SystemicProcessor& session, juce::ValueTree elementToUse, int pluginIdToUse, int widgetIdToUse)
    : Actionable (session)
    , pluginId (pluginIdToUse)
    , widgetId (widgetIdToUse)
    , element (std::move (elementToUse))
{
    // The message is captured by value because the queued call runs after the handler has
    // returned.
    registerActionIn<SetAttributeMessage> (
        [this] (const SetAttributeMessage& message)
        { callbacks.callOnTimer ([this, message] { setAttribute (message.attribute, message.value); }); });

    element.addListener (this);
}

Widget::~Widget()
{
    element.removeListener (this);
    // Queued calls hold `this`, so they must not run once the widget is gone.
    callbacks.stopTimerCallbacks();
}

void Widget::setAttribute (const juce::String& attribute, const juce::String& value)
{
    // Every member saves the map as XML: one name that XML cannot hold would
    // spoil the saved sessions of the whole room.
    if (!vq_networking::isPortableName (attribute))
        return;

    element.setProperty (juce::Identifier (attribute), value, nullptr);
}

void Widget::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree's listener also hears changes in its descendants, so a gesture's own `visible` must
    // be filtered out here.
    if (property != IDs::visible || tree != element)
        return;

    // Attributes written by message are texts: "0" or "false" converts to false, "1" or "true" to
    // true.
    const auto visible = element.hasProperty (IDs::visible) ? (bool)element.getProperty (IDs::visible) : true;
    const auto owner = processor.findPluginPeer (pluginId);

    if (!owner.has_value())
        return;

    for (const auto& gesture : element)
    {
        if (!isGestureType (gesture.getType()) || !gesture.hasProperty (IDs::pipelineId))
            continue;

        const auto pipelineId = (int)gesture.getProperty (IDs::pipelineId);

        // Node 0 of a gesture pipeline is its input node.
        if (visible)
            processor.sendTcp (PipelineActionMessage (pipelineId, 0, EnableMessage()), *owner);
        else
            processor.sendTcp (PipelineActionMessage (pipelineId, 0, DisableMessage()), *owner);
    }
}
} // namespace vq_touchfield
