/*
 * Works out window sizes for leaving a screen-filling state, and the lighting of the settings
 * preview. Both window functions get their scale from leavingScale and turn it into a content
 * size; the outer frame is added back unscaled, because only the content follows the scale. The
 * preview starts from the current lighting, ties its sun to a fixed minute of the local day, and
 * yields a record, the sun values and a reduced set to push. Nothing is kept between calls.
 */
#include "plugin/editor/shell/EditorLook.h"

#include "plugin/editor/shell/EditorGeometry.h"
#include "vq_touchfield/view/gl/SkyClock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace klom::editor_look
{
namespace
{
    constexpr double leaveFraction = 0.75;
    constexpr double largestScale = 3.0;

    juce::Point<int> designSizeAt (double scale)
    {
        return {(int)std::lround (editor_geometry::designWidth * scale),
                (int)std::lround (editor_geometry::designHeight * scale)};
    }
} // namespace

float clampUiScale (float requested) { return requested < 0.5f ? 0.5f : std::min (requested, 1.25f); }

std::optional<size_t> displayOverlappingMost (juce::Rectangle<int> bounds,
                                              const std::vector<juce::Rectangle<int>>& userAreas)
{
    std::optional<size_t> best;
    // Starting below zero lets even a display without overlap be chosen, so only an empty list
    // gives no result. On a tie the later display wins.
    std::int64_t bestArea = -1;

    for (size_t i = 0; i < userAreas.size(); ++i)
    {
        const auto overlap = bounds.getIntersection (userAreas[i]);
        const auto area = overlap.isEmpty() ? 0 : (std::int64_t)overlap.getWidth() * overlap.getHeight();

        if (area >= bestArea)
        {
            bestArea = area;
            best = i;
        }
    }

    return best;
}

// Three quarters of the largest scale that fits: 2432 x 1408 fits 2.0 and gives 1.5. The UI scale
// is the lower bound, but the upper limit comes last and wins over it.
double leavingScale (double fitWidth, double fitHeight, float uiScale)
{
    auto b =
        std::min (fitWidth / editor_geometry::designWidth, fitHeight / editor_geometry::designHeight) * leaveFraction;

    if (b < uiScale)
        b = uiScale;

    return std::min (b, largestScale);
}

juce::Point<int> restoredWindowSize (juce::Point<int> frame, juce::Point<int> userArea, float uiScale)
{
    const auto b = leavingScale (userArea.x - frame.x, userArea.y - frame.y, uiScale);
    return frame + designSizeAt (b);
}

std::optional<juce::Rectangle<int>> shrinkDraggedFill (juce::Rectangle<int> window, juce::Point<int> editorSize,
                                                       const std::vector<juce::Rectangle<int>>& userAreas,
                                                       juce::Point<int> mouse, float uiScale)
{
    const auto display = displayOverlappingMost (window, userAreas);

    // Only a window of exactly the display's usable size counts as filling it; its position is not
    // compared.
    if (!display || window.getWidth() != userAreas[*display].getWidth() ||
        window.getHeight() != userAreas[*display].getHeight())
        return std::nullopt;

    const auto b = leavingScale (editorSize.x, editorSize.y, uiScale);
    const auto content = designSizeAt (b);
    // Window minus editor is the frame, which keeps its size around the new content.
    const auto width = window.getWidth() - editorSize.x + content.x;
    const auto height = window.getHeight() - editorSize.y + content.y;
    // Keeps the mouse at the same relative spot across the width. With the window at 0 and 2432
    // wide, a mouse at 608 is a quarter in; at a new width of 1824 the left edge becomes 608 - 456
    // = 152.
    const auto fraction = (double)(mouse.x - window.getX()) / std::max (window.getWidth(), 1);
    const auto x = mouse.x - (int)std::lround (width * fraction);
    return juce::Rectangle<int> (x, window.getY(), width, height);
}

// The result counts minutes since the Unix epoch, for 00:30 on the local day that contains nowMs.
int halfPastMidnightMinute (std::int64_t nowMs)
{
    auto seconds = (std::time_t) (nowMs / 1000);
    std::tm local{};
    localtime_r (&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 30;
    local.tm_sec = 0;
    local.tm_isdst = -1; // the system decides whether daylight saving holds at that hour
    const auto at = std::mktime (&local);
    return (int)((std::int64_t)at / 60);
}

PreviewLook settingsPreviewLook (const vq_touchfield::gl::PadLightingParams& current, std::int64_t nowMs,
                                 float exposureFactor)
{
    PreviewLook preview;
    auto working = current;
    working.alSunFromClock = 1;
    working.alSunClockShiftHours = 0.0f;
    working.alSunClockLockedMinute = halfPastMidnightMinute (nowMs);
    preview.record = working;

    auto lit = working;

    if (lit.mode >= 1 && lit.mode <= 3)
        lit = vq_touchfield::gl::skyForMoment (lit, nowMs);

    // Read before the sun and sky are set to zero below, so the preview still gets their real
    // values.
    preview.sun = {lit.alSunAngle, lit.alSunIntensity, (float)lit.alSunColour, lit.alSkyIntensity};

    // These changes go only into the pushed set; the record keeps the fog, grain, haze and
    // exposure of the current lighting.
    lit.fogAmount = 0.0f;
    lit.grainAmount = 0.0f;
    lit.hazeAmount = 0.0f;
    lit.hazeFromFog = 0.0f;
    lit.alSunIntensity = 0.0f;
    lit.alSkyIntensity = 0.0f;
    lit.alSunFromClock = 0;
    lit.alCloudCover = 0.0f;
    lit.exposure *= exposureFactor;
    lit.neonStartup = 1;
    preview.pushed = lit;
    return preview;
}
} // namespace klom::editor_look
