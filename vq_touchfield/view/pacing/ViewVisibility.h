#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_touchfield
{
/** Whether any of the component can be seen: it and its parents are visible,
    its window is on the desktop and not minimised, the parents do not clip it
    away, and no opaque component in front of it (a later sibling of it or of
    one of its parents) covers all of it. Message thread. */
bool isSeenOnScreen (const juce::Component& component);
} // namespace vq_touchfield
