/*
 * Names quantize grids and fills a combo box from the same three tables, so the name in the label
 * item matches the menu entries. Item IDs are derived from the grid values.
 */
#include "ui_toolkit/controls/QuantCombo.h"

namespace
{
struct Grid
{
    const char* name;
    int value;
};

// Values must differ across all three tables: they become item IDs, which have to be unique within
// a combo box.
constexpr Grid straight[] = {{"1/4", 4}, {"1/8", 8}, {"1/16", 16}, {"1/32", 32}};
constexpr Grid triplet[] = {{"1/4T", 6}, {"1/8T", 12}, {"1/16T", 24}, {"1/32T", 48}};
constexpr Grid quintuplet[] = {{"1/8Q", 10}, {"1/16Q", 20}, {"1/32Q", 40}};
} // namespace

namespace klom::quant
{
juce::String gridName (int grid)
{
    if (grid == 0)
        return "Off";

    for (const auto& g : straight)
        if (g.value == grid)
            return g.name;

    for (const auto& g : triplet)
        if (g.value == grid)
            return g.name;

    for (const auto& g : quintuplet)
        if (g.value == grid)
            return g.name;

    return "1/" + juce::String (grid);
}

void fillQuantizeCombo (juce::ComboBox& combo, const juce::String& label, int grid)
{
    combo.clear (juce::dontSendNotification);

    if (label.isNotEmpty())
        combo.addItem (label + " (" + gridName (grid) + ")", 1);

    combo.addItem ("Off", 2);

    if (label.isEmpty())
        combo.addItem ("Force off", 1000);

    const auto section = [&combo] (const char* heading, const auto& grids)
    {
        combo.addSectionHeading (heading);

        // The shift by 2 keeps grid IDs clear of the 1 and 2 used above: "1/4" gets 6 and "1/32T"
        // gets 50.
        for (const auto& g : grids)
            combo.addItem (g.name, g.value + 2);
    };

    section ("Straight", straight);
    section ("Triplet", triplet);
    section ("Quintuplet", quintuplet);
    combo.setTooltip ("Quantize note timing to the DAW grid. T = triplet, Q = quintuplet.");
}
} // namespace klom::quant
