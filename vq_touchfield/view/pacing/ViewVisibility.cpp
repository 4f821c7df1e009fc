#include "vq_touchfield/view/pacing/ViewVisibility.h"

namespace vq_touchfield
{
namespace
{
    /** Whether an opaque, visible sibling in front of `child` covers all of `area`
        (in the parent's coordinates). */
    bool coveredBySiblingInFront (const juce::Component& parent, const juce::Component& child,
                                  juce::Rectangle<int> area)
    {
        const auto index = parent.getIndexOfChildComponent (&child);

        for (int i = index + 1; i < parent.getNumChildComponents(); ++i)
        {
            const auto* sibling = parent.getChildComponent (i);

            if (sibling->isVisible() && sibling->isOpaque() && sibling->getBoundsInParent().contains (area))
                return true;
        }

        return false;
    }
} // namespace

bool isSeenOnScreen (const juce::Component& component)
{
    if (!component.isShowing() || component.getWidth() <= 0 || component.getHeight() <= 0)
        return false;

    // Walks up with the part still seen, in each parent's coordinates.
    const juce::Component* child = &component;
    auto area = component.getLocalBounds();

    for (auto* parent = child->getParentComponent(); parent != nullptr; parent = child->getParentComponent())
    {
        area = parent->getLocalArea (child, area).getIntersection (parent->getLocalBounds());

        if (area.isEmpty() || coveredBySiblingInFront (*parent, *child, area))
            return false;

        child = parent;
    }

    return true;
}
} // namespace vq_touchfield
