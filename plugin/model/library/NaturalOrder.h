#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace klom
{
/** A name made ready for many natural comparisons ("Snare 2" before
    "Snare 10"): lower-cased and decoded once, so that sorting tens of
    thousands of names does not decode and classify both names again in
    every comparison. The order is that of juce::String::compareNatural of
    the lower-cased names. */
class NaturalKey
{
public:
    explicit NaturalKey (const juce::String& name);

    /** Negative, zero or positive, as compareNatural answers. */
    static int compare (const NaturalKey& a, const NaturalKey& b) noexcept;

    bool operator<(const NaturalKey& other) const noexcept { return compare (*this, other) < 0; }

private:
    std::u32string text;
};
} // namespace klom
