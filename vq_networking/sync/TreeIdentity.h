#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vq_networking
{

/** Equality as the tree digest sees it: the same kind of value and the same
    bits (the integer 1, the text "1" and the number 1.0 are three values).

    The framework's own comparison calls 1 and "1" equal, while the digest
    does not; peers that decided with the one and checked with the other would
    ask each other for their trees forever. */
bool identicalValues (const juce::var& a, const juce::var& b);

/** Same type, the same properties with identical values (in any order), and
    identical children in the same order. Two invalid trees are identical. */
bool identicalTrees (const juce::ValueTree& a, const juce::ValueTree& b);

/** The same, with values told alike by valuesMatch. */
bool identicalTrees (const juce::ValueTree& a, const juce::ValueTree& b,
                     bool (*valuesMatch) (const juce::var&, const juce::var&));

} // namespace vq_networking
