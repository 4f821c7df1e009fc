/*
 * Checks that changes to a tree, read from bytes, act as the framework's own synchroniser would
 * have them act, and that malformed bytes are refused with the tree left as it was. The bytes come
 * from three sources: recorded from edits to a live tree, written through the framework's streams,
 * or listed by hand. They go through applyTreeChange, and the outcome is compared with
 * identicalTrees. The last test checks that comparison itself, because the framework's looser one
 * would let a changed value type pass.
 */
#include "vq_networking/sync/TreeChangeApplier.h"
#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace
{
// Collects the encoded form of each edit made to the tree it is built on, in order. The bytes are
// copied into a block because they belong to the caller only for the length of the callback.
class ChangeRecorder : public juce::ValueTreeSynchroniser
{
public:
    using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;
    void stateChanged (const void* data, size_t size) override { changes.emplace_back (data, size); }
    std::vector<juce::MemoryBlock> changes;
};

// Built the same way each time, so a new call also serves as the expected tree after a refused
// change.
juce::ValueTree sampleTree()
{
    juce::ValueTree root ("MAP");
    root.setProperty ("connection", "P2P", nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree child ("PLUGIN");
        child.setProperty ("pluginId", i, nullptr);
        child.appendChild (juce::ValueTree ("GROUP"), nullptr);
        root.appendChild (child, nullptr);
    }

    return root;
}

bool apply (juce::ValueTree& root, const juce::MemoryBlock& change)
{
    return applyTreeChange (root, change.getData(), change.getSize()).has_value();
}

// Takes the first byte of each int, which is its low byte on a little-endian machine; the values
// must lie between 0 and 255.
juce::MemoryBlock bytesOf (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;

    for (auto b : bytes)
        block.append (&b, 1);

    return block;
}

// A whole tree of the given nesting, written by the framework.
juce::MemoryBlock wholeTreeOfDepth (int depth)
{
    juce::ValueTree root ("N");
    auto node = root;

    // The root counts as the first level, so the loop starts at 1: a depth of 200 adds 199 nested
    // children.
    for (int i = 1; i < depth; ++i)
    {
        juce::ValueTree child ("N");
        node.appendChild (child, nullptr);
        // Assigning re-points the handle one level down; root still refers to the top.
        node = child;
    }

    juce::MemoryOutputStream out;
    out.writeByte (2);
    root.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST (TreeChangeApplier, AppliesEveryFrameworkChangeAsTheFrameworkDoes)
{
    auto source = sampleTree();
    // The copy is taken before the first edit, so it has to reach the final state through the
    // recorded changes alone.
    auto copy = source.createCopy();
    ChangeRecorder recorder (source);

    source.getChild (1).setProperty ("name", "Kick", nullptr);
    source.getChild (1).setProperty ("level", 0.5, nullptr);
    source.getChild (1).setProperty ("blob", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    source.getChild (0).removeProperty ("pluginId", nullptr);
    // 2^40 does not fit in 32 bits, so this value must travel as a 64-bit integer.
    source.addChild (juce::ValueTree ("CLOCK").setProperty ("x", juce::int64 (1) << 40, nullptr), 1, nullptr);
    source.removeChild (3, nullptr);
    // The children go from plugins 0, 1, 2 to 0, CLOCK, 1, 2, then lose plugin 2 at index 3, and
    // end as CLOCK, 1, 0.
    source.moveChild (0, 2, nullptr);

    // The order matters, since the paths and indexes in a change count on all earlier ones having
    // been applied.
    for (const auto& change : recorder.changes)
        ASSERT_TRUE (apply (copy, change));

    EXPECT_TRUE (identicalTrees (copy, source));
}

TEST (TreeChangeApplier, AWholeTreeRePointsTheRoot)
{
    struct Redirects : juce::ValueTree::Listener
    {
        void valueTreeRedirected (juce::ValueTree&) override { ++count; }
        int count = 0;
    } listener;

    juce::ValueTree root ("OLD");
    root.addListener (&listener);

    const auto source = sampleTree();
    juce::MemoryOutputStream out;
    out.writeByte (2);
    source.writeToStream (out);

    ASSERT_TRUE (apply (root, out.getMemoryBlock()));
    EXPECT_TRUE (identicalTrees (root, source));
    // One redirect means that the caller's own handle was pointed at the new tree, so its
    // listeners learn of the replacement.
    EXPECT_EQ (listener.count, 1);
    root.removeListener (&listener);
}

TEST (TreeChangeApplier, RefusesCraftedFramesAndChangesNothing)
{
    // After the name "M" and its terminator comes a compressed integer: a size byte of 4, then
    // 0x7fffffff in little-endian order, or 2147483647 properties with no bytes behind them.
    juce::MemoryBlock hugeCount = bytesOf ({2, 'M', 0, 4, 0xff, 0xff, 0xff, 0x7f});
    juce::MemoryBlock deepPath = bytesOf ({1, 1, 100});

    // A zero is a whole compressed integer in one byte, so these are 100 path steps to match the
    // stated length. The length is passed by hand because the string starts with a null.
    for (int i = 0; i < 100; ++i)
        deepPath.append ("\x00", 1);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    // Integers are a size byte followed by that many value bytes, and the top bit of the size byte
    // makes the value negative: 0x81, 1 reads as -1. In the case with path index 9, the root has
    // only three children.
    const Case cases[] = {
        {"empty", {}},
        {"whole tree claiming 2^31 properties", hugeCount},
        {"whole tree nested 200 deep", wholeTreeOfDepth (200)},
        {"whole tree cut short", bytesOf ({2, 'M', 'A', 'P'})},
        {"path deeper than the limit", deepPath},
        {"path index out of range", bytesOf ({1, 1, 1, 9, 'x', 0, 1, 1})},
        {"property without terminator", bytesOf ({1, 0, 'x', 'y'})},
        {"property with an empty name", bytesOf ({1, 0, 0, 1, 2})},
        {"property value cut short", bytesOf ({1, 0, 'x', 0, 5, 1, 1})},
        {"property value with a huge size", bytesOf ({1, 0, 'x', 0, 4, 0xff, 0xff, 0xff, 0x7f, 5})},
        {"property name not UTF-8", bytesOf ({1, 0, 0xff, 0xfe, 0, 1, 3})},
        {"child without its tree", bytesOf ({3, 0, 1, 1})},
        {"child claiming 2^31 children", bytesOf ({3, 0, 0, 'C', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f})},
        {"removal out of range", bytesOf ({4, 0, 1, 3})},
        {"removal of a negative index", bytesOf ({4, 0, 0x81, 1})},
        {"move out of range", bytesOf ({5, 0, 1, 0, 1, 7})},
        {"move cut short", bytesOf ({5, 0, 1, 0})},
        {"unknown type", bytesOf ({7, 0})},
        {"size byte beyond four", bytesOf ({4, 5, 0, 0, 0, 0, 0})},
    };

    for (const auto& c : cases)
    {
        // A new tree for each case, so one wrongly applied change cannot hide or cause a failure
        // in the next.
        auto root = sampleTree();
        EXPECT_FALSE (apply (root, c.bytes)) << c.what;
        EXPECT_TRUE (identicalTrees (root, sampleTree())) << c.what;
    }
}

TEST (TreeChangeApplier, ReportsWhatItTouched)
{
    auto root = sampleTree();
    juce::MemoryOutputStream out;
    out.writeByte (3);
    // A path of length zero names the root itself as the parent.
    out.writeCompressedInt (0);
    out.writeCompressedInt (99); // beyond the end: appended, as the framework does
    juce::ValueTree ("PLUGIN").setProperty ("pluginId", 7, nullptr).writeToStream (out);

    const auto applied = applyTreeChange (root, out.getData(), out.getDataSize());
    ASSERT_TRUE (applied.has_value());
    EXPECT_EQ (applied->type, TreeChangeType::childAdded);
    // The tree had three children, so index 99 ends up as 3. indexOf matches the node itself and
    // not its contents, so the reported node is the one in the tree.
    EXPECT_EQ (root.indexOf (applied->node), 3);
    EXPECT_EQ ((int)applied->node["pluginId"], 7);
}

TEST (TreeIdentity, ValuesAreTheSameOnlyInKindAndBits)
{
    struct Case
    {
        juce::var a, b;
        bool same;
    };

    // The pairs marked false are mostly ones that a loose comparison would call equal: 1 and "1",
    // or 0.0 and -0.0, which differ only in the sign bit.
    const Case cases[] = {
        {1, 1, true},
        {1, "1", false},
        {1, 1.0, false},
        {1, juce::int64 (1), false},
        {true, 1, false},
        {0.0, -0.0, false},
        {"a", "a", true},
        {juce::var(), juce::var(), true},
        {juce::var (juce::Array<juce::var>{1, "x"}), juce::var (juce::Array<juce::var>{1, "x"}), true},
        {juce::var (juce::Array<juce::var>{1}), juce::var (juce::Array<juce::var>{"1"}), false},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (identicalValues (cases[i].a, cases[i].b), cases[i].same) << "case " << i;

    auto a = sampleTree();
    auto b = sampleTree();
    EXPECT_TRUE (identicalTrees (a, b));
    // The number 0 becomes the text "0", a change of kind alone.
    b.getChild (0).setProperty ("pluginId", "0", nullptr);
    EXPECT_FALSE (identicalTrees (a, b));
    EXPECT_TRUE (a.isEquivalentTo (b)); // where the framework's own test goes wrong
}
