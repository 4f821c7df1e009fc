/*
 * Exercises the bounded tree reader with streams from two sources: trees written by the
 * framework's own writer and byte sequences put together by hand. Good streams must come back
 * equivalent to the tree they came from, while damaged, oversized or too deeply nested ones must
 * come back as an invalid tree, which is how a refusal shows here. Further tests pin the limits at
 * their exact edges, cap the address space so that a large allocation is noticed, and measure the
 * heap a read tree holds. The random trees come from fixed seeds, so a failure repeats on the next
 * run.
 */
#include "vq_networking/sync/BoundedValueTreeReader.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using vq_networking::BoundedValueTreeReader;
using vq_networking::readBoundedValueTree;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The block's size is exactly the number of bytes written, which the truncation and byte-limit
// tests depend on.
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree readBytes (const Bytes& bytes) { return readBoundedValueTree (bytes.data(), bytes.size()); }

// Builds streams by hand, in the framework's encoding, for inputs its writer
// would never produce.
struct StreamBuilder
{
    Bytes bytes;

    // Writes one byte with the number of magnitude bytes, its top bit set for a negative value,
    // then the magnitude with the lowest byte first: 1 becomes 01 01, -1 becomes 81 01 and 300
    // becomes 02 2c 01. The magnitude is cut to 32 bits, so larger values do not survive.
    StreamBuilder& compressedInt (std::int64_t value)
    {
        auto magnitude = static_cast<std::uint32_t> (value < 0 ? -value : value);
        Bytes digits;

        // Zero skips this loop and is written as the single byte 00. The same byte also stands for
        // a complete void value, since that is a value of declared size 0.
        while (magnitude > 0)
        {
            digits.push_back (static_cast<std::uint8_t> (magnitude & 0xff));
            magnitude >>= 8;
        }

        bytes.push_back (static_cast<std::uint8_t> (digits.size() | (value < 0 ? 0x80 : 0)));
        bytes.insert (bytes.end(), digits.begin(), digits.end());
        return *this;
    }

    // Adds bytes unencoded, for kind markers, payloads and malformed sequences. The argument is a
    // copy, so inserting cannot disturb its source.
    StreamBuilder& raw (Bytes more)
    {
        bytes.insert (bytes.end(), more.begin(), more.end());
        return *this;
    }

    // The terminator is written for an empty string too, so text ("") is a lone zero byte: an
    // empty name.
    StreamBuilder& text (const std::string& s)
    {
        bytes.insert (bytes.end(), s.begin(), s.end());
        bytes.push_back (0);
        return *this;
    }

    // A tree "T" with one property "p" whose value bytes follow.
    StreamBuilder& treeWithOneProperty() { return text ("T").compressedInt (1).text ("p"); }
};

// Caps the process's address space a little above what it uses now, so that
// any attempt at a large allocation fails instead of passing unnoticed. Each
// test runs in a process of its own, so the cap ends with the test.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap (std::size_t headroomBytes)
    {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves terabytes of shadow memory; no cap is possible.
        juce::ignoreUnused (headroomBytes);
#else
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
        {
            if (line.rfind ("VmSize:", 0) == 0)
            {
                // "VmSize:" is seven characters long; stoull skips the blanks after it and stops
                // at the unit. The kernel counts in kB, so "VmSize: 200000 kB" gives 204,800,000
                // bytes.
                const auto currentBytes = std::stoull (line.substr (7)) * 1024;
                rlimit limit{currentBytes + headroomBytes, currentBytes + headroomBytes};
                getrlimit (RLIMIT_AS, &previous);
                // Only the soft limit is lowered. An unprivileged process cannot raise its hard
                // limit again, so lowering that too would keep the destructor from restoring the
                // old state.
                limit.rlim_max = previous.rlim_max;
                active = setrlimit (RLIMIT_AS, &limit) == 0;
            }
        }
#endif
    }

    ~AddressSpaceCap()
    {
        if (active)
            setrlimit (RLIMIT_AS, &previous);
    }

    bool isActive() const noexcept { return active; }

private:
    rlimit previous{};
    // Stays false when the size line is not found, when the system refuses the limit, or under the
    // sanitizer; the destructor then leaves the limits alone.
    bool active = false;
};

