/*
 * Checks unionIntoAtPath by merging small hand-built trees and looking at the result, the values
 * it had to ask about and the index changes it noted. The trees come from node(), and testOrder()
 * decides by parent type how children are ordered. Most tests go through mergeBothWays(), which
 * runs merge() once from each side with the same winner and expects equal digests, so a rule that
 * works from one side alone fails even when the local result looks right. Both helpers leave their
 * inputs unchanged, and the tests rely on that when they merge the same pair again with the other
 * winner.
 */
#include "vq_networking/sync/UnionMerge.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace
{
juce::ValueTree node (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties = {},
                      std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree tree (type);

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    // A ValueTree is a handle to a shared node, and a node can have only one parent. Copying lets
    // a test put the same child into several trees, as Sequences does with its A, B and C nodes.
    for (const auto& child : children)
        tree.appendChild (child.createCopy(), nullptr);

    return tree;
}

// A small order of our own: parents of type "SORTED" keep their children by
// type name, then by "id"; "SEQ" parents are sequences; the rest unordered.
ChildOrder testOrder (const juce::ValueTree& parent)
{
    if (parent.hasType ("SORTED"))
        return {ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
                {
                    if (a.getType() != b.getType())
                        return a.getType().toString() < b.getType().toString();

                    // A child without an id reads as 0 here, so the STEP children of
                    // KeylessChildren compare equal and the comparison alone cannot tell them
                    // apart.
                    return (int)a["id"] < (int)b["id"];
                }};

    if (parent.hasType ("SEQ"))
        return {ChildOrder::sequence, {}};

    return {};
}

struct Merged
{
    juce::ValueTree tree;
    std::vector<ChangeAddress> renumbered;
    // Counts the calls to preferRemoteValue, that is, how many properties the union treated as a
    // conflict.
    int valueQuestions = 0;
};

// The union writes into its first argument, so it gets a copy and the caller's local tree stays as
// it was. The callback and the notes pointer both refer to the local result, which is fine because
// the options are used only before it is returned.
Merged merge (const juce::ValueTree& local, const juce::ValueTree& remote, bool remoteWins,
              std::function<bool (const juce::Uuid&)> isPresent = {})
{
    Merged result;
    result.tree = local.createCopy();

    UnionOptions options;
    options.preferRemoteValue = [&] (const std::vector<int>&, const juce::Identifier&)
    {
        ++result.valueQuestions;
        return remoteWins;
    };
    options.isPresentPeer = std::move (isPresent);
    options.childOrder = testOrder;
    // Child order follows the same winner as the values. Otherwise the two sides could agree on
    // the properties and still end up with different child lists.
    options.preferRemoteChildren = remoteWins;
    options.renumbered = &result.renumbered;

    // An empty path stands for the root. The union has to hand the path back as it got it, which
    // the check after the call verifies.
    std::vector<int> path;
    unionIntoAtPath (result.tree, remote, options, path);
    EXPECT_TRUE (path.empty());
    return result;
}

/** Merges both ways, as the two peers of a conflict do with the same winner,
    and expects the same tree on both. */
Merged mergeBothWays (const juce::ValueTree& local, const juce::ValueTree& remote, bool remoteWins,
                      std::function<bool (const juce::Uuid&)> isPresent = {})
{
    const auto here = merge (local, remote, remoteWins, isPresent);
    // Swapping the trees swaps what "remote" means, so the flag is negated to keep the same
    // winner. With remoteWins true, the remote tree wins in the first merge, and in the second it
    // is the local argument and wins with false.
    const auto there = merge (remote, local, !remoteWins, isPresent);
    EXPECT_EQ (digestOf (here.tree), digestOf (there.tree)) << here.tree.toXmlString() << "\nagainst\n"
                                                            << there.tree.toXmlString();
    // Notes and question counts differ between the two sides, so callers see those of the local
    // side only.
    return here;
}

// A missing property adds no text, so a child of type X with id 1 and no name gives "X1".
juce::String childIds (const juce::ValueTree& parent)
{
    juce::StringArray ids;

    for (const auto& child : parent)
        ids.add (child.getType().toString() + child["id"].toString() + child["name"].toString());

    return ids.joinIntoString (" ");
}
} // namespace

