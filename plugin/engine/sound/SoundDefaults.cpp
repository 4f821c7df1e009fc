/*
 * Repairs and completes the numeric and text properties of a kit tree from two tables of defaults,
 * one for the kit node and one for its SOUND children. Both tree functions walk the same tables,
 * so a property missing from a table is neither checked nor filled. Sanitising has to run before
 * filling: it deletes unusable values, and only the later fill turns those gaps into defaults. The
 * saturatingInt overloads do the limiting, and both end in the double version.
 */
#include "plugin/engine/sound/SoundDefaults.h"

#include "plugin/model/SoundIDs.h"

#include <cmath>
#include <limits>

namespace
{
using namespace klom;

enum class Kind
{
    text,
    integer,
    boolean,
    number
};

// One table row. The value is a double for every kind and is converted only when it is written, so
// 16 can stand for an int and 1 for true.
struct Default
{
    // Held by reference, so the identifier object must outlive the table.
    const juce::Identifier& id;
    Kind kind;
    double value;
};

// In the order in which they are written into a SOUND.
const Default soundDefaults[] = {
    {SoundIDs::name, Kind::text, 0},
    {SoundIDs::minNote, Kind::integer, 0},
    {SoundIDs::maxNote, Kind::integer, 127},
    {SoundIDs::sampleLengthRatio, Kind::number, 1},
    {SoundIDs::pan, Kind::number, 0},
    {SoundIDs::gainDb, Kind::number, 0},
    {SoundIDs::sampleGainDb, Kind::number, 0},
    {SoundIDs::samplePitch, Kind::number, 0},
    {SoundIDs::playStart, Kind::number, 0},
    {SoundIDs::playbackRootNote, Kind::number, 60},
    {SoundIDs::sampleStart, Kind::number, 0},
    {SoundIDs::loopEnabled, Kind::boolean, 0},
    {SoundIDs::gainEnvTrigger, Kind::boolean, 1},
    {SoundIDs::gainAttack, Kind::number, 1},
    {SoundIDs::gainDecay, Kind::number, 200},
    {SoundIDs::gainHold, Kind::number, 0},
    {SoundIDs::gainSustain, Kind::number, 0.5},
    {SoundIDs::gainRelease, Kind::number, 200},
    {SoundIDs::gainAttackCurve, Kind::number, 0},
    {SoundIDs::gainDecayCurve, Kind::number, 0},
    {SoundIDs::gainReleaseCurve, Kind::number, 0},
    {SoundIDs::gainHoldTilt, Kind::number, 0},
    {SoundIDs::chokeGroup, Kind::integer, 0},
    {SoundIDs::chokeReleaseTime, Kind::number, 8},
    {SoundIDs::pitchEnvTrigger, Kind::boolean, 1},
    {SoundIDs::pitchAttack, Kind::number, 1},
    {SoundIDs::pitchDecay, Kind::number, 100},
    {SoundIDs::pitchHold, Kind::number, 0},
    {SoundIDs::pitchSustain, Kind::number, 0},
    {SoundIDs::pitchRelease, Kind::number, 100},
    {SoundIDs::pitchAttackCurve, Kind::number, 0},
    {SoundIDs::pitchDecayCurve, Kind::number, 0},
    {SoundIDs::pitchReleaseCurve, Kind::number, 0},
    {SoundIDs::pitchHoldTilt, Kind::number, 0},
    {SoundIDs::pitchEnvAmount, Kind::number, 0},
    {SoundIDs::pitchFinetune, Kind::number, 0},
    {SoundIDs::filterType, Kind::integer, 0},
    {SoundIDs::filterCutoff, Kind::number, 20000},
    {SoundIDs::filterResonance, Kind::number, 1},
    {SoundIDs::filterEnabled, Kind::boolean, 0},
    {SoundIDs::filterKeyTracking, Kind::number, 0},
    {SoundIDs::filterEnvTrigger, Kind::boolean, 1},
    {SoundIDs::filterAttack, Kind::number, 1},
    {SoundIDs::filterDecay, Kind::number, 100},
    {SoundIDs::filterHold, Kind::number, 0},
    {SoundIDs::filterSustain, Kind::number, 0},
    {SoundIDs::filterRelease, Kind::number, 100},
    {SoundIDs::filterAttackCurve, Kind::number, 0},
    {SoundIDs::filterDecayCurve, Kind::number, 0},
    {SoundIDs::filterReleaseCurve, Kind::number, 0},
    {SoundIDs::filterHoldTilt, Kind::number, 0},
    {SoundIDs::filterEnvAmount, Kind::number, 0},
};

const Default kitDefaults[] = {
    {SoundIDs::numVoices, Kind::integer, 16},
    {SoundIDs::voiceStealing, Kind::boolean, 1},
};

// The kind decides the type stored in the var: 127 as an integer becomes an int, 1 as a boolean
// becomes true. Text ignores the value.
juce::var valueOf (const Default& d)
{
    switch (d.kind)
    {
    case Kind::text:
        return juce::String();
    case Kind::integer:
        return (int)d.value;
    case Kind::boolean:
        return d.value != 0;
    case Kind::number:
        return d.value;
    }

    return {};
}

// The tree is passed by value but shares its node with the caller, so the writes reach the
// caller's kit.
template <size_t N>
void fill (juce::ValueTree node, const Default (&table)[N])
{
    for (const auto& d : table)
        if (!node.hasProperty (d.id))
            node.setProperty (d.id, valueOf (d), nullptr);
}

// Text that does not start with a number reads as 0, which is finite, so sanitise leaves such a
// property as it is.
double asNumber (const juce::var& value)
{
    if (value.isString())
        return value.toString().getDoubleValue();

    return (double)value;
}

template <size_t N>
void sanitise (juce::ValueTree node, const Default (&table)[N])
{
    // Walks the table rather than the node's properties, so removing one does not disturb the
    // loop.
    for (const auto& d : table)
    {
        if (d.kind == Kind::text || !node.hasProperty (d.id))
            continue;

        const auto& stored = node[d.id];

        if (stored.isInt() || stored.isInt64() || stored.isBool())
        {
            // Only 64-bit values can exceed the int range here: 3000000000 becomes 2147483647.
            if (d.kind == Kind::integer && stored.isInt64())
                node.setProperty (d.id, saturatingInt ((double)(juce::int64)stored), nullptr);

            continue;
        }

        const auto number = asNumber (stored);

        // This test comes first, so even an integer property of 1e39 is removed, while one of 1e12
        // passes it and is limited below.
        if (!std::isfinite (number) || std::abs (number) > (double)std::numeric_limits<float>::max())
            node.removeProperty (d.id, nullptr);
        else if (d.kind == Kind::integer &&
                 (number < (double)std::numeric_limits<int>::min() || number > (double)std::numeric_limits<int>::max()))
            node.setProperty (d.id, saturatingInt (number), nullptr);
    }
}
} // namespace

