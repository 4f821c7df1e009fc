#pragma once

#include "plugin/model/placement/InstrumentFile.h"
#include "plugin/model/placement/InstrumentPlacement.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace klom
{
/** The numbers of a text of decimal numbers separated by blanks; empty and
    white-space parts are skipped. */
std::vector<float> parseNumberList (const juce::String& text);
} // namespace klom

namespace klom::instrument_file
{
/** A random library file of the type (tabs and line ends read as blanks,
    letter case kept): padFilter 1 keeps instruments of fewer than 2 pads, 2
    or more those of 2 or more, 0 or less any. Empty when none fits. */
juce::String pickRandom (const std::vector<Entry>& library, juce::Random& random, const juce::String& type,
                         int padFilter);
} // namespace klom::instrument_file

namespace klom::instrument_placement
{
/** Where and how large a replacement instrument goes. */
struct FitResult
{
    instrument_file::Vec2 position{0.5f, 0.5f};
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    instrument_file::Vec2 slotCentre;
    float slotWidth = 0.0f;
    float slotHeight = 0.0f;
    bool slotValid = false;

    /** The slot as markPlaced takes it: centre in x and y, then the size. */
    juce::Rectangle<float> slot() const { return {slotCentre.x, slotCentre.y, slotWidth, slotHeight}; }
};

/** Fits the new group into the old one's slot: the slot it was placed in while
    its pads are where they were put, else its own pad box. The new pads fill
    the slot, stretched by at most 2.5 between the axes and held to
    max (1.6, the old box's larger side), centred on the slot. */
FitResult fitReplacement (const juce::ValueTree& oldGroup, const juce::ValueTree& newGroup);
} // namespace klom::instrument_placement
