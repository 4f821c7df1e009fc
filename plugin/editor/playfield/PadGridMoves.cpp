/*
 * Does the stateless grid arithmetic for pads moved by keyboard. snapToGrid builds on roundToGrid,
 * which divides by the step, so both need a step above 0; nudgeShift handles a missing grid
 * itself.
 */
#include "plugin/editor/playfield/PadGridMoves.h"

#include <cmath>

namespace klom::pad_grid_moves
{
namespace
{
    constexpr float freeStep = 0.005f;
    constexpr int coarseFactor = 5;
    constexpr double lineTolerance = 0.001;
} // namespace

float roundToGrid (float value, float step) { return (float)(std::round ((double)value / step) * step); }

float nudgeShift (float edge, int direction, bool coarse, float step)
{
    if (direction == 0)
        return 0.0f;

    const auto n = coarse ? coarseFactor : 1;

    if (step <= 0.0f)
        return (float)(direction * n) * freeStep;

    const auto q = (double)edge / step;
    const auto index = direction > 0 ? std::floor (q + lineTolerance) + 1.0 : std::ceil (q - lineTolerance) - 1.0;
    return (float)((index + (double)((n - 1) * direction)) * step - edge);
}

juce::Rectangle<float> snapToGrid (juce::Rectangle<float> bounds, float step)
{
    const auto left = roundToGrid (bounds.getX(), step);
    const auto top = roundToGrid (bounds.getY(), step);
    auto right = roundToGrid (bounds.getRight(), step);
    auto bottom = roundToGrid (bounds.getBottom(), step);

    // With step 0.1, edges at 0.11 and 0.14 both round to 0.1, so the right one moves to 0.2.
    if (right <= left)
        right = left + step;

    if (bottom <= top)
        bottom = top + step;

    return {left, top, right - left, bottom - top};
}

juce::Rectangle<float> unionOfSized (const std::vector<juce::Rectangle<float>>& rectangles)
{
    juce::Rectangle<float> box;
    bool any = false;

    for (const auto& r : rectangles)
    {
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            continue;

        box = any ? box.getUnion (r) : r;
        any = true;
    }

    if (!any && !rectangles.empty())
        return rectangles.front().withSize (0.0f, 0.0f);

    return box;
}
} // namespace klom::pad_grid_moves
