/*
 * Lays out visible chips as equal squares and computes the height they fill, with the same 2-px
 * gap in both so that the two agree.
 */
#include "plugin/editor/chips/ChipGrid.h"

void ChipGrid::placeTiles()
{
    const int t = tile, step = tile + 2, across = juce::jmax (1, columns);
    int i = 0;

    for (auto* chip : getChildren())
    {
        if (!chip->isVisible())
            continue;

        if (singleRow)
            chip->setBounds (i * step, 0, t, t);
        else
            chip->setBounds ((i % across) * step, (i / across) * step, t, t);

        // Hidden chips skip this step, so they leave no hole in the grid.
        ++i;
    }
}

int ChipGrid::visibleChips() const
{
    const auto& children = getChildren();
    return (int)std::count_if (children.begin(), children.end(),
                               [] (const juce::Component* c) { return c->isVisible(); });
}

int ChipGrid::contentHeight() const
{
    if (singleRow)
        return tile;

    const auto n = visibleChips();

    if (n == 0)
        return 0;

    // Rounds up: 9 chips in 4 columns give 12 / 4 = 3 rows, and 36-px tiles then need 108 + 4 =
    // 112 pixels.
    const auto rows = (n + juce::jmax (1, columns) - 1) / juce::jmax (1, columns);
    return rows * tile + 2 * (rows - 1);
}
