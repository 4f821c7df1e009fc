/*
 * Works out the window from top to bottom: a header of at most 60 px, a rooms panel as high as its
 * tiles need, and the diagnostics in the rest. Both public functions go through roomsHeight, so
 * the switch is measured at the height it later gets.
 */
#include "bridge/main/MainLayout.h"

namespace
{
int roomsHeight (const MainLayout::Input& in, int headerHeight)
{
    int height = 48;

    if (in.roomTilesVisible)
    {
        const auto columns = std::max (1, in.columns);
        // Rounds 16 tiles up to whole rows: 8 columns give 23 / 8 = 2, 5 columns give 20 / 5 = 4.
        const auto rows = (columns + 15) / columns;
        const auto tile = (float)(in.width - 28 - (columns + 1) * in.gap) / (float)columns;
        // At width 800 with the default columns, gap and aspect a tile is 92 wide, so 128.8 + 12
        // rounds to 141, and 48 more makes 189.
        height = juce::roundToInt ((float)rows * tile * in.tileAspect + (float)((rows + 1) * in.gap)) + 48;
    }

    return std::min (height, in.height - headerHeight);
}
} // namespace

int MainLayout::switchHeight (const Input& in)
{
    const auto h1 = std::min (in.height, 60);
    const auto r = std::max (0, roomsHeight (in, h1) - 20);
    return std::max (0, std::min (r, 28) - 4);
}

MainLayout MainLayout::compute (const Input& in)
{
    const auto w = in.width;
    const auto h = in.height;

    MainLayout layout;
    const auto h1 = std::min (h, 60);
    layout.headerArea = {8, 8, std::max (0, w - 16), std::max (0, h1 - 16)};
    layout.headerText = {layout.headerArea.getX() + 6, layout.headerArea.getY(),
                         std::max (0, layout.headerArea.getWidth() - 12), std::max (0, layout.headerArea.getHeight())};

    const auto h2 = roomsHeight (in, h1);
    layout.roomsPanel = {8, h1, std::max (0, w - 16), std::max (0, h2 - 8)};

    const auto r = std::max (0, h2 - 20);
    const auto m = std::min (r, 28);
    layout.sessionRoomsSwitch = {16, h1 + 8, std::max (0, std::min (in.switchNaturalWidth, w - 32)),
                                 std::max (0, m - 4)};

    // The height can't go below zero, since m is at most r; for a panel of 189 it is 169 - 28, the
    // 141 of the grid again.
    if (in.roomTilesVisible)
        layout.roomTiles = juce::Rectangle<int> (14, h1 + m + 6, std::max (0, w - 28), r - m);

    const auto rest = h - h1 - h2;
    layout.diagnosticsPanel = {8, h1 + h2, std::max (0, w - 16), std::max (0, rest - 8)};
    layout.diagnostics = {14, h1 + h2 + 6, std::max (0, w - 28), std::max (0, rest - 20)};
    return layout;
}
