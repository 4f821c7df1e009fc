#include "vq_touchfield/graph/Widget.h"

#include "vq_touchfield/IDs.h"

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
    const auto key = [] (const Widget& w)
    {
        return std::make_tuple (w.pluginId, getStackOrder (w.element), (int)w.element.getProperty (IDs::zOrder, 0),
                                w.widgetId);
    };

    return key (a) < key (b);
}
} // namespace vq_touchfield