// Deterministic trees covering every kind of value the format carries.
juce::var makeValue (juce::Random& random, int depth)
{
    // The ninth choice is an array, offered only below depth 3. Values start at depth 0, so arrays
    // nest at most three deep and the recursion ends.
    switch (random.nextInt (depth < 3 ? 9 : 8))
    {
    case 0:
        return {};
    case 1:
        return random.nextInt();
    case 2:
        return random.nextInt64();
    case 3:
        return random.nextDouble() * 1.0e6 - 5.0e5;
    case 4:
        return random.nextBool();
    case 5:
    {
        // The third choice holds UTF-8 sequences of two, three and four bytes, so a text's size in
        // bytes differs from its length in characters.
        const juce::String choices[] = {
            "", "plain", juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\xa5\x81"), "line\nbreak"};
        return choices[random.nextInt (4)];
    }
    case 6:
    {
        // This constructor does not initialise the memory. Without the loop that fills it, the
        // contents could differ between runs despite the fixed seed.
        juce::MemoryBlock block ((size_t)random.nextInt (40));

        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char)random.nextInt (256);

        return block;
    }
    case 7:
        // Up to 299 repeats give 1,196 bytes, so many of these texts declare a size above 255,
        // which takes a two-byte size field. Zero repeats give an empty text.
        return juce::String::repeatedString ("long", random.nextInt (300));
    default:
    {
        juce::Array<juce::var> elements;

        for (int i = random.nextInt (4); --i >= 0;)
            elements.add (makeValue (random, depth + 1));

        return elements;
    }
    }
}

// Properties are numbered downwards, so names within a node never collide: a draw of 3 sets prop2,
// prop1 and prop0. Children are added only below depth 4, which limits a tree to five levels of
// nodes.
juce::ValueTree makeTree (juce::Random& random, int depth)
{
    juce::ValueTree tree{"Node" + juce::String (random.nextInt (5))};

    for (int i = random.nextInt (6); --i >= 0;)
        tree.setProperty ("prop" + juce::String (i), makeValue (random, 0), nullptr);

    if (depth < 4)
        for (int i = random.nextInt (4); --i >= 0;)
            tree.appendChild (makeTree (random, depth + 1), nullptr);

    return tree;
}

// The depth counts the root, so chain (1) is a single node and chain (5) has four nodes below it.
juce::ValueTree chain (int depth)
{
    juce::ValueTree root{"Level"};
    auto current = root;

    for (int i = 1; i < depth; ++i)
    {
        juce::ValueTree child{"Level"};
        current.appendChild (child, nullptr);
        // A ValueTree is a handle to a shared node. Moving this one down the chain leaves root
        // holding the whole of it.
        current = child;
    }

    return root;
}
} // namespace

TEST (BoundedValueTreeReader, ReadsBackEveryKindOfValue)
{
    juce::MemoryBlock blob;
    // The length is given because the first byte is zero and would end a C string at once.
    blob.append ("\x00\xff\x10", 3);

    juce::Array<juce::var> inner{juce::var (juce::int64{-7}), juce::var (juce::MemoryBlock())};
    juce::Array<juce::var> outer{juce::var (1), juce::var ("two"), juce::var (inner), juce::var(),
                                 juce::var (juce::Array<juce::var>())};

    juce::ValueTree tree{"Root"};
    tree.setProperty ("int", -123456, nullptr)
        .setProperty ("int64", juce::int64{1} << 40, nullptr)
        .setProperty ("double", -0.25, nullptr)
        .setProperty ("true", true, nullptr)
        .setProperty ("false", false, nullptr)
        .setProperty ("text", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xf0\x9f\xa5\x81")), nullptr)
        .setProperty ("empty", "", nullptr)
        .setProperty ("blob", blob, nullptr)
        .setProperty ("emptyBlob", juce::MemoryBlock(), nullptr)
        .setProperty ("array", outer, nullptr)
        .setProperty ("void", juce::var(), nullptr);
    tree.appendChild (juce::ValueTree{"Child"}.setProperty ("x", 1, nullptr), nullptr);
    tree.appendChild (juce::ValueTree{"Child"}, nullptr);

    const auto bytes = bytesOf (tree);
    const auto read = readBoundedValueTree (bytes.getData(), bytes.getSize());

    EXPECT_TRUE (read.isEquivalentTo (tree)) << read.toXmlString();
    // Equality of juce::var converts between types, so an int 1 equals true. The equivalence check
    // above could therefore miss a changed kind, which these checks look for.
    EXPECT_TRUE (read["int64"].isInt64());
    EXPECT_TRUE (read["true"].isBool());
    EXPECT_TRUE (read["blob"].isBinaryData());
    EXPECT_TRUE (read["void"].isVoid());
    // The strictest check of the test: writing the result again must give the same bytes, and so
    // the same kind markers and property order.
    EXPECT_EQ (bytesOf (read), bytes);
}

TEST (BoundedValueTreeReader, ReadsBackVariedTreesAsTheFrameworkDoes)
{
    juce::Random random (20250305);

    for (int i = 0; i < 200; ++i)
    {
        const auto tree = makeTree (random, 0);
        const auto bytes = bytesOf (tree);
        const auto read = readBoundedValueTree (bytes.getData(), bytes.getSize());

        ASSERT_TRUE (read.isEquivalentTo (tree)) << "tree " << i << "\n" << tree.toXmlString();
        // The framework's reader serves as a second reference, so that both readers must agree on
        // the same bytes and not just on the tree that was written.
        ASSERT_TRUE (read.isEquivalentTo (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize())))
            << "tree " << i;
    }
}

