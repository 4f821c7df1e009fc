// The merge of two concurrent trees must give one tree whichever side merges:
// random pairs of trees, each merged into the other with the same winner.

#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/UnionMerge.h"

#include <gtest/gtest.h>

#include <random>

using namespace vq_networking;

namespace
{
// The rules the trees below are built and merged by. PAD sorts its children just as MAP does,
// PIPELINE keeps a sequence, and the remaining types get the default. The text comparison agrees
// with number order here because the ids have one digit.
ChildOrder order (const juce::ValueTree& parent)
{
    if (parent.hasType ("MAP") || parent.hasType ("PAD"))
        return {ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
                {
                    if (a.getType() != b.getType())
                        return a.getType().toString() < b.getType().toString();

                    return a["widgetId"].toString() < b["widgetId"].toString();
                }};

    if (parent.hasType ("PIPELINE"))
        return {ChildOrder::sequence, {}};

    return {};
}

// Builds trees independently of each other, with no shared origin, so two of them may have little
// in common. That is a harder start for a merge than two edited copies of one tree.
class RandomTrees
{
public:
    explicit RandomTrees (unsigned seed)
        : random (seed)
    {
    }

    int pick (int n) { return (int)(random() % (unsigned)n); }

    // Draws a tree of at most three levels. The flag is used only after the draws of a node and
    // its children are done, so it shapes the tree without changing the random sequence.
    juce::ValueTree make (int depth, bool wellFormed)
    {
        static const char* const types[] = {"PAD", "SEND", "PIPELINE", "NOTE"};
        juce::ValueTree tree (depth == 0 ? "MAP" : types[pick (4)]);

        for (int p = pick (3); --p >= 0;)
            tree.setProperty (juce::String ("p") + juce::String (pick (3)), pick (3), nullptr);

        // Three pads in four get an id from 0 to 3. With so few ids, siblings often share one,
        // which is what gives the test trees to be refused.
        if (tree.hasType ("PAD") && (pick (4) != 0))
            tree.setProperty ("widgetId", pick (4), nullptr);

        if (depth < 2)
            for (int c = pick (4); --c >= 0;)
                tree.appendChild (make (depth + 1, wellFormed), nullptr);

        // The children have been through this step in their own call, so only this node's direct
        // children are left to put right.
        if (wellFormed)
            makeWellFormed (tree);

        return tree;
    }

    std::mt19937 random;

private:
    static void makeWellFormed (juce::ValueTree& tree)
    {
        // Siblings of one identity merge into one, and sorted parents are sorted.
        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            const auto child = tree.getChild (i);

            // Only earlier siblings are compared, so the first of several with one identity is the
            // one that stays.
            for (int j = 0; j < i; ++j)
            {
                const auto other = tree.getChild (j);

                // Both must have the id: two pads without one would otherwise compare as equal,
                // and keyless siblings are allowed.
                if (other.getType() == child.getType() && child.hasProperty ("widgetId") &&
                    other.hasProperty ("widgetId") && other["widgetId"] == child["widgetId"])
                {
                    tree.removeChild (i, nullptr);
                    // Child i is gone, so index i now means another child or none, and the search
                    // must end.
                    break;
                }
            }
        }

        const auto o = order (tree);

        if (o.mode == ChildOrder::sorted)
        {
            // The handles are copied out first, because the tree's own order changes while the
            // children are moved.
            std::vector<juce::ValueTree> children (tree.begin(), tree.end());
            // A stable sort leaves children that compare as equal, such as two sends without ids,
            // in the order they had.
            std::stable_sort (children.begin(), children.end(), o.comesBefore);

            // Places 0 to i - 1 are final by step i, so each move takes a child from further back.
            // Pads 2, 0, 1 become 0, 2, 1 and then 0, 1, 2. The index is looked up anew each time
            // because earlier moves shift it.
            for (int i = 0; i < (int)children.size(); ++i)
                tree.moveChild (tree.indexOf (children[(size_t)i]), i, nullptr);
        }
    }
};

// Two trees grown apart from one: children reordered, removed, added with and
// without identity, keyless twins, children named by different keys.
class GrownApart
{
public:
    // One generator makes one pair per seed; the tests build a new one for each seed, so seeds do
    // not depend on each other.
    explicit GrownApart (unsigned seed)
        : random (seed)
    {
    }

    /** A tree, and two trees grown apart from it. */
    std::pair<juce::ValueTree, juce::ValueTree> pair()
    {
        // The common origin is kept only for copying and is not returned: this merge gets the two
        // trees with no history.
        const auto base = node ("MAP", 0);
        auto a = base.createCopy(), b = base.createCopy();
        grow (a, 0);
        grow (b, 0);
        return {a, b};
    }

private:
    std::mt19937 random;

    int pick (int n) { return (int)(random() % (unsigned)n); }
    // chance (30) is true for draws 0 to 29 out of 100.
    bool chance (int percent) { return pick (100) < percent; }

