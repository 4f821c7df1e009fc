/*
 * Checks the editor's geometry and renderer rules as plain functions, with tables of input and
 * expected output and no window or graphics context. The rules cover the size an editor opens at,
 * when a resize is stored as a scale, which view may draw, and how a map is framed in a view. Each
 * table row carries its whole input, so rows can be added or moved freely.
 */
#include "plugin/editor/shell/EditorGeometry.h"

#include <gtest/gtest.h>

using namespace klom::editor_geometry;

namespace
{
// Makes a display whose two rectangles are equal. Rows that need them to differ write both out.
DisplayArea display (int x, int y, int w, int h) { return {{x, y, w, h}, {x, y, w, h}}; }
} // namespace

TEST (EditorGeometry, InitialSizeFollowsTheStoredScaleWithinTheDisplay)
{
    struct Row
    {
        const char* name;
        double stored;
        juce::Point<int> topLeft;
        std::vector<DisplayArea> displays;
        juce::Point<int> size;
    };

    // The stored scale is first kept between 1 and 3, so 9 gives 3648 x 2112 and 0.2 gives 1216 x
    // 704. A display then limits it to its height divided by 734: for 1080 that is about 1.471,
    // which gives 1789 x 1036. Width is not a limit, as the 1024-pixel display shows. In the tie
    // row the first rectangle supplies the centre and the second the height of 2160.
    const Row rows[] = {
        {"no settings, large display", 1.0, {0, 0}, {display (0, 0, 1920, 1080)}, {1216, 704}},
        {"no settings, small display", 1.0, {0, 0}, {display (0, 0, 1024, 768)}, {1216, 704}},
        {"scale 2 on full HD", 2.0, {10, 10}, {display (0, 0, 1920, 1080)}, {1789, 1036}},
        {"no display list", 2.0, {0, 0}, {}, {2432, 1408}},
        {"no display list, huge scale", 9.0, {0, 0}, {}, {3648, 2112}},
        {"no display list, tiny scale", 0.2, {0, 0}, {}, {1216, 704}},
        {"second display holds the corner",
         3.0,
         {2000, 10},
         {display (0, 0, 1920, 1080), display (1920, 0, 3840, 2160)},
         sizeForScale (2160.0 / 734.0)},
        // (960, 540) and (2880, 540) are both 960 px from (1920, 540): the later one wins.
        {"nearest-centre tie",
         3.0,
         {1920, 540},
         {display (0, 0, 1920, 1080), {{1921, 0, 1918, 1080}, {1921, 0, 3840, 2160}}},
         sizeForScale (2160.0 / 734.0)},
        {"nearest centre, outside every display",
         3.0,
         {-500, 200},
         {display (0, 0, 1920, 1080), display (1920, 0, 3840, 2160)},
         {1789, 1036}},
    };

    for (const auto& row : rows)
        EXPECT_EQ (sizeForScale (initialScale (row.stored, row.topLeft, row.displays)), row.size) << row.name;

    // Compares the scale itself, since sizes are rounded to whole pixels and would hide a small
    // error.
    EXPECT_NEAR (initialScale (2.0, {0, 0}, {display (0, 0, 1920, 1080)}), 1080.0 / 734.0, 1e-12);
}

TEST (EditorGeometry, OnlyAResizeAtUnitUiScaleStoresTheScale)
{
    // The height is divided by the design height of 704, so 1408 stores 2. At another UI scale, or
    // with no height, nothing is stored and the earlier value stays.
    EXPECT_EQ (scaleToStore (1408, 1.0f), std::optional<double> (2.0));
    EXPECT_EQ (scaleToStore (704, 1.0f), std::optional<double> (1.0));
    EXPECT_EQ (scaleToStore (1408, 0.75f), std::nullopt);
    EXPECT_EQ (scaleToStore (0, 1.0f), std::nullopt);
}

