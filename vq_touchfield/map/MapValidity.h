#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vq_touchfield
{
/** Everything in a session map that the session's loading would silently get
    wrong: plug-in elements without or with a repeated `pluginId`; widgets,
    groups and pipelines without their id or repeating one within their plug-in
    element; a group using the plug-in's own group id -1; SEND destinations that
    name a sound source their plug-in element never declares.

    One text per problem, in element order, each naming the plug-in element and
    the element concerned and saying which rule of the loading it breaks, so
    that whoever reads the log sees why a pad is missing. Empty when the map
    can be loaded. Every problem is listed, however many; nothing throws.
*/
juce::StringArray findMapValidityProblems (const juce::ValueTree& map);
} // namespace vq_touchfield
