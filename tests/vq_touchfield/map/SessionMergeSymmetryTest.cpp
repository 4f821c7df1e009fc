// Two concurrent session maps must merge into one tree whichever side merges,
// with the session's own child order: random pairs of maps grown apart from
// one, valid and damaged as a peer may send them, each merged into the other
// with the same winner. A pair the merge cannot take alike is refused.

#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/map/SessionSyncOrder.h"

#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

#include <random>

namespace session_merge_symmetry
{
// Merges remote into a copy of local, leaving both arguments as they were. remoteWins decides
// conflicting values and the preferred children alike; both options must follow the same side, or
// the two directions of a merge would not have one winner.
juce::ValueTree merged (const juce::ValueTree& local, const juce::ValueTree& remote, bool remoteWins, bool present)
{
    auto result = local.createCopy();
    vq_networking::UnionOptions options;
    options.preferRemoteValue = [remoteWins] (const std::vector<int>&, const juce::Identifier&) { return remoteWins; };
    options.childOrder = vq_touchfield::sessionSyncChildOrder;
    options.preferRemoteChildren = remoteWins;

    // Without this the option stays unset; with it every peer id counts as present, so both ways
    // through the merge are tried.
    if (present)
        options.isPresentPeer = [] (const juce::Uuid&) { return true; };

    // Starts empty because the merge begins at the root of the two trees.
    std::vector<int> path;
    vq_networking::unionIntoAtPath (result, remote, options, path);
    return result;
}

// Makes random maps from a seed. Each draw moves the one generator on, so adding, removing or
// reordering a draw changes everything after it, and a seed noted from an earlier failure then
// stands for another pair.
class SessionMaps
{
public:
    explicit SessionMaps (unsigned seed)
        : random (seed)
    {
    }

    /** Two maps grown apart from one. */
    std::pair<juce::ValueTree, juce::ValueTree> pair()
    {
        juce::ValueTree map ("MAP");
        map.setProperty ("connection", "P2P", nullptr);
        juce::ValueTree touchfield ("TOUCHFIELD");

        for (int p = 1 + pick (2); --p >= 0;)
            touchfield.appendChild (element ("PLUGIN", 0), nullptr);

        map.appendChild (touchfield, nullptr);
        // Both must be deep copies: plain handles would share one tree, and growing one side would
        // change the other as well.
        auto a = map.createCopy(), b = map.createCopy();
        grow (a, 0);
        grow (b, 0);
        return {a, b};
    }

private:
    std::mt19937 random;

    // The range is 0 to n - 1, and n must be above zero, so callers that pick among children first
    // make sure there are some.
    int pick (int n) { return (int)(random() % (unsigned)n); }
    bool chance (int percent) { return pick (100) < percent; }

    // Ids as peers write them, and as a damaged or hostile peer might.
    juce::var idValue()
    {
        // Together with the ints and doubles of the other cases, these give ids that are different
        // values but can read as one number: 1, 1.0, "1", "01" and " 1". The small choice also
        // makes ids collide often.
        static const char* const texts[] = {"1", "2", "01", " 1", "-1", "x"};

        switch (pick (3))
        {
        case 0:
            return 1 + pick (2);
        case 1:
            return texts[pick (6)];
        default:
            return 1.0 + pick (2);
        }
    }

    const char* childTypeOf (const juce::String& parent, int depth)
    {
        static const char* const inPlugin[] = {"GROUP", "PAD", "PIPELINE", "SVG_WIDGET", "TEXT_WIDGET"};
        static const char* const inPad[] = {"TOUCH", "TOP", "SHAKE_X"};
        static const char* const inGesture[] = {"NOTE", "CCX", "SEND", "ACTION"};
        static const char* const inPipeline[] = {"SOUND_SOURCE", "NOTE", "SEND"};
        static const char* const anywhere[] = {"PAD", "SEND", "ARG", "FOO"};

        // About one child in ten is of a type that may not belong under its parent. At depth 4,
        // the deepest level element builds, each child is drawn from this list.
        if (chance (10) || depth > 3)
            return anywhere[pick (4)];

        if (parent == "PLUGIN" || parent == "GROUP")
            return inPlugin[pick (5)];

        if (parent == "PAD")
            return inPad[pick (3)];

        if (parent == "PIPELINE")
            return inPipeline[pick (3)];

        if (parent == "SEND")
            return "ARG";

        // Reached for gestures and for any parent not named above, so MAP or TOUCHFIELD can
        // receive such children too when they are grown.
        return inGesture[pick (4)];
    }

    // Builds an element with up to three children per level; the depth limit ends the recursion.
    // Ids and peerUuid are sometimes left out on purpose, and with only two uuids several plug-ins
    // may claim the same peer.
    juce::ValueTree element (const juce::String& type, int depth)
    {
        static const char* const uuids[] = {"11111111111111111111111111111111", "22222222222222222222222222222222"};
        static const std::map<juce::String, const char*> ids{
            {"PLUGIN", "pluginId"},      {"GROUP", "groupId"},       {"PAD", "widgetId"},   {"SVG_WIDGET", "widgetId"},
            {"TEXT_WIDGET", "widgetId"}, {"PIPELINE", "pipelineId"}, {"SOUND_SOURCE", "id"}};
        juce::ValueTree tree (type);

        if (const auto id = ids.find (type); id != ids.end() && chance (85))
            tree.setProperty (id->second, idValue(), nullptr);

        if (type == "PLUGIN" && chance (80))
            tree.setProperty ("peerUuid", uuids[pick (2)], nullptr);

        if (chance (15))
            tree.setProperty ("name", chance (50) ? "A" : "B", nullptr);

        if (type == "SEND")
            tree.setProperty ("target", chance (50) ? "a" : "b", nullptr);

        // With two names and up to two draws, the second may overwrite the first or leave p0 and
        // p1 in either order.
        for (int p = pick (3); --p >= 0;)
            tree.setProperty (juce::String ("p") + juce::String (pick (2)), pick (3), nullptr);

        if (depth < 4)
            for (int c = pick (4); --c >= 0;)
                tree.appendChild (element (childTypeOf (type, depth + 1), depth + 1), nullptr);

        return tree;
    }