TEST (EditorGeometry, RendererGoesToAtMostOneFieldWhateverCoversThePlayfield)
{
    using Flag = bool RendererFlags::*;

    struct Row
    {
        const char* name;
        std::vector<Flag> set;
        RendererChoice choice;
    };

    // An empty choice means that no view draws. Settings win over presets when both are visible,
    // and a window, modal or waiting state also stops the room's view. Edit mode stops only the
    // main playfield, so the preset stage keeps drawing.
    const Row rows[] = {
        {"nothing covers", {}, {true, false, false}},
        {"floating window", {&RendererFlags::windowOpen}, {}},
        {"modal", {&RendererFlags::modalVisible}, {}},
        {"settings room", {&RendererFlags::settingsVisible}, {false, true, false}},
        {"preset room", {&RendererFlags::presetVisible}, {false, false, true}},
        {"both rooms", {&RendererFlags::settingsVisible, &RendererFlags::presetVisible}, {false, true, false}},
        {"onboarding", {&RendererFlags::onboardingActive}, {}},
        {"waiting", {&RendererFlags::waiting}, {}},
        {"devices", {&RendererFlags::devicesOpen}, {}},
        {"edit mode", {&RendererFlags::editMode}, {}},
        {"own drag", {&RendererFlags::internalDrag}, {}},
        {"settings under a window", {&RendererFlags::settingsVisible, &RendererFlags::windowOpen}, {}},
        {"preset under the modal", {&RendererFlags::presetVisible, &RendererFlags::modalVisible}, {}},
        {"settings while waiting", {&RendererFlags::settingsVisible, &RendererFlags::waiting}, {}},
        {"preset in edit mode", {&RendererFlags::presetVisible, &RendererFlags::editMode}, {false, false, true}},
    };

    // Each row runs again with OpenGL off, where the choice must be empty whatever is visible.
    for (const auto gl : {true, false})
        for (const auto& row : rows)
        {
            RendererFlags flags;
            flags.gl = gl;

            for (auto flag : row.set)
                flags.*flag = true;

            const auto choice = chooseRenderers (flags);
            EXPECT_EQ (choice, gl ? row.choice : RendererChoice{}) << row.name << (gl ? "" : ", OpenGL off");
            EXPECT_LE (choice.main + choice.preview + choice.stage, 1) << row.name;
            // The blocked test has to agree with the choice in every row, including those with
            // OpenGL off, where the playfield counts as blocked.
            EXPECT_EQ (mainPlayfieldBlocked (flags), !choice.main) << row.name;
        }
}

TEST (EditorGeometry, PresetStageFramesTheMapLikeThePlayfield)
{
    const juce::Rectangle<float> map (10.0f, 20.0f, 100.0f, 50.0f);

    struct Row
    {
        int w, h, fit;
        juce::Rectangle<float> map, expected;
    };

    // For the 100 x 50 map in a square view, fit 1 grows the short side to 100 x 100 and fit 0
    // cuts the long side to 50 x 50, both around the centre (60, 45). Fit 2 leaves the map alone.
    // A view or map without width has no aspect ratio to match, so the map comes back unchanged.
    const Row rows[] = {
        {400, 400, 1, map, juce::Rectangle<float> (100.0f, 100.0f).withCentre (map.getCentre())},
        {400, 400, 0, map, juce::Rectangle<float> (50.0f, 50.0f).withCentre (map.getCentre())},
        {400, 400, 2, map, map},
        {0, 400, 1, map, map},
        {400, 400, 1, {0.0f, 0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 5.0f}},
    };

    for (const auto& row : rows)
    {
        const auto [field, framed] = framePlayfield (row.w, row.h, row.map, row.fit);
        EXPECT_EQ (field, juce::Rectangle<float> (0.0f, 0.0f, (float)row.w, (float)row.h));
        EXPECT_NEAR (framed.getX(), row.expected.getX(), 1e-4);
        EXPECT_NEAR (framed.getY(), row.expected.getY(), 1e-4);
        EXPECT_NEAR (framed.getWidth(), row.expected.getWidth(), 1e-4);
        EXPECT_NEAR (framed.getHeight(), row.expected.getHeight(), 1e-4);
    }
}
