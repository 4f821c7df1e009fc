#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A row of colour swatches with 4-px gaps; a press on a swatch picks its
    colour, and the swatch equal to the current colour (all 32 bits) is
    outlined. Owned by the call-out that shows it. */
class ColourRow : public juce::Component, public juce::TooltipClient
{
public:
    /** The colour to mark; transparent black while empty. */
    std::function<juce::Colour()> currentColour;
    std::function<void (juce::Colour)> onPick;
    std::vector<juce::Colour> colours;

    /** Swatch i's left and right edges (rounded, ties to even). */
    int swatchLeft (int index) const;
    int swatchRight (int index) const;
    /** The swatch under a point, or -1 in a gap, above or below. */
    int swatchAt (juce::Point<int> position) const;
    /** The first swatch equal to the current colour in all 32 bits, or -1. */
    int markedSwatch() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override { return "Colour"; }

private:
    double swatchWidth() const;
};

namespace klom
{
/** The 17 colours the instrument colour picker offers, in order, opaque. */
std::vector<juce::Colour> instrumentPalette();
} // namespace klom
