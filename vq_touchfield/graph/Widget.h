#pragma once

#include "vq_touchfield/graph/Actionable.h"

namespace vq_touchfield
{
/** The endpoint of one widget of the map (a pad or another widget element),
    reached by "widget-action" messages. What it does with them belongs to
    the widget itself; here it is only an endpoint with its identity. */
class Widget : public Actionable
{
public:
    Widget (SystemicProcessor& session, const juce::ValueTree& elementToUse, int pluginIdToUse, int widgetIdToUse)
        : Actionable (session)
        , element (elementToUse)
        , pluginId (pluginIdToUse)
        , widgetId (widgetIdToUse)
    {
    }

    /** The "zOrder" of the nearest GROUP above the element; 0 without one. */
    static int getStackOrder (const juce::ValueTree& element);

    /** Whether a is drawn before (below) b: by pluginId, group order, own
        "zOrder", widgetId, all ascending. */
    static bool drawnBefore (const Widget& a, const Widget& b);

    const juce::ValueTree element;
    const int pluginId;
    const int widgetId;
};
} // namespace vq_touchfield
