#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Writes every missing `KIT` property and every missing property of each
    `SOUND` child with its default, without undo. A present property is never
    changed, whatever its value or type. Callers pass a private copy of a kit,
    never a node of the shared session map. */
void fillSoundDefaults (juce::ValueTree kit);

/** Numbers of a private kit copy that the sampler could not use safely: a
    numeric property that is not finite (or too large for a float) is removed,
    so that fillSoundDefaults gives it its default; an integer property beyond
    the int range is limited to it. Kits come from files and other peers. */
void sanitiseKitNumbers (juce::ValueTree kit);

/** A number read as an int that saturates at the int range; not a number gives 0. */
int saturatingInt (double value) noexcept;

/** A tree value read as an int without undefined conversions; `fallback` when missing. */
int saturatingInt (const juce::var& value, int fallback) noexcept;
