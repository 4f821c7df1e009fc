/*
 * Compares values and trees by recursion, stopping at the first difference. The two-argument
 * identicalTrees passes identicalValues to the overload that walks the trees, and that overload
 * hands the same comparison down to every level.
 */
#include "vq_networking/sync/TreeIdentity.h"

#include <cstring>

namespace vq_networking
{

bool identicalValues (const juce::var& a, const juce::var& b)
{
    // The kinds in the order the digest tells them apart.
    if (a.isVoid() || a.isUndefined())
        return b.isVoid() || b.isUndefined();

    if (a.isBool())
        return b.isBool() && static_cast<bool> (a) == static_cast<bool> (b);

    // The width counts as part of the kind: an int 1 and an int64 1 differ, as b must pass the
    // same test as a.
    if (a.isInt())
        return b.isInt() && static_cast<int> (a) == static_cast<int> (b);

    if (a.isInt64())
        return b.isInt64() && static_cast<juce::int64> (a) == static_cast<juce::int64> (b);

    if (a.isDouble())
    {
        if (!b.isDouble())
            return false;

        // Bits are compared, not numbers: 0.0 and -0.0 differ, while a NaN matches a NaN of the
        // same bits, which == would deny.
        const double x = a, y = b;
        return std::memcmp (&x, &y, sizeof (double)) == 0;
    }

    if (a.isString())
        return b.isString() && a.toString() == b.toString();

    if (const auto* block = a.getBinaryData())
        return b.getBinaryData() != nullptr && *block == *b.getBinaryData();

    if (const auto* array = a.getArray())
    {
        const auto* other = b.getArray();

        if (other == nullptr || other->size() != array->size())
            return false;

        // Order counts: [1, 2] and [2, 1] differ at index 0.
        for (int i = 0; i < array->size(); ++i)
            if (!identicalValues (array->getReference (i), other->getReference (i)))
                return false;

        return true;
    }

    // Objects and methods: the digest tells them only by kind.
    return !(b.isVoid() || b.isUndefined() || b.isBool() || b.isInt() || b.isInt64() || b.isDouble() || b.isString() ||
             b.isBinaryData() || b.isArray());
}

bool identicalTrees (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return identicalTrees (a, b, identicalValues);
}

bool identicalTrees (const juce::ValueTree& a, const juce::ValueTree& b,
                     bool (*valuesMatch) (const juce::var&, const juce::var&))
{
    if (a.isValid() != b.isValid())
        return false;

    if (!a.isValid())
        return true;

    // Equal counts let the loop below look names up in one direction only: {x} against {x, y}
    // would pass it otherwise.
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() ||
        a.getNumChildren() != b.getNumChildren())
        return false;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        // Null means the property is absent, which keeps it apart from one that holds a void
        // value.
        const auto* other = b.getPropertyPointer (name);

        if (other == nullptr || !valuesMatch (a.getProperty (name), *other))
            return false;
    }

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (!identicalTrees (a.getChild (i), b.getChild (i), valuesMatch))
            return false;

    return true;
}

} // namespace vq_networking