TEST (BoundedValueTreeReader, MatchesTheFrameworkOnValuesItCannotStream)
{
    // Undefined and objects travel as void; trailing bytes are left alone.
    juce::ValueTree tree{"T"};
    tree.setProperty ("undefined", juce::var::undefined(), nullptr);
    tree.setProperty ("object", new juce::DynamicObject(), nullptr);

    auto bytes = bytesOf (tree);
    // Eight bytes leave out the literal's own terminator. The reader must stop after the root's
    // last child and still return the tree.
    bytes.append ("trailing", 8);

    const auto read = readBoundedValueTree (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read.isEquivalentTo (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize())));
    EXPECT_TRUE (read["undefined"].isVoid());
    EXPECT_TRUE (read["object"].isVoid());
}

TEST (BoundedValueTreeReader, RefusesEveryTruncationOfAValidStream)
{
    juce::Random random (7);
    auto tree = makeTree (random, 0);
    // Adds a nested array whatever the seed produced, so that some of the prefixes end inside an
    // element, a size or a count within an array.
    tree.setProperty ("array", juce::Array<juce::var>{1, "x", juce::Array<juce::var>{2.5}}, nullptr);
    const auto bytes = bytesOf (tree);

    // The control for the loop below: were the full stream refused as well, the refusals of its
    // prefixes would prove nothing.
    ASSERT_TRUE (readBoundedValueTree (bytes.getData(), bytes.getSize()).isValid());

    for (size_t size = 0; size < bytes.getSize(); ++size)
    {
        // A copy of exactly that size, so that reading one byte too far is a
        // fault the sanitizers see.
        const std::vector<std::uint8_t> prefix (static_cast<const std::uint8_t*> (bytes.getData()),
                                                static_cast<const std::uint8_t*> (bytes.getData()) + size);
        EXPECT_FALSE (readBoundedValueTree (prefix.data(), prefix.size()).isValid()) << "size " << size;
    }
}

