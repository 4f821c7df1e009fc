#pragma once

#include "vq_touchfield/IDs.h"

#include <juce_data_structures/juce_data_structures.h>

namespace vq_touchfield
{
/** Element classes and defaults of the session map, the tree a room shares:

    MAP
      TOUCHFIELD (the first one is read)
        PLUGIN (pluginId, peerUuid), one per plug-in instance of the room
          GROUP (groupId, nests), PAD (widgetId) with gesture elements,
          SVG_WIDGET, PROGRESS, TEXT_WIDGET (widgetId), PIPELINE (pipelineId)
      CLOCK (the first one is read)

    Gesture elements and pipelines hold node elements in processing order;
    STEPS nodes hold STEP and shake nodes UP and DOWN sub-pipelines, and any
    node may hold SEND elements with ARG children. Children of other types
    belong to the kit model and the view; the session passes over them.
*/

/** The elements that carry a `widgetId`: pads and the other widgets. */
inline bool isWidgetType (const juce::Identifier& type)
{
    return type == IDs::PAD || type == IDs::SVG_WIDGET || type == IDs::PROGRESS || type == IDs::TEXT_WIDGET;
}

/** A pad's gesture elements, each the pipeline of one way of touching it. */
inline bool isGestureType (const juce::Identifier& type)
{
    return type == IDs::TOUCH || type == IDs::TOP || type == IDs::BOTTOM || type == IDs::LEFT || type == IDs::RIGHT;
}

/** The elements that carry a `pipelineId`: gestures, pipelines and the
    sub-pipelines of steps and shake nodes. One id namespace per plug-in. */
inline bool isPipelineElementType (const juce::Identifier& type)
{
    return isGestureType (type) || type == IDs::PIPELINE || type == IDs::STEP || type == IDs::UP || type == IDs::DOWN;
}

/** The `groupId` that names the plug-in element's own merge node; no GROUP
    may use it. */
inline constexpr int pluginGroupId = -1;

/** What the session clock plays when the CLOCK element leaves a value out. */
struct SessionClockDefaults
{
    static constexpr double bpm = 120.0;
    static constexpr int note = 60;
    static constexpr int velocity = 100;
    static constexpr double durationMs = 50.0;
};

/** A pad is shown unless its `visible` says otherwise. */
inline constexpr bool padVisibleByDefault = true;

/** `peerUuid` as the map stores it: 32 lower-case hexadecimal digits. */
inline juce::String peerUuidText (const juce::Uuid& uuid) { return uuid.toString(); }

/** Reads a `peerUuid` back, whichever of the framework's forms it was written
    in (with or without dashes or braces, either case). */
inline juce::Uuid readPeerUuid (const juce::var& value) { return juce::Uuid (value.toString()); }
} // namespace vq_touchfield
