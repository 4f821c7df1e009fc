#pragma once

#include "vq_touchfield/IDs.h"

#include <juce_data_structures/juce_data_structures.h>

namespace klom_test
{
/** A `PLUGIN` element with one instrument `GROUP` ("inst_1") to hold pads, and an undo manager. */
struct PadMap
{
    juce::ValueTree plugin{vq_touchfield::IDs::PLUGIN, {{vq_touchfield::IDs::pluginId, 0}}};
    juce::ValueTree group{vq_touchfield::IDs::GROUP, {{vq_touchfield::IDs::groupId, 1}}};
    juce::UndoManager undo;

    PadMap()
    {
        namespace TF = vq_touchfield::IDs;
        plugin.appendChild (group, nullptr);
        juce::ValueTree pipeline (TF::PIPELINE, {{TF::pipelineId, 0}});
        pipeline.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "inst_1"}}), nullptr);
        group.appendChild (pipeline, nullptr);
    }

    /** A pad without gestures, appended to the group. */
    juce::ValueTree addPad (int widgetId)
    {
        juce::ValueTree pad (vq_touchfield::IDs::PAD, {{vq_touchfield::IDs::widgetId, widgetId}});
        group.appendChild (pad, nullptr);
        return pad;
    }
};
} // namespace klom_test
