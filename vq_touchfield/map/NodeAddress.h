#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

namespace vq_touchfield
{
/** A node of a pipeline: `node` counts the nodes of the built pipeline, so in
    a pad's gesture pipeline 0 is the pipeline's input node. `plugin` is the
    `pluginId` of the plug-in element that holds it; -1 means the plug-in
    element of the instance that resolves the address (the same for every
    address type below). */
struct PipelineNodeAddress
{
    int plugin = -1;
    int pipeline = 0;
    int node = 0;

    bool operator== (const PipelineNodeAddress&) const = default;
};

/** The merge node of a group; group -1 is that of the plug-in element itself. */
struct GroupNodeAddress
{
    int plugin = -1;
    int group = 0;

    bool operator== (const GroupNodeAddress&) const = default;
};

struct WidgetNodeAddress
{
    int plugin = -1;
    int widget = 0;

    bool operator== (const WidgetNodeAddress&) const = default;
};

/** The sampler engine of the sound source with that id. */
struct SoundSourceAddress
{
    int plugin = -1;
    juce::String id;

    bool operator== (const SoundSourceAddress&) const = default;
};

/** Where an action goes: an endpoint anywhere in the room, named by text in
    the map's SEND destinations.

    The text is a list of segments joined by ":" ("plugin:2:pipeline:7:1",
    "group:-1", "sound-source:kick"); a ":" between double quote characters
    does not separate, and the quote characters stay in the segment. Without
    the two leading segments "plugin" and a number the address has plugin -1.
*/
class NodeAddress : public std::variant<PipelineNodeAddress, GroupNodeAddress, WidgetNodeAddress, SoundSourceAddress>
{
public:
    using variant::variant;

    /** Reads an address from its text. Number segments read as their leading
        integer (0 without one, saturated at the int range) and missing segments
        as empty; an unknown
        ending, or a sound source without an id, gives no address. The text
        comes from the map, so any text may arrive here. */
    static std::optional<NodeAddress> fromString (const juce::String& text);

    /** The text form, leaving out the plug-in segments when plugin is -1. */
    juce::String toString() const;

    /** The plugin field of whichever address this holds. */
    int getPlugin() const;
};
} // namespace vq_touchfield