    juce::ValueTree node (const juce::Identifier& type, int depth)
    {
        juce::ValueTree tree (type);

        // Names are limited to p0 and p1, so edits made in the two copies often fall on the same
        // property.
        for (int p = pick (3); --p >= 0;)
            tree.setProperty (juce::String ("p") + juce::String (pick (2)), pick (3), nullptr);

        if (depth > 0)
            identify (tree);

        // Up to three children at each of the first three levels; nodes at depth 3 are leaves.
        if (depth < 3)
            for (int c = pick (4); --c >= 0;)
                tree.appendChild (child (depth + 1), nullptr);

        return tree;
    }

    juce::ValueTree child (int depth)
    {
        static const char* const types[] = {"PAD", "PIPELINE", "GROUP", "SEND", "STEP"};
        // Any type may stand under any other, so sorted, sequence and default parents all occur at
        // different depths.
        return node (types[pick (5)], depth);
    }

    // Keyless, or named by one or more of the keys the merge pairs by.
    void identify (juce::ValueTree& tree)
    {
        // Two fixed values rather than random ones, so that equal uuids turn up among the children
        // of both trees.
        static const char* const uuids[] = {"11111111111111111111111111111111", "22222222222222222222222222222222"};

        switch (pick (7))
        {
        case 0:
        case 1:
            break; // keyless
        case 2:
            tree.setProperty ("widgetId", pick (3), nullptr);
            break;
        case 3:
            tree.setProperty ("name", juce::String::charToString ((juce::juce_wchar) ('A' + pick (2))), nullptr);
            break;
        case 4:
            tree.setProperty ("widgetId", pick (3), nullptr);
            tree.setProperty ("name", juce::String::charToString ((juce::juce_wchar) ('A' + pick (2))), nullptr);
            break;
        case 5:
            tree.setProperty ("uuid", uuids[pick (2)], nullptr);
            break;
        // Draw 6: the same widgetId may occur under two different peers, which makes two elements
        // and not one.
        default:
            tree.setProperty ("widgetId", pick (3), nullptr);
            tree.setProperty ("peerUuid", uuids[pick (2)], nullptr);
            break;
        }
    }

    void grow (juce::ValueTree& tree, int depth)
    {
        // Either copy may overwrite p0 or p1, or add it, so the merge meets both conflicts and
        // one-sided values.
        if (chance (30))
            tree.setProperty (juce::String ("p") + juce::String (pick (2)), pick (3), nullptr);

        // Shuffled under sorted parents as well, so the trees also reach the merge out of their
        // sort order.
        if (tree.getNumChildren() > 1 && chance (40))
        {
            // Another order.
            for (int i = tree.getNumChildren(); --i > 0;)
                tree.moveChild (i, pick (i + 1), nullptr);
        }

        // The child goes with its whole subtree, and may still be present in the other copy.
        if (tree.getNumChildren() > 0 && chance (25))
            tree.removeChild (pick (tree.getNumChildren()), nullptr);

        if (depth < 3 && chance (35))
            tree.addChild (child (depth + 1), pick (tree.getNumChildren() + 1), nullptr);

        if (tree.getNumChildren() > 0 && chance (15))
        {
            // A keyless twin.
            const auto twin = tree.getChild (pick (tree.getNumChildren()));

            // isMergeable refuses siblings of one identity, so doubling a keyed child would only
            // waste the seed.
            if (identityKeysFor (twin).empty())
                tree.addChild (twin.createCopy(), pick (tree.getNumChildren() + 1), nullptr);
        }

        // Inside this loop the name child means the node, not the method above.
        for (auto child : tree)
            grow (child, depth + 1);
    }
};

// Gives the tree as the local side would see it after the merge, leaving both arguments unchanged.
juce::ValueTree merged (const juce::ValueTree& local, const juce::ValueTree& remote, bool remoteWins,
                        bool peersPresent = false)
{
    auto result = local.createCopy();
    UnionOptions options;
    options.preferRemoteValue = [remoteWins] (const std::vector<int>&, const juce::Identifier&) { return remoteWins; };
    options.childOrder = order;
    options.preferRemoteChildren = remoteWins;

    // With the callback set, any peer named by a uuid counts as present.
    if (peersPresent)
        options.isPresentPeer = [] (const juce::Uuid&) { return true; };
    std::vector<int> path;
    unionIntoAtPath (result, remote, options, path);
    return result;
}
} // namespace

