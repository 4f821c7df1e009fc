/*
 * Reduces a ValueTree to one 64-bit number that two peers can compare. digestOf starts a hash,
 * addTree walks the tree depth first, and addVar writes each property value behind a tag byte.
 * Everything ends in addByte, which folds one byte into the running state, so the result depends
 * on the exact sequence of bytes. Parts of varying length come after their size or count, so that
 * neighbouring parts cannot run together. A change to an order, a tag or a width here changes the
 * digests and must reach all peers at once.
 */
#include "vq_networking/sync/Fnv1a64.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vq_networking
{

namespace
{
    // The tags are part of what peers exchange: never renumber them.
    enum VarTag : std::uint8_t
    {
        voidTag = 1,
        intTag = 2,
        int64Tag = 3,
        boolTag = 4,
        doubleTag = 5,
        stringTag = 6,
        binaryTag = 7,
        arrayTag = 8,
        otherTag = 9
    };

    // UTF-8 byte order is code point order, and strcmp compares unsigned bytes:
    // the same order on every platform and in every locale.
    bool namesInCodePointOrder (const juce::Identifier& a, const juce::Identifier& b)
    {
        // Equal names give false, as std::sort requires. "Zoom" sorts before "alpha", since Z is
        // 0x5a and a is 0x61.
        return std::strcmp (a.getCharPointer().getAddress(), b.getCharPointer().getAddress()) < 0;
    }
} // namespace

void Fnv1a64::add (std::int64_t value) noexcept
{
    // Unsigned, so that the shift brings in zeros for negative values too. 258 is fed as 02 01 and
    // six zero bytes, -1 as eight ff bytes.
    auto bits = static_cast<std::uint64_t> (value);

    for (int i = 0; i < 8; ++i)
    {
        addByte (static_cast<std::uint8_t> (bits & 0xff));
        bits >>= 8;
    }
}

void Fnv1a64::add (const juce::String& text) noexcept
{
    // The count leaves out the terminator. Without it "ab" then "c" would feed the same bytes as
    // "a" then "bc".
    const auto numBytes = text.getNumBytesAsUTF8();
    add (static_cast<std::int64_t> (numBytes));
    addBytes (text.toRawUTF8(), numBytes);
}

void Fnv1a64::addBytes (const void* data, std::size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    for (std::size_t i = 0; i < numBytes; ++i)
        addByte (bytes[i]);
}

void addVar (Fnv1a64& hash, const juce::var& value)
{
    // Peers must agree on which tag a value gets, so the kinds are tested in one
    // fixed order (not the order of the tag numbers).
    if (value.isVoid() || value.isUndefined())
    {
        hash.addByte (voidTag);
    }
    else if (value.isBool())
    {
        hash.addByte (boolTag);
        hash.addByte (static_cast<bool> (value) ? 1 : 0);
    }
    else if (value.isInt())
    {
        hash.addByte (intTag);
        // Widened to 8 bytes like an int64, so only the tag tells an int 5 from an int64 5.
        hash.add (static_cast<std::int64_t> (static_cast<int> (value)));
    }
    else if (value.isInt64())
    {
        hash.addByte (int64Tag);
        hash.add (static_cast<std::int64_t> (static_cast<juce::int64> (value)));
    }
    else if (value.isDouble())
    {
        const auto number = static_cast<double> (value);
        // The bit pattern is hashed, not the number: 0.0 and -0.0 compare equal but give different
        // digests.
        std::int64_t bits = 0;
        static_assert (sizeof (bits) == sizeof (number));
        std::memcpy (&bits, &number, sizeof (bits));

        hash.addByte (doubleTag);
        hash.add (bits);
    }
    else if (value.isString())
    {
        hash.addByte (stringTag);
        hash.add (value.toString());
    }
    else if (const auto* block = value.getBinaryData())
    {
        hash.addByte (binaryTag);
        hash.add (static_cast<std::int64_t> (block->getSize()));
        hash.addBytes (block->getData(), block->getSize());
    }
    else if (const auto* array = value.getArray())
    {
        hash.addByte (arrayTag);
        // The count keeps nesting apart: [[1], 2] and [[1, 2]] hold the same numbers but feed the
        // counts 2, 1 and 1, 2.
        hash.add (static_cast<std::int64_t> (array->size()));

        for (const auto& element : *array)
            addVar (hash, element);
    }
    else
    {
        // Kinds not tested above, such as objects, feed the tag alone; their contents do not enter
        // the digest.
        hash.addByte (otherTag);
    }
}

void addTree (Fnv1a64& hash, const juce::ValueTree& tree)
{
    hash.add (tree.getType().toString());

    const auto numProperties = tree.getNumProperties();
    std::vector<juce::Identifier> names;
    names.reserve (static_cast<std::size_t> (numProperties));

    for (int i = 0; i < numProperties; ++i)
        names.push_back (tree.getPropertyName (i));

    // Only the copied names are sorted; the tree keeps its own order.
    std::sort (names.begin(), names.end(), namesInCodePointOrder);

    hash.add (static_cast<std::int64_t> (numProperties));

    for (const auto& name : names)
    {
        hash.add (name.toString());
        addVar (hash, tree.getProperty (name));
    }

    // A leaf feeds 0 here. The counts tell A holding B and C (2, 0, 0) from A holding B that holds
    // C (1, 1, 0).
    hash.add (static_cast<std::int64_t> (tree.getNumChildren()));

    for (const auto& child : tree)
        addTree (hash, child);
}

std::uint64_t digestOf (const juce::ValueTree& tree)
{
    Fnv1a64 hash;

    // A valid tree without properties or children still feeds its type and two zero counts, unlike
    // a null one.
    if (tree.isValid())
        addTree (hash, tree);

    return hash.state;
}

} // namespace vq_networking