TEST (UnionMerge, PropertiesGoToTheWinnerAndOneSidedOnesStay)
{
    const auto local = node ("N", {{"a", 1}, {"c", 9}});
    const auto remote = node ("N", {{"a", 2}, {"b", 3}});

    const auto remoteWon = mergeBothWays (local, remote, true);
    // Only "a" is on both sides and goes to the winner. "c" and "b" exist on one side each and
    // stay, whoever wins.
    EXPECT_TRUE (identicalTrees (remoteWon.tree, node ("N", {{"a", 2}, {"c", 9}, {"b", 3}})));

    const auto localWon = mergeBothWays (local, remote, false);
    EXPECT_TRUE (identicalTrees (localWon.tree, node ("N", {{"a", 1}, {"c", 9}, {"b", 3}})));
}

TEST (UnionMerge, AnIntAndItsTextAreDifferentValues)
{
    const auto local = node ("N", {{"a", 1}});
    const auto remote = node ("N", {{"a", "1"}});

    const auto remoteWon = mergeBothWays (local, remote, true);
    // The == of juce::var calls 1 and "1" equal. The single question shows that the union also
    // tells them apart by type, without which each peer would keep its own.
    EXPECT_EQ (remoteWon.valueQuestions, 1);
    EXPECT_TRUE (remoteWon.tree["a"].isString());
    EXPECT_TRUE (merge (local, remote, false).tree["a"].isInt());
}

TEST (UnionMerge, UnorderedChildrenPairByIdAndTheWinnersLead)
{
    const auto local = node ("N", {}, {node ("X", {{"id", 1}}), node ("Y", {{"id", 2}, {"v", 1}})});
    const auto remote = node ("N", {}, {node ("Y", {{"id", 2}, {"w", 1}}), node ("Z", {{"id", 3}})});

    const auto localWon = mergeBothWays (local, remote, false);
    // The local children keep their places 0 and 1, and Z3 goes behind them, so no index changes
    // and no note is due.
    EXPECT_EQ (childIds (localWon.tree), "X1 Y2 Z3");
    EXPECT_TRUE (localWon.renumbered.empty());
    EXPECT_TRUE (localWon.tree.getChild (1).hasProperty ("w"));

    const auto remoteWon = mergeBothWays (local, remote, true);
    // The remote order leads, and X1, known only here, follows. X moves from 0 to 2 and Y from 1
    // to 0, which gives one note with the first changed index, 0, under the root's empty path.
    EXPECT_EQ (childIds (remoteWon.tree), "Y2 Z3 X1");
    ASSERT_EQ (remoteWon.renumbered.size(), 1u);
    EXPECT_EQ (remoteWon.renumbered[0].index, 0);
    EXPECT_TRUE (remoteWon.renumbered[0].path.empty());
}

