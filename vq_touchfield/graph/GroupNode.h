#pragma once

#include "vq_touchfield/graph/Actionable.h"
#include "vq_touchfield/graph/MidiProcessor.h"

namespace vq_touchfield
{
/** Where the outputs of a group's (or a pad's) pipelines meet in the graph.
    It passes MIDI on untouched; a group's merge node is also the endpoint that
    "group:" addresses name. */
class GroupNode : public Actionable, public MidiProcessor
{
public:
    using Actionable::Actionable;

    bool isQuiet() const noexcept override { return true; }
};
} // namespace vq_touchfield
