#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/** An instrument as a tree: a `GROUP` of `PAD`s and a `PIPELINE` holding its
    `SOUND_SOURCE`. Its colours, lookups, pad stacking and the fingerprint
    that tells whether it still matches its saved file. Nothing here changes a
    tree in the map. */
namespace klom
{
/** The sound source's ARGB colour: its `color` hex digits as they are, else
    its type's colour, else a palette colour from its id. */
juce::uint32 instrumentColour (const juce::ValueTree& soundSource);

/** The colour of a type word (CR, LF and TAB count as blanks; trimmed, any
    case), with full alpha; nothing for other words. */
std::optional<juce::uint32> instrumentTypeColour (const juce::var& type);

/** The opaque colour of a known type word (kick, snare, clap, tom, hat, ride,
    cymbal, fx, bits, perc, shaker, bass, chord, lead, voice); nothing else. */
std::optional<juce::Colour> instrumentTypeIndex (const juce::String& type);

/** The palette colour nearest in hue to a colour hashed from the text. */
juce::uint32 instrumentHashColour (const juce::String& text);

/** Eight lower-case hex digits of an ARGB colour. */
juce::String colourText8 (juce::uint32 argb);

/** The first `GROUP` child of the tree whose first `SOUND_SOURCE` has the id. */
juce::ValueTree groupOfInstrument (const juce::ValueTree& tree, const juce::String& id);

/** The group's `PAD` children by `zOrder`, then `widgetId` (missing: 0),
    otherwise in child order. */
std::vector<juce::ValueTree> padsOf (const juce::ValueTree& group);

/** A decimal hash of the group's XML text without its links to the rest of
    the map (chokes, `cuts`, output bus); empty text for an invalid group. */
juce::String instrumentFingerprint (const juce::ValueTree& group);
} // namespace klom
