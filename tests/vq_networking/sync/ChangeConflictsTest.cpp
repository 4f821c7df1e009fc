/*
 * Checks two questions about a pair of concurrent changes, one received and one made here: whether
 * they touch the same part of the tree, and whether the own change moves the positions that the
 * received one refers to. The tables build their addresses with three small helpers, so no tree or
 * byte stream is involved. The two functions take their arguments in opposite orders, and each
 * table's fields follow its function.
 */
#include "vq_networking/sync/ChangeConflicts.h"

#include <gtest/gtest.h>

using namespace vq_networking;
using Kind = ChangeAddress::Kind;

namespace
{
// Leaves the kind at its default, which these cases take to be a property change.
ChangeAddress property (std::vector<int> path, std::optional<juce::String> name = juce::String ("x"))
{
    ChangeAddress a;
    a.path = std::move (path);
    a.property = std::move (name);
    return a;
}

ChangeAddress children (std::vector<int> path, std::optional<int> index, std::optional<int> newIndex = {})
{
    ChangeAddress a;
    a.kind = Kind::childrenChange;
    a.path = std::move (path);
    a.index = index;
    a.newIndex = newIndex;
    return a;
}

ChangeAddress whole()
{
    ChangeAddress a;
    a.kind = Kind::wholeTree;
    return a;
}
} // namespace

TEST (ChangeConflicts, Overlap)
{
    struct Case
    {
        const char* what;
        ChangeAddress received, own;
        bool overlap;
    };

    // Paths overlap when one is the beginning of the other, as {0} is of {0, 2}. For two property
    // changes on the same node, the names decide, and two missing names count as equal.
    const Case cases[] = {
        {"whole tree against anything", whole(), property ({3}), true},
        {"anything against a whole tree", property ({3}), whole(), true},
        {"different branches", property ({0, 1}), property ({0, 2}), false},
        {"one node above the other", property ({0}), property ({0, 2}), true},
        {"children of the same node", children ({1}, 0), property ({1}), true},
        {"the same property", property ({1}), property ({1}), true},
        {"other properties", property ({1}, juce::String ("a")), property ({1}, juce::String ("b")), false},
        {"neither names one", property ({1}, std::nullopt), property ({1}, std::nullopt), true},
    };

    for (const auto& c : cases)
        EXPECT_EQ (changesOverlap (c.received, c.own), c.overlap) << c.what;
}

TEST (ChangeConflicts, Shift)
{
    struct Case
    {
        const char* what;
        ChangeAddress own, received;
        bool shifts;
    };

    // What counts is the own change's lowest index against the received path's index at that
    // depth: a move from 4 to 1 starts at 1, which is not above 2, so it shifts. On the same node,
    // the received change's highest index is compared: a move from 0 to 4 reaches an own index of
    // 3, but an index of 2 does not.
    const Case cases[] = {
        {"a received whole tree is never shifted", whole(), whole(), false},
        {"an own whole tree shifts", whole(), property ({2}), true},
        {"an own property change does not", property ({}), property ({2}), false},
        {"insertion before the received path", children ({}, 1), property ({2, 0}), true},
        {"insertion at the received path's index", children ({}, 2), property ({2}), true},
        {"insertion after the received path", children ({}, 3), property ({2}), false},
        {"a move spans from its lower index", children ({}, 4, 1), property ({2}), true},
        {"insertion in another branch", children ({1}, 0), property ({2, 0}), false},
        {"own change deeper than the received one", children ({2, 0}, 0), property ({2}), false},
        {"same node: received index at or above", children ({0}, 1), children ({0}, 1), true},
        {"same node: received move reaching up", children ({0}, 3), children ({0}, 0, 4), true},
        {"same node: received index below", children ({0}, 3), children ({0}, 2), false},
        {"same node: a property change is not shifted", children ({0}, 0), property ({0}), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (changeShifts (c.own, c.received), c.shifts) << c.what;
}