TEST (UnionMergeSymmetry, EveryPairItAcceptsMergesAlikeFromBothSides)
{
    int accepted = 0, asymmetric = 0, refused = 0;

    for (unsigned seed = 1; seed <= 20000; ++seed)
    {
        RandomTrees trees (seed);
        // Even seeds make trees that are cleaned up, odd seeds leave them raw, so both the merge
        // and the refusal are put to the test.
        const auto wellFormed = seed % 2 == 0;
        const auto a = trees.make (0, wellFormed);
        const auto b = trees.make (0, wellFormed);

        if (!isMergeable (a, order) || !isMergeable (b, order))
        {
            ++refused;
            continue;
        }

        ++accepted;
        // b is the winner in both directions, so any difference comes from which tree was merged
        // into which.
        const auto ab = merged (a, b, true);
        const auto ba = merged (b, a, false);

        if (!identicalTrees (ab, ba))
        {
            ++asymmetric;
            ADD_FAILURE() << "seed " << seed << "\n"
                          << a.toXmlString() << b.toXmlString() << ab.toXmlString() << ba.toXmlString();

            // Gives up after the fourth failure; the counts below are then not checked, as the
            // test has failed already.
            if (asymmetric > 3)
                return;
        }
    }

    // More than the 10000 cleaned-up seeds alone can give, so some raw pairs must be accepted too.
    EXPECT_GT (accepted, 10000);
    // Shows that isMergeable does turn some trees down; if it accepted everything, this would
    // fail.
    EXPECT_GT (refused, 100);
}

// The two pads have the same type and would pair by type or position alone; here one has an id and
// the other has none.
TEST (UnionMergeSymmetry, AKeylessChildNeverPairsWithAKeyedOne)
{
    juce::ValueTree keyed ("MAP"), keyless ("MAP");
    keyed.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", 1, nullptr), nullptr);
    keyless.appendChild (juce::ValueTree ("PAD").setProperty ("x", 2, nullptr), nullptr);

    for (const auto remoteWins : {true, false})
    {
        const auto one = merged (keyed, keyless, remoteWins);
        // Sides and flag are both swapped, so the same tree wins in both calls.
        const auto other = merged (keyless, keyed, !remoteWins);
        EXPECT_TRUE (identicalTrees (one, other)) << one.toXmlString() << other.toXmlString();
        // Two children mean that the pads were kept apart and not folded into one with both
        // properties.
        EXPECT_EQ (one.getNumChildren(), 2);
    }
}

// Marks the line between trees the merge refuses and those that only look odd: a repeated identity
// or an invalid tree is refused, while a wrong order, shared ids under different peers and keyless
// twins are accepted.
TEST (UnionMergeSymmetry, DamagedTreesAreNotMergeable)
{
    const auto pad = [] (int id) { return juce::ValueTree ("PAD").setProperty ("widgetId", id, nullptr); };

    juce::ValueTree twice ("MAP"), unsorted ("MAP"), twoPeers ("MAP"), fine ("MAP");
    twice.appendChild (pad (1), nullptr);
    twice.appendChild (pad (1), nullptr);
    unsorted.appendChild (pad (2), nullptr);
    unsorted.appendChild (pad (1), nullptr);
    // Each Uuid is newly made, so the two pads share widgetId 1 but belong to different peers.
    twoPeers.appendChild (pad (1).setProperty ("peerUuid", juce::Uuid().toString(), nullptr), nullptr);
    twoPeers.appendChild (pad (1).setProperty ("peerUuid", juce::Uuid().toString(), nullptr), nullptr);
    fine.appendChild (pad (1), nullptr);
    fine.appendChild (pad (2), nullptr);
    // The twins sit one level down, so the check is also made below the root's own children.
    fine.getChild (0).appendChild (juce::ValueTree ("SEND"), nullptr);
    fine.getChild (0).appendChild (juce::ValueTree ("SEND"), nullptr); // keyless twins pair alike

    EXPECT_FALSE (isMergeable (twice, order));
    EXPECT_TRUE (isMergeable (unsorted, order)); // the merge sorts it alike from both sides
    EXPECT_FALSE (isMergeable (juce::ValueTree(), order));
    EXPECT_TRUE (isMergeable (twoPeers, order)); // two peers' elements with one id
    EXPECT_TRUE (isMergeable (fine, order));
}

// Unlike the independent trees above, these pairs share most of their content, so children really
// do pair up and then differ in order, presence and values.
TEST (UnionMergeSymmetry, PairsGrownApartMergeAlikeFromBothSides)
{
    int accepted = 0, asymmetric = 0;

    for (unsigned seed = 1; seed <= 30000 && asymmetric < 4; ++seed)
    {
        const auto [a, b] = GrownApart (seed).pair();

        // Growth can leave siblings with one identity, since ids come from small pools; such pairs
        // are skipped.
        if (!isMergeable (a, order) || !isMergeable (b, order))
            continue;

        ++accepted;

        // A pair must merge alike both with and without knowledge of present peers, as that may
        // decide what happens to elements with a peerUuid.
        for (const auto peersPresent : {false, true})
        {
            const auto ab = merged (a, b, true, peersPresent);
            const auto ba = merged (b, a, false, peersPresent);

            if (!identicalTrees (ab, ba))
            {
                ++asymmetric;
                ADD_FAILURE() << "seed " << seed << (peersPresent ? ", peers present" : "") << "\n"
                              << a.toXmlString() << b.toXmlString() << ab.toXmlString() << ba.toXmlString();
                break;
            }
        }
    }

    // If the loop stopped early on failures this count may fall short too; the failures above it
    // are then the ones to read first.
    EXPECT_GT (accepted, 15000);
}
