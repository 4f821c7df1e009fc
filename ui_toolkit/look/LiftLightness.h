#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** A colour of the same hue lifted towards a lightness that reads on the dark
    surfaces; user and instrument colours pass through it before they become text
    or strokes. Colours already light enough come back unchanged. Safe on any
    thread: each thread keeps its own cache of results. */
juce::Colour liftLightness (juce::Colour colour);

namespace klomui::detail
{
/** Entries in the calling thread's cache of lifted colours. */
std::size_t liftCacheSize();
} // namespace klomui::detail
