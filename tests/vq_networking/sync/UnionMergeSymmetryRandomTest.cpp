// The union merge gives one tree whichever side merges, for pairs of small
// trees that grew apart from one tree: children reordered, removed, added with
// and without identity, keyless twins, and children named by different keys.

#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/UnionMerge.h"

#include <gtest/gtest.h>

#include <random>

// Named, not anonymous: the tests are compiled in batches with other files
// that have helpers of the same names.
namespace merge_symmetry
{
using namespace vq_networking;

// MAP and PAD sort their children by type and then by widgetId as text. A missing widgetId gives
// an empty text and comes first; two children of one type without it compare as equal, so this
// order alone does not separate them.
ChildOrder childOrderOf (const juce::ValueTree& parent)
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

// All randomness comes from one engine seeded by the caller, so in one build a seed reported by a
// failure gives the same pair again. Adding or reordering a draw changes the trees of all seeds.
class GrownApart
{
public:
    explicit GrownApart (unsigned seed)
        : random (seed)
    {
    }

    /** A tree, and two trees grown apart from it. */
    std::pair<juce::ValueTree, juce::ValueTree> pair()
    {
        const auto base = node ("MAP", 0);
        auto a = base.createCopy(), b = base.createCopy();
        // Both copies draw from the same running engine, so the second gets different edits from
        // the first.
        grow (a, 0);
        grow (b, 0);
        return {a, b};
    }

private:
    std::mt19937 random;

    // Gives 0 to n - 1. n must be above zero, or the remainder divides by zero; callers check for
    // children first or add one to the count.
    int pick (int n) { return (int)(random() % (unsigned)n); }
    bool chance (int percent) { return pick (100) < percent; }

    juce::ValueTree node (const juce::Identifier& type, int depth)
    {
        juce::ValueTree tree (type);

        // At most two draws over the names p0 and p1, with values 0 to 2. The pools are small on
        // purpose of overlap: a later draw may overwrite an earlier one, and the two trees often
        // hold different values for one name.
        for (int p = pick (3); --p >= 0;)
            tree.setProperty (juce::String ("p") + juce::String (pick (2)), pick (3), nullptr);

        // The root gets no identity; only children have siblings to be told from.
        if (depth > 0)
            identify (tree);

        // node and child call each other, and this test ends the recursion at depth 3.
        if (depth < 3)
            for (int c = pick (4); --c >= 0;)
                tree.appendChild (child (depth + 1), nullptr);

        return tree;
    }

    juce::ValueTree child (int depth)
    {
        static const char* const types[] = {"PAD", "PIPELINE", "GROUP", "SEND", "STEP"};
        return node (types[pick (5)], depth);
    }

    // Keyless, or named by one or more of the keys the merge pairs by.
    void identify (juce::ValueTree& tree)
    {
        static const char* const uuids[] = {"11111111111111111111111111111111", "22222222222222222222222222222222"};

        // Two draws in seven leave the child keyless, and two others give it two keys at once, so
        // siblings can match by one key and differ by another.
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
        default:
            tree.setProperty ("widgetId", pick (3), nullptr);
            tree.setProperty ("peerUuid", uuids[pick (2)], nullptr);
            break;
        }
    }

    // Edits one level, then goes down. The recursion comes last, so children added here are edited
    // further as well.
    void grow (juce::ValueTree& tree, int depth)
    {
        if (chance (30))
            tree.setProperty (juce::String ("p") + juce::String (pick (2)), pick (3), nullptr);

        if (tree.getNumChildren() > 1 && chance (40))
        {
            // Another order.
            for (int i = tree.getNumChildren(); --i > 0;)
                tree.moveChild (i, pick (i + 1), nullptr);
        }

        if (tree.getNumChildren() > 0 && chance (25))
            tree.removeChild (pick (tree.getNumChildren()), nullptr);

        // The depth limit is the same as in node. Adding one to the count lets the new child also
        // land after the last one.
        if (depth < 3 && chance (35))
            tree.addChild (child (depth + 1), pick (tree.getNumChildren() + 1), nullptr);

        if (tree.getNumChildren() > 0 && chance (15))
        {
            // A keyless twin.
            const auto twin = tree.getChild (pick (tree.getNumChildren()));

            // Only a keyless child is doubled; a copy of a keyed one would put the same identity
            // twice under one parent.
            if (identityKeysFor (twin).empty())
                tree.addChild (twin.createCopy(), pick (tree.getNumChildren() + 1), nullptr);
        }

        for (auto child : tree)
            grow (child, depth + 1);
    }
};

juce::ValueTree mergedInto (const juce::ValueTree& local, const juce::ValueTree& remote, bool remoteWins,
                            bool peersPresent)
{
    auto result = local.createCopy();
    UnionOptions options;
    // The winner is fixed for all values, and the same flag is used for the children below, so one
    // side wins throughout.
    options.preferRemoteValue = [remoteWins] (const std::vector<int>&, const juce::Identifier&) { return remoteWins; };
    options.childOrder = childOrderOf;
    options.preferRemoteChildren = remoteWins;

    // Without peers present the callback stays unset, so the merge is tried both with and without
    // this information.
    if (peersPresent)
        options.isPresentPeer = [] (const juce::Uuid&) { return true; };

    std::vector<int> path;
    unionIntoAtPath (result, remote, options, path);
    return result;
}

TEST (UnionMergeSymmetry, PairsGrownApartMergeAlikeFromBothSides)
{
    int accepted = 0, asymmetric = 0;

    // Stops after four failing seeds, since each one prints four whole trees.
    for (unsigned seed = 1; seed <= 30000 && asymmetric < 4; ++seed)
    {
        const auto [a, b] = GrownApart (seed).pair();

        // Symmetry is promised only for trees that isMergeable accepts, so other pairs are passed
        // over and not counted.
        if (!isMergeable (a, childOrderOf) || !isMergeable (b, childOrderOf))
            continue;

        ++accepted;

        for (const auto peersPresent : {false, true})
        {
            // b wins in both calls: as the remote side in the first, as the local side in the
            // second. Only the place of the merge differs.
            const auto ab = mergedInto (a, b, true, peersPresent);
            const auto ba = mergedInto (b, a, false, peersPresent);

            if (!identicalTrees (ab, ba))
            {
                ++asymmetric;
                ADD_FAILURE() << "seed " << seed << (peersPresent ? ", peers present" : "") << "\n"
                              << a.toXmlString() << b.toXmlString() << ab.toXmlString() << ba.toXmlString();
                // Leaves the loop over peersPresent, so a seed counts as one failure at most.
                break;
            }
        }
    }

    // Over half of the seeds must yield a usable pair; otherwise the test could pass by skipping
    // nearly everything.
    EXPECT_GT (accepted, 15000);
}
} // namespace merge_symmetry
