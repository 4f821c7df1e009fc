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