TEST (UnionMerge, IdentityKeysDecideThePairing)
{
    struct Case
    {
        const char* what;
        juce::ValueTree localChild, remoteChild;
        // 1 if the two children were taken for the same element, 2 if both were kept.
        int children;
    };

    const juce::String uuidText = "0123456789abcdef0123456789abcdef";

    // A key that both children carry settles the matter, so ids 8 and 7 stay apart despite the
    // equal name. A key that one of them lacks is passed over, so a widgetId on one side still
    // lets the names pair. Ids are not compared as numbers: 5 pairs with "5" but not with 5.0.
    const Case cases[] = {
        {"conflicting ids: name is never tried", node ("S", {{"id", 8}, {"name", "Kick"}}),
         node ("S", {{"id", 7}, {"name", "Kick"}}), 2},
        {"no local widgetId: name pairs", node ("S", {{"name", "A"}}), node ("S", {{"widgetId", 3}, {"name", "A"}}), 1},
        {"uuid in another case and braces", node ("S", {{"uuid", uuidText}}),
         node ("S", {{"uuid", "{" + uuidText.toUpperCase() + "}"}}), 1},
        {"name differing in case", node ("S", {{"name", "kick"}}), node ("S", {{"name", "Kick"}}), 2},
        {"an int id and its text", node ("S", {{"id", 5}}), node ("S", {{"id", "5"}}), 1},
        {"an int id and a number", node ("S", {{"id", 5}}), node ("S", {{"id", 5.0}}), 2},
    };

    for (const auto& c : cases)
    {
        const auto merged = mergeBothWays (node ("N", {}, {c.localChild}), node ("N", {}, {c.remoteChild}), true);
        EXPECT_EQ (merged.tree.getNumChildren(), c.children) << c.what;
    }

    // The properties are set in the reverse of the expected order, so the keys must come from a
    // fixed ranking and not from the order in the tree.
    const auto keys = identityKeysFor (node ("S", {{"name", 1}, {"widgetId", 1}, {"groupId", 1}, {"uuid", 1}}));
    ASSERT_EQ (keys.size(), 4u);
    EXPECT_EQ (keys[0].toString(), "groupId");
    EXPECT_EQ (keys[1].toString(), "widgetId");
    EXPECT_EQ (keys[2].toString(), "uuid");
    EXPECT_EQ (keys[3].toString(), "name");
}

TEST (UnionMerge, SameIdOfTwoPresentPeersStaysTwo)
{
    // A default juce::Uuid is random, so these two differ.
    const juce::Uuid first, second;
    const auto local = node ("N", {}, {node ("PLUGIN", {{"pluginId", 1}, {"peerUuid", first.toString()}})});
    const auto remote = node ("N", {}, {node ("PLUGIN", {{"pluginId", 1}, {"peerUuid", second.toString()}})});

    const auto bothPresent = [] (const juce::Uuid&) { return true; };
    EXPECT_EQ (mergeBothWays (local, remote, true, bothPresent).tree.getNumChildren(), 2);

    // With the second peer gone, its plugin 1 and the first peer's plugin 1 count as one element.
    // Merging both ways covers the absent peer's child on the remote and on the local side.
    const auto secondLeft = [second] (const juce::Uuid& u) { return u != second; };
    EXPECT_EQ (mergeBothWays (local, remote, true, secondLeft).tree.getNumChildren(), 1);
}

TEST (UnionMerge, KeylessChildren)
{
    // Under a sorted parent they pair by position among their type.
    const auto sortedLocal = node ("SORTED", {}, {node ("STEP", {{"v", 1}}), node ("STEP", {{"v", 2}})});
    const auto sortedRemote =
        node ("SORTED", {}, {node ("STEP", {{"w", 1}}), node ("STEP", {{"w", 2}}), node ("STEP")});
    const auto sorted = mergeBothWays (sortedLocal, sortedRemote, true);
    ASSERT_EQ (sorted.tree.getNumChildren(), 3);
    // The second STEP of each side became one child with both properties. The remote's third has
    // no partner and is added, hence three in all.
    EXPECT_TRUE (sorted.tree.getChild (1).hasProperty ("v") && sorted.tree.getChild (1).hasProperty ("w"));

    // Under an unordered parent only equal ones pair: two added at once stay two.
    const auto send = [] (const char* target) { return node ("SEND", {{"target", target}}); };
    const auto base = node ("N", {}, {send ("a")});
    auto here = base.createCopy();
    auto there = base.createCopy();
    here.appendChild (send ("b"), nullptr);
    there.appendChild (send ("c"), nullptr);

    const auto unordered = mergeBothWays (here, there, true);
    // The "a" both sides share is equal and pairs, while "b" and "c" differ and are both kept: 1 +
    // 2 = 3.
    EXPECT_EQ (unordered.tree.getNumChildren(), 3);
}

