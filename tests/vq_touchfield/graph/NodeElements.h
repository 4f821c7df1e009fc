#pragma once

#include "vq_touchfield/IDs.h"

#include <juce_data_structures/juce_data_structures.h>

#include <ostream>
#include <vector>

// Node elements written out in a test: a type, its properties, its children.

namespace vq_test
{
using Properties = std::vector<std::pair<juce::Identifier, juce::var>>;

inline juce::ValueTree nodeElement (const juce::Identifier& type, const Properties& properties = {},
                                    std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree tree (type);

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    for (const auto& child : children)
        tree.appendChild (child, nullptr);

    return tree;
}

/** A sub-pipeline (STEP, UP, DOWN) under its id, holding one NOTE that plays `note`. */
inline juce::ValueTree subPipelinePlaying (const juce::Identifier& type, int pipelineId, int note)
{
    return nodeElement (type, {{vq_touchfield::IDs::pipelineId, pipelineId}},
                        {nodeElement (vq_touchfield::IDs::NOTE, {{vq_touchfield::IDs::note, note}})});
}
} // namespace vq_test

namespace juce
{
/** Lets a failed comparison of event lists show the events. */
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << "{ " << lines.joinIntoString (" | ").toStdString() << " }";
}
} // namespace juce
