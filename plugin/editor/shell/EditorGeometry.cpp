/*
 * Pure calculations for the editor's size and for which touch field may draw with OpenGL. Each
 * function works only from its arguments and keeps no state, so they can be called in any order.
 * The scale functions share the design size: one picks an opening scale from the stored value and
 * the displays, one turns a scale into pixels, and one turns a height back into a scale. The rest
 * choose the renderer and frame the map.
 */
#include "plugin/editor/shell/EditorGeometry.h"

#include <algorithm>
#include <cmath>

namespace klom::editor_geometry
{
double initialScale (double storedScale, juce::Point<int> topLeft, const std::vector<DisplayArea>& displays)
{
    auto s = storedScale;
    const DisplayArea* chosen = nullptr;

    for (const auto& display : displays)
        if (display.total.contains (topLeft))
        {
            chosen = &display;
            break;
        }

    // The corner lies on no display, for instance after a screen was unplugged, so the nearest
    // centre decides.
    if (chosen == nullptr)
    {
        auto best = std::numeric_limits<double>::max();

        for (const auto& display : displays)
        {
            const auto distance = display.total.getCentre().toDouble().getDistanceFrom (topLeft.toDouble());

            // "<=": on a tie the later display wins.
            if (distance <= best)
            {
                best = distance;
                chosen = &display;
            }
        }
    }

    // A stored 2.0 on a usable area of 1920 x 1040 gives min (2.0, 1.579, 1.417), so 1.417.
    // Without any display only the limits below apply.
    if (chosen != nullptr)
        s = std::min (
            {s, chosen->user.getWidth() / (double)designWidth, chosen->user.getHeight() / (double)heightWithTitle});

    if (!(s >= 1.0)) // also NaN
        s = 1.0;

    return std::min (s, 3.0);
}

juce::Point<int> sizeForScale (double scale)
{
    return {(int)std::lround (designWidth * scale), (int)std::lround (designHeight * scale)};
}

std::optional<double> scaleToStore (int height, float uiScale)
{
    if (height > 0 && uiScale == 1.0f)
        return height / (double)designHeight;

    return std::nullopt;
}

bool mainPlayfieldBlocked (const RendererFlags& f)
{
    return f.windowOpen || f.modalVisible || f.settingsVisible || f.presetVisible || !f.gl || f.onboardingActive ||
           f.waiting || f.devicesOpen || f.editMode || f.internalDrag;
}

RendererChoice chooseRenderers (const RendererFlags& f)
{
    RendererChoice choice;

    if (!mainPlayfieldBlocked (f))
    {
        choice.main = true;
        return choice;
    }

    // A shorter list than mainPlayfieldBlocked uses: open devices, edit mode or an internal drag
    // stop the main field but not the preview or the stage.
    if (f.gl && !f.windowOpen && !f.onboardingActive && !f.waiting && !f.modalVisible)
    {
        // A visible settings room covers the preset room's stage.
        choice.preview = f.settingsVisible;
        choice.stage = f.presetVisible && !choice.preview;
    }

    return choice;
}

std::pair<juce::Rectangle<float>, juce::Rectangle<float>> framePlayfield (int width, int height,
                                                                          juce::Rectangle<float> map, int fitMode)
{
    const juce::Rectangle<float> field (0.0f, 0.0f, (float)width, (float)height);

    // An empty field or map would lead to a division by zero below, so the map is returned
    // unchanged, as it is for fit mode 2.
    if (width < 1 || height < 1 || map.getWidth() <= 0.0f || map.getHeight() <= 0.0f || fitMode == 2)
        return {field, map};

    const auto kx = width / map.getWidth();
    const auto ky = height / map.getHeight();
    // The larger factor crops the map and the smaller shows all of it. For a 1000 x 500 field and
    // a 100 x 100 map the factors are 10 and 5: mode 0 shows 100 x 50, the others 200 x 100.
    const auto k = fitMode != 0 ? std::min (kx, ky) : std::max (kx, ky);

    return {field, juce::Rectangle<float> (width / k, height / k).withCentre (map.getCentre())};
}
} // namespace klom::editor_geometry