TEST (BoundedValueTreeReader, RefusesCraftedStreamsWithoutLargeAllocations)
{
    // Each level is a node "A" without properties that announces one child; a childless "A" ends
    // the chain. Ten levels therefore make eleven nested nodes.
    const auto deepTrees = [] (int levels)
    {
        StreamBuilder b;

        for (int i = 0; i < levels; ++i)
            b.text ("A").compressedInt (0).compressedInt (1);

        return b.text ("A").compressedInt (0).compressedInt (0).bytes;
    };

    const auto deepArrays = [] (int levels)
    {
        // Each level is a header (size, marker, element count 1) around the
        // next; sizes are worked out from the innermost void outwards.
        std::vector<Bytes> headers;
        // The innermost void is the single byte 00.
        std::size_t innerSize = 1;

        for (int i = 0; i < levels; ++i)
        {
            // The declared size covers the marker, the count and the next level. Around the void,
            // the content is 2 + 1 = 3 bytes, so the header declares 4 and is five bytes long (01
            // 04 07 01 01). The next level then wraps 6 bytes and declares 1 + 2 + 6 = 9.
            const auto contentSize = StreamBuilder().compressedInt (1).bytes.size() + innerSize;
            auto header =
                StreamBuilder().compressedInt (1 + (std::int64_t)contentSize).raw ({7}).compressedInt (1).bytes;
            innerSize += header.size();
            headers.push_back (std::move (header));
        }

        StreamBuilder b;
        b.treeWithOneProperty();

        // Headers were collected from the innermost outwards, but the stream starts with the
        // outermost, hence the reverse order.
        for (auto header = headers.rbegin(); header != headers.rend(); ++header)
            b.raw (*header);

        return b.raw ({0}).compressedInt (0).bytes;
    };

    // The nested streams are well-formed: only their depth is refused.
    ASSERT_TRUE (readBytes (deepTrees (10)).isValid());
    ASSERT_TRUE (readBytes (deepArrays (10)).isValid());

    struct Case
    {
        const char* name;
        Bytes bytes;
    };

    // Most entries are wrong in one place only. The huge array count declares size 6, which is
    // exactly its marker and the five bytes of the count, so the size is consistent and only the
    // missing elements can give it away. The array longer than declared has size 2, so its
    // two-byte count already crosses the end of the value. The int has two payload bytes where
    // four are needed.
    const Case cases[] = {
        {"huge child count", StreamBuilder().text ("T").compressedInt (0).compressedInt (0x7fffffff).bytes},
        {"huge property count",
         StreamBuilder().text ("T").compressedInt (0x7fffffff).text ("p").compressedInt (0).compressedInt (0).bytes},
        {"negative property count", StreamBuilder().text ("T").compressedInt (-1).compressedInt (0).bytes},
        {"negative child count", StreamBuilder().text ("T").compressedInt (0).compressedInt (-1).bytes},
        {"count of more than four bytes", StreamBuilder().text ("T").raw ({5, 1, 0, 0, 0, 0}).compressedInt (0).bytes},
        {"huge string length", StreamBuilder()
                                   .treeWithOneProperty()
                                   .compressedInt (0x7fffffff)
                                   .raw ({5})
                                   .text ("abc")
                                   .compressedInt (0)
                                   .bytes},
        {"huge blob length",
         StreamBuilder().treeWithOneProperty().compressedInt (0x7fffffff).raw ({8, 1, 2, 3}).compressedInt (0).bytes},
        {"huge array count", StreamBuilder()
                                 .treeWithOneProperty()
                                 .compressedInt (6)
                                 .raw ({7})
                                 .compressedInt (0x7fffffff)
                                 .compressedInt (0)
                                 .bytes},
        {"array longer than declared", StreamBuilder()
                                           .treeWithOneProperty()
                                           .compressedInt (2)
                                           .raw ({7})
                                           .compressedInt (1)
                                           .compressedInt (0)
                                           .compressedInt (0)
                                           .bytes},
        {"int with wrong size",
         StreamBuilder().treeWithOneProperty().compressedInt (3).raw ({1, 1, 2}).compressedInt (0).bytes},
        {"text without terminator", StreamBuilder().raw ({'T', 'T', 'T'}).bytes},
        {"empty type", StreamBuilder().text ("").compressedInt (0).compressedInt (0).bytes},
        {"empty property name",
         StreamBuilder().text ("T").compressedInt (1).text ("").compressedInt (0).compressedInt (0).bytes},
        {"invalid child", StreamBuilder()
                              .text ("T")
                              .compressedInt (0)
                              .compressedInt (1)
                              .text ("")
                              .compressedInt (0)
                              .compressedInt (0)
                              .bytes},
        {"invalid UTF-8 in a type", StreamBuilder().raw ({0xc3, 0x28, 0}).compressedInt (0).compressedInt (0).bytes},
        {"overlong UTF-8 in a value",
         StreamBuilder().treeWithOneProperty().compressedInt (4).raw ({5, 0xc0, 0xaf, 0}).compressedInt (0).bytes},
        {"10000 nested trees", deepTrees (10000)},
        {"10000 nested arrays", deepArrays (10000)},
    };

    // Set only after the cases are built, because building them needs memory of its own and the
    // cap is measured from the current use.
    AddressSpaceCap cap (64 * 1024 * 1024);

#if !defined(__SANITIZE_ADDRESS__)
    // Without a working cap, a large allocation could succeed unnoticed and the loop below would
    // show less than it claims.
    ASSERT_TRUE (cap.isActive());
#endif

    for (const auto& c : cases)
    {
        // Under the cap, a reader that believed the counts would fail to
        // allocate and throw; this one must simply refuse.
        juce::ValueTree read;
        EXPECT_NO_THROW (read = readBytes (c.bytes)) << c.name;
        EXPECT_FALSE (read.isValid()) << c.name;
    }
}