TEST (UnionMerge, Sequences)
{
    const auto a = node ("A", {{"id", 1}});
    const auto b = node ("B", {{"id", 2}});
    const auto c = node ("C", {{"id", 5}});

    struct Case
    {
        const char* what;
        juce::ValueTree local, remote;
        bool remoteWins;
        juce::String children;
        // Expected number of renumbered entries on the local side.
        size_t notes;
    };

    // Sequences whose children do not match up are not joined: the winner's list is taken whole,
    // so A1 B2 against A1 C5 never gives A1 B2 C5. An empty side is the exception and loses even
    // when it is the winner. Filling an empty list needs no note, as no child had an index before.
    const Case cases[] = {
        {"same shape merges pairwise", node ("SEQ", {}, {a, b}), node ("SEQ", {}, {a, b}), true, "A1 B2", 0},
        {"other shape, remote wins", node ("SEQ", {}, {a, b}), node ("SEQ", {}, {a, c}), true, "A1 C5", 1},
        {"other shape, local wins", node ("SEQ", {}, {a, b}), node ("SEQ", {}, {a, c}), false, "A1 B2", 0},
        {"nothing here", node ("SEQ"), node ("SEQ", {}, {a, c}), false, "A1 C5", 0},
        {"nothing there", node ("SEQ", {}, {a, b}), node ("SEQ"), true, "A1 B2", 0},
    };

    for (const auto& c : cases)
    {
        const auto merged = mergeBothWays (c.local, c.remote, c.remoteWins);
        EXPECT_EQ (childIds (merged.tree), c.children) << c.what;
        EXPECT_EQ (merged.renumbered.size(), c.notes) << c.what;
    }
}

TEST (UnionMerge, SortedParents)
{
    const auto sortedLocal = node ("SORTED", {}, {node ("P", {{"id", 2}}), node ("P", {{"id", 3}})});

    const auto inOrder = mergeBothWays (sortedLocal, node ("SORTED", {}, {node ("P", {{"id", 4}})}), false);
    EXPECT_EQ (childIds (inOrder.tree), "P2 P3 P4");
    EXPECT_TRUE (inOrder.renumbered.empty());

    const auto first = mergeBothWays (sortedLocal, node ("SORTED", {}, {node ("P", {{"id", 1}})}), false);
    // P1 sorts to the front although the local side wins, and moves P2 and P3 from 0 and 1 to 1
    // and 2. One note with the first changed index covers both.
    EXPECT_EQ (childIds (first.tree), "P1 P2 P3");
    ASSERT_EQ (first.renumbered.size(), 1u);
    EXPECT_EQ (first.renumbered[0].index, 0);
}

TEST (UnionMerge, AnEqualTreeChangesNothing)
{
    const auto tree =
        node ("SORTED", {{"a", 1}},
              {node ("P", {{"id", 1}}, {node ("SEQ", {}, {node ("S"), node ("S")})}), node ("P", {{"id", 2}})});

    // Counts writes while they happen. Comparing the trees afterwards would miss a child that was
    // removed and put back.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++changes; }
        int changes = 0;
    } counter;

    auto local = tree.createCopy();
    local.addListener (&counter);

    UnionOptions options;
    int questions = 0;
    std::vector<ChangeAddress> notes;
    // The remote would win if asked, so a needless question would show up in the count.
    options.preferRemoteValue = [&] (const std::vector<int>&, const juce::Identifier&) { return ++questions, true; };
    options.childOrder = testOrder;
    options.renumbered = &notes;
    std::vector<int> path;
    unionIntoAtPath (local, tree, options, path);

    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (questions, 0);
    EXPECT_TRUE (notes.empty());
    local.removeListener (&counter);
}

TEST (UnionMerge, AnInvalidTreeMergesNothing)
{
    auto local = node ("N", {{"a", 1}});
    UnionOptions options;
    // The remote is set to win, so "a" can survive only because the invalid tree is left out of
    // the merge.
    options.preferRemoteValue = [] (const std::vector<int>&, const juce::Identifier&) { return true; };
    std::vector<int> path;
    unionIntoAtPath (local, juce::ValueTree(), options, path);
    EXPECT_TRUE (identicalTrees (local, node ("N", {{"a", 1}})));
}
