#pragma once

#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** The editor's display rules that need no window: the UI scale's range, the
    sizes of the fill-screen button and of the watch that ends a fill when the
    window is dragged, and the look of the settings room's preview. */
namespace klom::editor_look
{
/** 0.5 below 0.5, else at most 1.25. */
float clampUiScale (float requested);

/** The index of the user area that overlaps the bounds most (the later one on
    equal overlap; no overlap counts 0); none for an empty list. */
std::optional<size_t> displayOverlappingMost (juce::Rectangle<int> bounds,
                                              const std::vector<juce::Rectangle<int>>& userAreas);

/** The scale a window leaves a fill with: 75 % of what fits, kept within
    uiScale ... 3. */
double leavingScale (double fitWidth, double fitHeight, float uiScale);

/** The window size after leaving a fill by the button: the frame (window size
    minus editor size) plus the design size at 75 % of what the user area
    leaves for it. */
juce::Point<int> restoredWindowSize (juce::Point<int> frame, juce::Point<int> userArea, float uiScale);

/** The window's new bounds when a filled window is dragged (a pure move): it
    shrinks to 75 % of its editor's fitting scale, keeping the mouse at the
    same fraction of its width and its y; none when it no longer has the size
    of the user area it overlaps most (then it only stops counting as filled). */
std::optional<juce::Rectangle<int>> shrinkDraggedFill (juce::Rectangle<int> window, juce::Point<int> editorSize,
                                                       const std::vector<juce::Rectangle<int>>& userAreas,
                                                       juce::Point<int> mouse, float uiScale);

/** Minutes since 1970-01-01 00:00 UTC of 00:30 local time on the local date of
    the moment (the system's time zone and daylight saving). */
int halfPastMidnightMinute (std::int64_t nowMs);

/** What the settings room's display preview is given. */
struct PreviewLook
{
    /** The look with the clock sun locked at 00:30 today: stored in the room. */
    vq_touchfield::gl::PadLightingParams record;
    /** What the preview field draws: the clock sun applied, atmosphere and
        sky light off, the room's exposure factor applied, neon start-up on. */
    vq_touchfield::gl::PadLightingParams pushed;
    /** Sun angle, sun intensity, sun colour and sky intensity of the clock sun. */
    std::array<float, 4> sun{};
};

PreviewLook settingsPreviewLook (const vq_touchfield::gl::PadLightingParams& current, std::int64_t nowMs,
                                 float exposureFactor);
} // namespace klom::editor_look