TEST (BoundedValueTreeReader, EnforcesItsLimitsExactly)
{
    BoundedValueTreeReader::Limits limits;
    limits.maxDepth = 5;
    limits.maxNodes = 8;
    limits.maxValues = 4;

    // The root counts as a node: with seven children the tree has eight, the limit.
    juce::ValueTree wide{"W"};

    for (int i = 0; i < 7; ++i)
        wide.appendChild (juce::ValueTree{"C"}, nullptr);

    // A copy is needed, since assigning the tree would share its node and the extra child would
    // appear in wide as well.
    auto wider = wide.createCopy();
    wider.appendChild (juce::ValueTree{"C"}, nullptr);

    juce::ValueTree valued{"V"};
    // Arrays and their elements both count as values: a, b and the two elements of b make four,
    // the limit.
    valued.setProperty ("a", 1, nullptr).setProperty ("b", juce::Array<juce::var>{1, 2}, nullptr);

    struct Case
    {
        const char* name;
        juce::ValueTree tree;
        bool accepted;
    };

    // The trees in these cases are handles. The case with one value more copies valued first, as
    // setting "c" on it directly would also push the case before it over the limit.
    const Case cases[] = {
        {"depth at the limit", chain (5), true},
        {"one level deeper", chain (6), false},
        {"nodes at the limit", wide, true},
        {"one node more", wider, false},
        {"values at the limit", valued, true},
        {"one value more", valued.createCopy().setProperty ("c", 1, nullptr), false},
        {"array deeper than the limit",
         juce::ValueTree{"A"}.setProperty ("a",
                                           juce::Array<juce::var>{juce::Array<juce::var>{juce::Array<juce::var>{
                                               juce::Array<juce::var>{juce::Array<juce::var>{1}}}}},
                                           nullptr),
         false},
    };

    const BoundedValueTreeReader reader (limits);

    for (const auto& c : cases)
    {
        const auto bytes = bytesOf (c.tree);
        EXPECT_EQ (reader.read (bytes.getData(), bytes.getSize()).isValid(), c.accepted) << c.name;
    }

    // Three levels stay within the other limits set above, so only maxBytes decides here. The
    // limit is inclusive: a stream of exactly that size is read, one byte more is refused.
    const auto bytes = bytesOf (chain (3));
    limits.maxBytes = bytes.getSize() - 1;
    EXPECT_FALSE (BoundedValueTreeReader (limits).read (bytes.getData(), bytes.getSize()).isValid());
    limits.maxBytes = bytes.getSize();
    EXPECT_TRUE (BoundedValueTreeReader (limits).read (bytes.getData(), bytes.getSize()).isValid());
}

TEST (BoundedValueTreeReader, DefaultDepthLimitIsSixtyFour)
{
    // The root counts as the first level. Comparing with a fresh chain shows that the accepted
    // tree comes back complete and not cut off at the limit.
    const auto atLimit = bytesOf (chain (64));
    const auto beyond = bytesOf (chain (65));

    EXPECT_TRUE (readBoundedValueTree (atLimit.getData(), atLimit.getSize()).isEquivalentTo (chain (64)));
    EXPECT_FALSE (readBoundedValueTree (beyond.getData(), beyond.getSize()).isValid());
    EXPECT_FALSE (readBoundedValueTree (nullptr, 0).isValid());
}

