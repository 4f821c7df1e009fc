#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

/** What the preset room shows of a preset without loading it: its instruments
    as coloured chips, how many pads they have, the tempo stored with it and a
    thumbnail of its map. */
namespace klom::preset_preview
{
struct Preview
{
    struct Chip
    {
        juce::String name; // upper case
        juce::Colour colour;
    };

    std::vector<Chip> instruments;
    int pads = 0;
    /** The thumbnail: the map's pads as vq_touchfield::room_preview draws them. */
    juce::ValueTree content;
    /** 0 when the preset has none. */
    double bpm = 0.0;
};

/** The surface's instruments placed with fresh numbers into a map of their
    own (`MAP` / `TOUCHFIELD` / `PLUGIN` {pluginId 0}), as the thumbnail shows
    them: groups "preview1", "preview2"... in surface order. */
juce::ValueTree scratchMap (const juce::ValueTree& surface);

/** Summarises a `SURFACE` tree (or an invalid one): the instruments are placed
    into a scratch map with fresh numbers (groups "preview1", "preview2"...),
    so two instruments saved at one origin still make two distinct groups. No
    files are read. Message thread. */
Preview build (const juce::ValueTree& surface);
} // namespace klom::preset_preview
