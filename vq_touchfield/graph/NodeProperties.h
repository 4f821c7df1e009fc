#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vq_touchfield::node_properties
{
/** A node element's property as the node reads it, or the node's own default
    when the element does not set it. */
inline int intOf (const juce::ValueTree& element, const juce::Identifier& property, int fallback)
{
    return element.hasProperty (property) ? (int)element.getProperty (property) : fallback;
}

inline bool boolOf (const juce::ValueTree& element, const juce::Identifier& property, bool fallback)
{
    return element.hasProperty (property) ? (bool)element.getProperty (property) : fallback;
}
} // namespace vq_touchfield::node_properties
