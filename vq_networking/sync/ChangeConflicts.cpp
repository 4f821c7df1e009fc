/*
 * Compares two decoded addresses to tell whether their changes collide or displace one another.
 * changesOverlap is symmetric; changeShifts asks only whether its first argument, b, displaces the
 * place a points to.
 */
#include "vq_networking/sync/ChangeConflicts.h"

#include <algorithm>

namespace vq_networking
{

bool changesOverlap (const ChangeAddress& a, const ChangeAddress& b)
{
    using Kind = ChangeAddress::Kind;

    if (a.kind == Kind::wholeTree || b.kind == Kind::wholeTree)
        return true;

    const auto common = std::min (a.path.size(), b.path.size());

    if (!std::equal (a.path.begin(), a.path.begin() + (long)common, b.path.begin()))
        return false;

    // One path is a prefix of the other here, so one change sits on an ancestor of the other's
    // node.
    if (a.path.size() != b.path.size())
        return true;

    if (a.kind == Kind::childrenChange || b.kind == Kind::childrenChange)
        return true;

    return a.property == b.property;
}

bool changeShifts (const ChangeAddress& b, const ChangeAddress& a)
{
    using Kind = ChangeAddress::Kind;

    if (a.kind == Kind::wholeTree)
        return false;

    if (b.kind == Kind::wholeTree)
        return true;

    if (b.kind == Kind::propertyChange || b.path.size() > a.path.size() ||
        !std::equal (b.path.begin(), b.path.end(), a.path.begin()))
        return false;

    // The lowest child index b touches: a move from 5 to 2 gives 2, so a path through child 3
    // counts as shifted, through child 1 not.
    const auto lo = b.newIndex.has_value() ? std::min (b.index.value_or (0), *b.newIndex) : b.index.value_or (0);

    if (b.path.size() < a.path.size())
        return a.path[b.path.size()] >= lo;

    if (a.kind != Kind::childrenChange)
        return false;

    const auto hi = a.newIndex.has_value() ? std::max (a.index.value_or (0), *a.newIndex) : a.index.value_or (0);
    return hi >= lo;
}

} // namespace vq_networking
