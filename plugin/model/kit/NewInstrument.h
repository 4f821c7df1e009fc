#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace klom
{
/** One sample of a new instrument: its file path and its sound's name. */
struct NewSample
{
    juce::String path;
    juce::String name;
};

/** A new, unattached instrument: up to 128 pads on a grid of 0.18 pitch
    centred on the origin, one sound per sample on notes 0 upward, a
    `QUANTIZER` of grid 16 and a `SOUND_SOURCE` without id. Its numbers are
    placeholders until the tree is placed. */
juce::ValueTree buildInstrumentGroup (const std::vector<NewSample>& samples, const juce::String& name,
                                      const juce::String& colour);

/** Columns of a square-ish grid of count cells: the square root rounded up, at least 1. */
int gridColumns (int count);
} // namespace klom