void fillSoundDefaults (juce::ValueTree kit)
{
    if (!kit.isValid())
        return;

    fill (kit, kitDefaults);

    // Only direct children of type SOUND are filled; other children stay untouched.
    for (auto child : kit)
        if (child.hasType (SoundIDs::SOUND))
            fill (child, soundDefaults);
}

void sanitiseKitNumbers (juce::ValueTree kit)
{
    if (!kit.isValid())
        return;

    sanitise (kit, kitDefaults);

    for (auto child : kit)
        if (child.hasType (SoundIDs::SOUND))
            sanitise (child, soundDefaults);
}

// Limits before casting, because casting a double outside the int range is undefined. Both int
// limits are exact as doubles, so the comparisons do not round.
int saturatingInt (double value) noexcept
{
    // Not a number fails both comparisons below and would otherwise reach the cast.
    if (std::isnan (value))
        return 0;

    if (value <= (double)std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    if (value >= (double)std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return (int)value;
}

int saturatingInt (const juce::var& value, int fallback) noexcept
{
    // The fallback covers only a missing value; text without a number gives 0 instead.
    if (value.isVoid() || value.isUndefined())
        return fallback;

    if (value.isInt() || value.isBool())
        return (int)value;

    // Rounding of very large values in the double does no harm, since they are far beyond the int
    // range and get limited anyway.
    if (value.isInt64())
        return saturatingInt ((double)(juce::int64)value);

    if (value.isString())
    {
        // Integer text as the tree reads it (leading sign and digits), limited
        // instead of overflowing.
        return saturatingInt (std::trunc (value.toString().getDoubleValue()));
    }

    return saturatingInt ((double)value);
}
