/*
 * Pins down the exact byte stream that the 64-bit FNV-1a hash must see for integers, text,
 * juce::var values and ValueTrees. Most tests spell out the expected bytes by hand, run them
 * through the plain reference hash and compare the result with the digest of the code under test.
 * A mismatch therefore shows that the streams differ, but not at which byte. The last tests
 * compare digests with each other or with the starting state, to fix which differences between
 * trees must count and which must not.
 */
#include "vq_networking/sync/Fnv1a64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using vq_networking::Fnv1a64;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A second, deliberately plain FNV-1a so that the expected values do not come
// from the code under test.
std::uint64_t referenceFnv1a (const Bytes& bytes)
{
    std::uint64_t h = 14695981039346656037ull;

    for (auto b : bytes)
    {
        // The XOR comes before the multiplication, which is what makes this FNV-1a and not FNV-1.
        // The unsigned product wraps modulo 2^64, as the algorithm requires.
        h ^= b;
        h *= 1099511628211ull;
    }

    return h;
}

// Writes the value least significant byte first, whatever the byte order of the host. The cast to
// unsigned makes the shift fill with zeros, so -2 becomes 0xfe followed by seven 0xff.
void appendInt64 (Bytes& bytes, std::int64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back (static_cast<std::uint8_t> ((static_cast<std::uint64_t> (value) >> (8 * i)) & 0xff));
}

// The length in front counts bytes, not characters, and keeps neighbouring texts apart in the
// stream. Since strlen stops at the first zero byte, the text must not contain one.
void appendText (Bytes& bytes, const char* utf8)
{
    const auto length = std::strlen (utf8);
    appendInt64 (bytes, static_cast<std::int64_t> (length));
    bytes.insert (bytes.end(), utf8, utf8 + length);
}

// A braced part such as {2} is a single byte of value 2, whereas Bytes (8, 0) in parentheses means
// eight zero bytes.
Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;

    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}

Bytes int64Bytes (std::int64_t value)
{
    Bytes bytes;
    appendInt64 (bytes, value);
    return bytes;
}

Bytes textBytes (const char* utf8)
{
    Bytes bytes;
    appendText (bytes, utf8);
    return bytes;
}

std::uint64_t digestOfVar (const juce::var& value)
{
    Fnv1a64 hash;
    vq_networking::addVar (hash, value);
    return hash.state;
}

std::uint64_t digestOfTree (const juce::ValueTree& tree)
{
    Fnv1a64 hash;
    vq_networking::addTree (hash, tree);
    return hash.state;
}
} // namespace

TEST (Fnv1a64, MatchesPublishedVectors)
{
    struct Case
    {
        const char* input;
        std::uint64_t expected;
    };

    const Case cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };

    for (const auto& c : cases)
    {
        Fnv1a64 hash;
        // The terminating zero is left out. With no bytes fed, the state stays at the offset
        // basis, which is the expected value of the first case.
        hash.addBytes (c.input, std::strlen (c.input));
        EXPECT_EQ (hash.state, c.expected) << c.input;
    }
}

