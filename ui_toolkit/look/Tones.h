#pragma once

#include <juce_graphics/juce_graphics.h>

namespace klomui
{
/** A component's colour role, carried in its "klomui.role" property (absent
    means `neutral`). Any value outside the table is drawn like `neutral`. */
enum class Role : int
{
    neutral = 0, // keeps the component's own JUCE colours in the look-and-feel
    filled = 1,
    inverse = 2,
    outlined = 3,
    quiet = 4,
    alert = 5,
    accent = 6,
    segment = 7,
    sunken = 8,
};

struct RoleColours
{
    juce::Colour fill;
    juce::Colour outline;
    juce::Colour text;

    bool operator== (const RoleColours&) const = default;
};

/** One tone of the palette as every drawing routine should read it: the
    plug-in's working copy (re-derived by the display level) or, in the bridge,
    the constant table. */
juce::Colour tone (int index);

RoleColours coloursFor (Role role);
RoleColours coloursFor (int role);

#if !VQ_BRIDGE_BUILD
/** Re-derives the working tones for a display level (1.0 is the palette as
    designed; above 1 brightens, the dark tones most) and has every live
    `KlomLookAndFeel` take them up. The caller then sends its components a
    look-and-feel change and repaints. */
void applyDisplayLevel (float level);

float displayLevel();
#endif
} // namespace klomui
