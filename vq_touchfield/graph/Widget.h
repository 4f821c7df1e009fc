#pragma once

#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_touchfield/graph/Actionable.h"

namespace vq_touchfield
{
/** The session's endpoint of one widget element of the map (a pad or another
    widget), in every process of the room that loaded the map.

    "/set-attribute" writes into the widget's element on the message thread,
    and the replicated map carries the change to the room. A change of the
    element's `visible` opens or closes the input nodes of the widget's
    gesture pipelines in the instance that owns the widget.

    Threads: the handler runs on any thread and only queues; the property
    write and the listener run on the message thread. */
class Widget : public Actionable, public juce::ValueTree::Listener
{
public:
    Widget (SystemicProcessor& session, juce::ValueTree element, int pluginId, int widgetId);
    ~Widget() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The "zOrder" of the nearest GROUP above the element; 0 without one. */
    static int getStackOrder (const juce::ValueTree& element);

    /** Whether a is drawn before (below) b: by pluginId, group order, own
        "zOrder", widgetId, all ascending. */
    static bool drawnBefore (const Widget& a, const Widget& b);

    const int pluginId;
    const int widgetId;
    juce::ValueTree element;

private:
    void setAttribute (const juce::String& attribute, const juce::String& value);

    vq_networking::TimerCallbackCaller callbacks{33};
};
} // namespace vq_touchfield