TEST (Fnv1a64, IntegersAndTextsFeedTheirCanonicalBytes)
{
    struct Case
    {
        const char* name;
        std::function<void (Fnv1a64&)> feed;
        Bytes expected;
    };

    const Case cases[] = {
        {"empty text is eight zero bytes", [] (Fnv1a64& h) { h.add (juce::String()); }, Bytes (8, 0)},
        {"int64 least significant first",
         [] (Fnv1a64& h) { h.add (std::int64_t{0x0102030405060708}); },
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"negative int64",
         [] (Fnv1a64& h) { h.add (std::int64_t{-2}); },
         {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"text counts UTF-8 bytes", [] (Fnv1a64& h) { h.add (juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9"))); },
         textBytes ("h\xc3\xa9")},
    };

    for (const auto& c : cases)
    {
        Fnv1a64 hash;
        c.feed (hash);
        EXPECT_EQ (hash.state, referenceFnv1a (c.expected)) << c.name;
    }

    // Checks the helper itself, because the last case above takes its expected bytes from it: the
    // two characters take three UTF-8 bytes, so the low byte of the length is 3.
    EXPECT_EQ (textBytes ("h\xc3\xa9").front(), 3);
}

TEST (Fnv1a64, EachVarKindFeedsItsTagAndValue)
{
    juce::MemoryBlock blob;
    blob.append ("\x01\x02\x03", 3);

    double onePointFive = 1.5;
    std::int64_t onePointFiveBits = 0;
    // Copies the bit pattern, since a numeric conversion would give 1. For 1.5 the bits are
    // 0x3ff8000000000000.
    std::memcpy (&onePointFiveBits, &onePointFive, 8);

    juce::Array<juce::var> elements{juce::var (1), juce::var ("x")};

    struct Case
    {
        const char* name;
        juce::var value;
        Bytes expected;
    };

    // The first byte of each stream is a tag for the kind of value. Int 5 and int64 5 share the
    // same eight value bytes and differ only by tag 2 or 3, while void and undefined share tag 1.
    // An array feeds its count and then each element with its own tag, so [1, "x"] makes 28 bytes.
    // An object feeds its tag alone.
    const Case cases[] = {
        {"void", juce::var(), {1}},
        {"undefined", juce::var::undefined(), {1}},
        {"true", juce::var (true), {4, 1}},
        {"false", juce::var (false), {4, 0}},
        {"int 5", juce::var (5), concat ({{2}, int64Bytes (5)})},
        {"int -1 widened with its sign", juce::var (-1), {2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"int64 5", juce::var (juce::int64{5}), concat ({{3}, int64Bytes (5)})},
        {"double", juce::var (1.5), concat ({{5}, int64Bytes (onePointFiveBits)})},
        {"string", juce::var (juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9"))),
         concat ({{6}, textBytes ("h\xc3\xa9")})},
        {"empty string", juce::var (juce::String()), concat ({{6}, Bytes (8, 0)})},
        {"blob", juce::var (blob), concat ({{7}, int64Bytes (3), {1, 2, 3}})},
        {"array", juce::var (elements), concat ({{8}, int64Bytes (2), {2}, int64Bytes (1), {6}, textBytes ("x")})},
        {"object", juce::var (new juce::DynamicObject()), {9}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (digestOfVar (c.value), referenceFnv1a (c.expected)) << c.name;
}

TEST (Fnv1a64, TreeFeedsTypeSortedPropertiesAndChildren)
{
    const juce::ValueTree leaf{"A"};
    // 25 bytes: the type name's length and its one letter, then a property count and a child
    // count, which are fed even when zero.
    EXPECT_EQ (digestOfTree (leaf), referenceFnv1a (concat ({int64Bytes (1), {0x41}, int64Bytes (0), int64Bytes (0)})));

    // Set out of order on purpose: upper case sorts before lower case, and a
    // name sorts before the longer names it starts.
    juce::ValueTree tree{"Root"};
    tree.setProperty ("bb", 1, nullptr);
    tree.setProperty ("b", "", nullptr);
    tree.setProperty ("B", true, nullptr);
    tree.appendChild (juce::ValueTree{"C"}, nullptr);

    // Type name, property count, each name with its tagged value in sorted order, child count,
    // then each child in the same form. Children carry no tag: the counts alone mark where the
    // properties end and the children begin.
    const auto expected = concat ({
        textBytes ("Root"),
        int64Bytes (3),
        textBytes ("B"),
        {4, 1},
        textBytes ("b"),
        {6},
        int64Bytes (0),
        textBytes ("bb"),
        {2},
        int64Bytes (1),
        int64Bytes (1),
        textBytes ("C"),
        int64Bytes (0),
        int64Bytes (0),
    });

    EXPECT_EQ (digestOfTree (tree), referenceFnv1a (expected));
    EXPECT_EQ (vq_networking::digestOf (tree), referenceFnv1a (expected));
}

TEST (Fnv1a64, PropertyOrderDoesNotCountButTypesAndChildOrderDo)
{
    const auto makeTree = [] (std::function<void (juce::ValueTree&)> fill)
    {
        juce::ValueTree tree{"T"};
        fill (tree);
        return vq_networking::digestOf (tree);
    };

    const auto base = makeTree (
        [] (auto& t)
        {
            t.setProperty ("x", 1, nullptr);
            t.setProperty ("y", "text", nullptr);
        });

    EXPECT_EQ (base, makeTree (
                         [] (auto& t)
                         {
                             t.setProperty ("y", "text", nullptr);
                             t.setProperty ("x", 1, nullptr);
                         }));
    // The number is 1 in this variant and the next two, but the tag changes from 2 to 3, 5 or 4,
    // so a change of type alone must change the digest.
    EXPECT_NE (base, makeTree (
                         [] (auto& t)
                         {
                             t.setProperty ("x", juce::int64{1}, nullptr);
                             t.setProperty ("y", "text", nullptr);
                         }));
    EXPECT_NE (base, makeTree (
                         [] (auto& t)
                         {
                             t.setProperty ("x", 1.0, nullptr);
                             t.setProperty ("y", "text", nullptr);
                         }));
    EXPECT_NE (base, makeTree (
                         [] (auto& t)
                         {
                             t.setProperty ("x", true, nullptr);
                             t.setProperty ("y", "text", nullptr);
                         }));

    // An empty string feeds tag 6 and a zero length, a void value only tag 1.
    EXPECT_NE (makeTree ([] (auto& t) { t.setProperty ("p", "", nullptr); }),
               makeTree ([] (auto& t) { t.setProperty ("p", juce::var(), nullptr); }));

    // Objects feed no contents, so equal digests do not prove that two trees hold equal objects.
    EXPECT_EQ (makeTree ([] (auto& t) { t.setProperty ("o", new juce::DynamicObject(), nullptr); }),
               makeTree (
                   [] (auto& t)
                   {
                       auto* o = new juce::DynamicObject();
                       o->setProperty ("a", 1);
                       t.setProperty ("o", o, nullptr);
                   }));

    const auto withChildren = [&] (const char* first, const char* second)
    {
        return makeTree (
            [=] (auto& t)
            {
                t.appendChild (juce::ValueTree{first}, nullptr);
                t.appendChild (juce::ValueTree{second}, nullptr);
            });
    };

    // Children are fed in their index order, unlike properties, which are sorted first.
    EXPECT_NE (withChildren ("A", "B"), withChildren ("B", "A"));
}

TEST (Fnv1a64, NullTreeDigestIsTheOffsetBasis)
{
    // An invalid tree must feed nothing at all, whereas even a bare valid one feeds its type and
    // two zero counts and so moves the state.
    EXPECT_EQ (vq_networking::digestOf (juce::ValueTree()), 0xcbf29ce484222325ull);
    EXPECT_NE (vq_networking::digestOf (juce::ValueTree{"A"}), 0xcbf29ce484222325ull);
}