    // Changes one copy independently of the other: it may set a property, shuffle the children,
    // remove one, insert a new one or duplicate one. New elements are added only above depth 4,
    // which keeps the growth finite.
    void grow (juce::ValueTree& tree, int depth)
    {
        if (chance (30))
            tree.setProperty (juce::String ("p") + juce::String (pick (2)), pick (3), nullptr);

        if (tree.getNumChildren() > 1 && chance (30))
            for (int i = tree.getNumChildren(); --i > 0;)
                tree.moveChild (i, pick (i + 1), nullptr);

        if (tree.getNumChildren() > 0 && chance (20))
            tree.removeChild (pick (tree.getNumChildren()), nullptr);

        if (depth < 4 && chance (35))
            tree.addChild (element (childTypeOf (tree.getType().toString(), depth + 1), depth + 1),
                           pick (tree.getNumChildren() + 1), nullptr);

        // Gives two equal siblings with the same id, a case a merge by id has to take alike from
        // both sides or refuse.
        if (tree.getNumChildren() > 0 && chance (10))
            tree.addChild (tree.getChild (pick (tree.getNumChildren())).createCopy(), pick (tree.getNumChildren() + 1),
                           nullptr);

        // Runs after the edits above, so children just added or duplicated are changed as well.
        // Each child is a handle, so the changes land in this tree.
        for (auto child : tree)
            grow (child, depth + 1);
    }
};
} // namespace session_merge_symmetry

using namespace session_merge_symmetry;

TEST (SessionMergeSymmetry, EveryPairOfMapsTheMergeTakesMergesAlikeFromBothSides)
{
    int accepted = 0, refused = 0, asymmetric = 0;

    // Ends after four failing pairs, as each one prints four whole maps.
    for (unsigned seed = 1; seed <= 20000 && asymmetric < 4; ++seed)
    {
        const auto [a, b] = SessionMaps (seed).pair();

        // Both sides have to pass; a pair with one refused map is counted and never merged.
        if (!vq_networking::isMergeable (a, vq_touchfield::sessionSyncChildOrder) ||
            !vq_networking::isMergeable (b, vq_touchfield::sessionSyncChildOrder))
        {
            ++refused;
            continue;
        }

        ++accepted;

        for (const auto present : {false, true})
        {
            // The flags differ because the sides are swapped: b is remote in the first merge and
            // local in the second, so b wins both times.
            const auto ab = merged (a, b, true, present);
            const auto ba = merged (b, a, false, present);

            if (!vq_networking::identicalTrees (ab, ba))
            {
                ++asymmetric;
                ADD_FAILURE() << "seed " << seed << (present ? ", peers present" : "") << "\n"
                              << a.toXmlString() << b.toXmlString() << ab.toXmlString() << ba.toXmlString();
                // Counts a pair once even if it would fail again with peers present.
                break;
            }
        }
    }

    // Without these bounds the test could pass with hardly any pair merged, or with maps too tame
    // for the check to refuse.
    EXPECT_GT (accepted, 5000);
    EXPECT_GT (refused, 100);
}

// Sorting must agree with identicalTrees: two elements it calls the same have to compare alike
// against any third, and neither may come before the other.
TEST (SessionMergeSymmetry, ElementsThatDifferOnlyInTheOrderOfTheirPropertiesSortAlike)
{
    // Merges append the properties one side lacks, so one element holds its
    // properties in another order on each peer; the two are one tree to the
    // digest, and sorted by their XML texts they went to two places.
    const auto element = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree tree ("TOUCH");

        for (const auto& [name, value] : properties)
            tree.setProperty (name, value, nullptr);

        return tree;
    };

    const auto oneOrder = element ({{"p1", 2}, {"p0", 2}});
    const auto otherOrder = element ({{"p0", 2}, {"p1", 2}});
    const auto third = element ({{"p1", 0}});
    ASSERT_TRUE (vq_networking::identicalTrees (oneOrder, otherOrder));

    EXPECT_EQ (vq_touchfield::canonicallyBefore (oneOrder, third),
               vq_touchfield::canonicallyBefore (otherOrder, third));
    EXPECT_EQ (vq_touchfield::canonicallyBefore (third, oneOrder),
               vq_touchfield::canonicallyBefore (third, otherOrder));
    EXPECT_FALSE (vq_touchfield::canonicallyBefore (oneOrder, otherOrder));
    EXPECT_FALSE (vq_touchfield::canonicallyBefore (otherOrder, oneOrder));

    // The integer 1 and the text "1" write one XML text, yet are two values.
    const auto number = element ({{"p0", 1}});
    const auto text = element ({{"p0", "1"}});
    // Exactly one of the two directions must hold, so the pair has a definite order; which value
    // comes first is left open.
    EXPECT_NE (vq_touchfield::canonicallyBefore (number, text), vq_touchfield::canonicallyBefore (text, number));
}