TEST (BoundedValueTreeReader, AReadTreeCostsAtMostASmallMultipleOfItsBytes)
{
    // Received trees are held in several copies, so each may cost only a small
    // multiple of the frame it came in. The heap in use is measured around
    // each read, with the tree still held.
    struct Shape
    {
        const char* what;
        Bytes bytes;
    };

    // Here each element takes a single byte of input, the densest way to ask for values. A million
    // of them make a stream of 1,000,016 bytes, which allows about 24.5 MB of heap.
    const auto arrayOfEmpties = [] (int count)
    {
        StreamBuilder elements;
        elements.compressedInt (count);

        for (int i = 0; i < count; ++i)
            elements.compressedInt (0);

        return StreamBuilder()
            .treeWithOneProperty()
            .compressedInt (1 + (std::int64_t)elements.bytes.size())
            .raw ({7})
            .raw (elements.bytes)
            .compressedInt (0)
            .bytes;
    };

    // A node takes 55 bytes: four for its name and property count, five for each of the ten
    // properties, and one for its child count. The values are a marker with no payload.
    const auto nodesOfTenProperties = [] (int count)
    {
        StreamBuilder b;
        b.text ("T").compressedInt (0).compressedInt (count);

        for (int i = 0; i < count; ++i)
        {
            b.text ("N").compressedInt (10);

            for (int p = 0; p < 10; ++p)
                b.text (std::string (1, (char)('a' + p))).compressedInt (1).raw ({3});

            b.compressedInt (0);
        }

        return b.compressedInt (0).bytes;
    };

    // A node takes four bytes: "N", its terminator and two zero counts. The bound of 24 times the
    // input therefore leaves about 96 bytes of heap for each.
    const auto emptyNodes = [] (int count)
    {
        StreamBuilder b;
        b.text ("T").compressedInt (0).compressedInt (count);

        for (int i = 0; i < count; ++i)
            b.text ("N").compressedInt (0).compressedInt (0);

        return b.bytes;
    };

    // A property takes seven bytes. The names repeat from p0 to p9, so the stream announces
    // 300,000 properties but has only ten distinct names.
    const auto emptyTexts = [] (int count)
    {
        StreamBuilder b;
        b.text ("T").compressedInt (count);

        for (int i = 0; i < count; ++i)
            b.text ("p" + std::to_string (i % 10)).compressedInt (2).raw ({5, 0});

        return b.compressedInt (0).bytes;
    };

    const Shape shapes[] = {
        {"one array of a million empty values (1 MB)", arrayOfEmpties (1000000)},
        {"99,000 nodes of 10 properties", nodesOfTenProperties (99000)},
        {"99,000 empty nodes", emptyNodes (99000)},
        {"a value per property, 300,000 texts", emptyTexts (300000)},
    };

    for (const auto& shape : shapes)
    {
        const auto before = mallinfo2().uordblks;
        const auto tree = readBytes (shape.bytes);
        const auto after = mallinfo2().uordblks;
        // The counters are unsigned, so a heap that shrank meanwhile is taken as 0 and does not
        // wrap round to a huge number.
        const auto used = after > before ? after - before : 0;

        // The fixed 512 KiB absorbs costs that do not grow with the input. Whether a shape was
        // read or refused is only reported, as either outcome is acceptable if the memory stays
        // within the bound.
        EXPECT_LE (used, 24 * shape.bytes.size() + 512 * 1024)
            << shape.what << ": " << used << " bytes for " << shape.bytes.size()
            << (tree.isValid() ? " (read)" : " (refused)");
    }

    // A tree of ordinary proportions is still read.
    juce::ValueTree map ("MAP");

    // With 2,001 nodes and 8,000 values, this keeps the default limits from being tightened until
    // the shapes above are cheap but real trees no longer pass.
    for (int i = 0; i < 2000; ++i)
    {
        juce::ValueTree pad ("PAD");
        pad.setProperty ("widgetId", i, nullptr);
        pad.setProperty ("x", i % 7, nullptr);
        pad.setProperty ("y", 0.5, nullptr);
        pad.setProperty ("colour", "ff336699", nullptr);
        map.appendChild (pad, nullptr);
    }

    const auto bytes = bytesOf (map);
    EXPECT_TRUE (readBoundedValueTree (bytes.getData(), bytes.getSize()).isEquivalentTo (map));
}
