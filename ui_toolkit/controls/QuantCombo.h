#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace klom::quant
{
/** The quantize selectors' own type, drawn as the look's combo box; the owner
    fills its items. */
class QuantCombo : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
};
} // namespace klom::quant

namespace klom::quant
{
/** Fills a quantize combo: with a label, item 1 "label (grid name)" first;
    then "Off" (2); without a label "Force off" (1000); then the straight,
    triplet and quintuplet grids, each under its grid value + 2. */
void fillQuantizeCombo (juce::ComboBox& combo, const juce::String& label, int grid);

/** The grid's name ("1/16T"), or "1/" and the number for a grid not in the table. */
juce::String gridName (int grid);
} // namespace klom::quant
