/*
 * Checks that the bytes of a tree change are turned into an address: the kind of change, the path
 * of child indices from the root, and the property name or child indices concerned. Real edits
 * recorded from the framework's synchroniser supply the well-formed changes, and byte lists
 * written by hand supply the short, oversized and negative ones. The parser returns a list, which
 * is empty for a refused change and holds one address in the other cases here.
 */
#include "vq_networking/sync/ChangeAddress.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

using vq_networking::ChangeAddress;
using vq_networking::parseChangeAddresses;
using Kind = ChangeAddress::Kind;

namespace
{
/** Every change the framework encodes for edits of a tree. */
class ChangeRecorder : public juce::ValueTreeSynchroniser
{
public:
    using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;
    // Copies the bytes, because the framework's buffer lasts only for the duration of this call.
    void stateChanged (const void* data, size_t size) override { changes.emplace_back (data, size); }
    std::vector<juce::MemoryBlock> changes;
};

juce::MemoryBlock bytesOf (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;

    // Appends the first byte in memory of each int, which is its value from 0 to 255 on a
    // little-endian machine.
    for (auto b : bytes)
        block.append (&b, 1);

    return block;
}

std::vector<ChangeAddress> parse (const juce::MemoryBlock& bytes)
{
    return parseChangeAddresses (bytes.getData(), bytes.getSize());
}

// Passing {} for the property means that there is no name, which is not the same as
// juce::String(), a name that is present but empty.
ChangeAddress address (Kind kind, std::vector<int> path, std::optional<juce::String> property = {},
                       std::optional<int> index = {}, std::optional<int> newIndex = {})
{
    ChangeAddress a;
    a.kind = kind;
    a.path = std::move (path);
    a.property = std::move (property);
    a.index = index;
    a.newIndex = newIndex;
    return a;
}
} // namespace

TEST (ChangeAddress, ReadsTheAddressOfEachFrameworkChange)
{
    juce::ValueTree root ("ROOT");
    juce::ValueTree child ("A");
    child.appendChild (juce::ValueTree ("B"), nullptr);
    child.appendChild (juce::ValueTree ("C"), nullptr);
    child.appendChild (juce::ValueTree ("D"), nullptr);
    child.appendChild (juce::ValueTree ("E"), nullptr);
    root.appendChild (child, nullptr);

    // Attached only after the tree is built, so that building it records no changes.
    ChangeRecorder recorder (root);
    child.getChild (1).setProperty ("x", 5, nullptr);
    child.getChild (1).removeProperty ("x", nullptr);
    // The path of a child change is that of the parent, here {0}. The children go from B C D E to
    // B C F D E, then C F D E after the removal, and C E F D after the move from 3 to 1.
    child.addChild (juce::ValueTree ("F"), 2, nullptr);
    child.removeChild (0, nullptr);
    child.moveChild (3, 1, nullptr);
    recorder.sendFullSyncCallback();

    const std::vector<ChangeAddress> expected = {
        address (Kind::propertyChange, {0, 1}, "x"),   address (Kind::propertyChange, {0, 1}, "x"),
        address (Kind::childrenChange, {0}, {}, 2),    address (Kind::childrenChange, {0}, {}, 0),
        address (Kind::childrenChange, {0}, {}, 3, 1), address (Kind::wholeTree, {}),
    };

    ASSERT_EQ (recorder.changes.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto parsed = parse (recorder.changes[i]);
        ASSERT_EQ (parsed.size(), 1u) << "change " << i;
        EXPECT_EQ (parsed[0], expected[i]) << "change " << i;
    }
}

TEST (ChangeAddress, ShortOversizedAndNegativeBytes)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        std::optional<ChangeAddress> expected;
    };

    // After the type byte comes the path length, then the indices, as compressed integers. In {1,
    // 3, 0, 0, 1} the length has three bytes, lowest first, and is 0x010000 = 65536. In {5, 0, 1,
    // 3, 2, 0x10} the path is empty and the first index is 3; the second announces two bytes but
    // has one, so it reads as 0. Bad numbers in a path refuse the change, whereas a damaged child
    // index does not.
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"whole tree with anything after it", bytesOf ({2, 0xff, 0x13}), address (Kind::wholeTree, {})},
        {"a lone property change byte", bytesOf ({1}), address (Kind::propertyChange, {}, juce::String())},
        {"path of 65536 levels", bytesOf ({1, 3, 0, 0, 1}), std::nullopt},
        {"negative path length", bytesOf ({1, 0x81, 1}), std::nullopt},
        {"negative path index", bytesOf ({3, 1, 1, 0x81, 2}), std::nullopt},
        {"unknown type", bytesOf ({9, 0}), std::nullopt},
        {"size byte beyond four reads 0", bytesOf ({4, 1, 1, 0, 5, 1, 2, 3, 4, 5}),
         address (Kind::childrenChange, {0}, {}, 0)},
        {"value bytes cut short read 0", bytesOf ({5, 0, 1, 3, 2, 0x10}), address (Kind::childrenChange, {}, {}, 3, 0)},
        {"name without terminator", bytesOf ({6, 0, 'a', 'b'}), address (Kind::propertyChange, {}, "ab")},
        // Names that are not well-formed UTF-8 never reach the framework's decoder.
        {"name ending in a lone lead byte", bytesOf ({1, 0, 'a', 0xec}), std::nullopt},
        {"name with a stray continuation byte", bytesOf ({1, 0, 0x80, 'a', 0}), std::nullopt},
        {"name with an overlong slash", bytesOf ({6, 0, 0xc0, 0xaf, 0}), std::nullopt},
        {"name with an overlong NUL", bytesOf ({1, 0, 'x', 0xe0, 0x80, 0x80, 0}), std::nullopt},
        {"name with a surrogate", bytesOf ({1, 0, 0xed, 0xa0, 0x80, 0}), std::nullopt},
        {"name above U+10FFFF", bytesOf ({1, 0, 0xf4, 0x90, 0x80, 0x80, 0}), std::nullopt},
        // Nor names a tree may not hold, which the applier refuses alike.
        {"well-formed name beyond ASCII", bytesOf ({1, 0, 0xc3, 0xa9, 0}), std::nullopt},
        {"name with a blank", bytesOf ({1, 0, 'a', ' ', 'b', 0}), std::nullopt},
        {"name starting with a digit", bytesOf ({6, 0, '1', 'a', 0}), std::nullopt},
        {"name a saved state can hold", bytesOf ({1, 0, 'a', '-', '1', 0}), address (Kind::propertyChange, {}, "a-1")},
    };

    for (const auto& c : cases)
    {
        const auto parsed = parse (c.bytes);

        if (!c.expected.has_value())
        {
            EXPECT_TRUE (parsed.empty()) << c.what;
            continue;
        }

        // Stops the test before parsed[0] is read from an empty list.
        ASSERT_EQ (parsed.size(), 1u) << c.what;
        EXPECT_EQ (parsed[0], *c.expected) << c.what;
    }
}
