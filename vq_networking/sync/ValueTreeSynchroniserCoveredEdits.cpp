#include "vq_networking/sync/ReceivedTrees.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

using namespace receiving;

namespace
{
    juce::ValueTree childKeyed (const juce::ValueTree& parent, const juce::String& parentKey, const juce::String& key)
    {
        for (int i = 0; i < parent.getNumChildren(); ++i)
            if (childElementKey (parentKey, parent, parent.getChild (i), i) == key)
                return parent.getChild (i);

        return {};
    }

    bool holdsChildKeyed (const juce::ValueTree& parent, const juce::String& parentKey, const juce::String& key)
    {
        return childKeyed (parent, parentKey, key).isValid();
    }

    // Whether everything below element here came with brought, element by
    // element: what was added below it since has records of its own only
    // where it came in an edit.
    bool holdsOnlyWhatCameWith (const juce::ValueTree& element, const juce::ValueTree& brought)
    {
        for (int i = 0; i < element.getNumChildren(); ++i)
        {
            const auto child = element.getChild (i);
            const auto counterpart = childKeyed (brought, {}, childElementKey ({}, element, child, i));

            if (!counterpart.isValid() || !holdsOnlyWhatCameWith (child, counterpart))
                return false;
        }

        return true;
    }

    bool holdsEqualChild (const juce::ValueTree& parent, const juce::ValueTree& child)
    {
        for (const auto& candidate : parent)
            if (identicalTrees (candidate, child))
                return true;

        return false;
    }

    // Whether an element other than parent, of its type and at its depth in
    // root, holds a child of the identity of added (one equal to it, where it
    // has no identity).
    bool heldByAnotherElementLike (const juce::ValueTree& root, const juce::ValueTree& parent,
                                   const juce::ValueTree& added)
    {
        int depth = 0;

        for (auto node = parent; node != root && node.getParent().isValid(); node = node.getParent())
            ++depth;

        juce::ValueTree scratch (parent.getType());
        scratch.appendChild (added.createCopy(), nullptr);

        const std::function<bool (const juce::ValueTree&, int)> search = [&] (const juce::ValueTree& node, int level)
        {
            if (level == depth)
            {
                if (node == parent || node.getType() != parent.getType())
                    return false;

                if (identityKeysFor (added).empty())
                    return holdsEqualChild (node, added);

                const auto nodeKey = elementKey (root, node);
                return holdsChildKeyed (node, nodeKey, childElementKey (nodeKey, scratch, scratch.getChild (0), 0));
            }

            for (const auto& child : node)
                if (search (child, level + 1))
                    return true;

            return false;
        };

        return search (root, 0);
    }

} // namespace

void ValueTreeSynchroniser::noteIfUnapplied (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    if (isCovered (message.clock, sender))
        return;

    const auto typed = readTypedChange (message.change.getData(), message.change.getSize());

    // A value given up for the sender's tree, or held, may come in a tree
    // with that tree's clock just as an addition does.
    if (!typed.has_value() || (typed->type != TreeChangeType::childAdded && !typed->isPropertyChange()))
        return;

    if (unappliedAdditions.size() >= maxUnappliedAdditions)
        unappliedAdditions.pop_front();

    unappliedAdditions.push_back ({message.change, sender, message.clock.get (sender), message.clock});
}

void ValueTreeSynchroniser::noteCoveredUnappliedAdditions()
{
    for (auto addition = unappliedAdditions.begin(); addition != unappliedAdditions.end();)
    {
        if (addition->count > clock.get (addition->sender))
        {
            ++addition;
            continue;
        }

        noteCoveredAddition (addition->change, addition->clock);
        noteCoveredValue (addition->change, addition->clock);
        addition = unappliedAdditions.erase (addition);
    }
}

bool ValueTreeSynchroniser::isCovered (const VectorClock& remoteClock, const juce::Uuid& sender) const
{
    return remoteClock.get (sender) <= clock.get (sender);
}

// An addition this peer already knows of, through a whole tree or a merge,
// whose element the tree lacks: it was removed since, possibly before this
// peer ever held it, so no record here says so. Kept as removed, a copy in a
// concurrent tree of a peer that missed the removal does not bring it back.
void ValueTreeSynchroniser::noteCoveredAddition (const juce::MemoryBlock& change,
                                                 const std::optional<VectorClock>& changeClock)
{
    const auto typed = readTypedChange (change.getData(), change.getSize());

    if (!typed.has_value() || typed->type != TreeChangeType::childAdded)
        return;

    const auto parent = nodeAtPath (tree, typed->address.path);

    if (!parent.isValid())
        return;

    // The added element alone, read from the bytes into a scratch parent.
    ChangeAddress first;
    first.kind = ChangeAddress::Kind::childrenChange;
    first.index = 0;
    const auto alone = withAddress (change, first);

    if (!alone.has_value())
        return;

    juce::ValueTree scratch (parent.getType());
    const auto applied = applyTreeChange (scratch, alone->getData(), alone->getSize());

    if (!applied.has_value() || !applied->node.isValid())
        return;

    const auto parentKey = elementKey (tree, parent);

    // Children without identity are named by place, which tells them from
    // nothing: by what they hold, then, as above. Where another element like
    // the parent holds one equal to it, the path may name that one.
    if (identityKeysFor (applied->node).empty())
    {
        if (heldByAnotherElementLike (tree, parent, applied->node))
            return;

        const auto content = keylessContentKey (parentKey, applied->node);

        if (!holdsEqualChild (parent, applied->node))
            history.noteKeylessRemovedUnseen (content);
        else if (changeClock.has_value())
            history.noteExactKeylessAddition (content, *changeClock);

        return;
    }

    const auto key = childElementKey (parentKey, scratch, applied->node, 0);

    if (const auto here = childKeyed (parent, parentKey, key); here.isValid())
    {
        // Here, it may have come in a whole tree, whose clock was recorded for
        // it: the addition's own clock is the one a merge must compare. Not
        // where it holds more than the addition brought: what came below it
        // in that tree has no record but the element's, and dated by the
        // addition, it would look removed to a peer that knows the addition
        // and nothing after it. Nor where another element like the parent
        // holds a child of this identity too: the path, made of indexes as
        // the sender had them, may name either, and dated by an addition
        // that was not its own, another owner's child would look known, and
        // then removed, to a peer that never held it.
        if (changeClock.has_value() && holdsOnlyWhatCameWith (here, applied->node) &&
            !heldByAnotherElementLike (tree, parent, applied->node))
        {
            if (syncTraceOn())
                trace ("exact addition " + key + " at " + clockText (*changeClock));

            history.noteExactAddition (key, *changeClock);
        }

        return;
    }

    // The path is made of child indexes as the sender had them: siblings
    // added or sorted in since may have moved the parent it named to another
    // index. Where another element of the parent's kind at its depth holds
    // the addition, the path may well name that one, and nothing is known of
    // a removal here. Kept as one, a child of that identity that the element
    // here gets later (another instance's own pad, say) would be dropped by
    // every merge, and the merged tree would take it from its owner too.
    if (heldByAnotherElementLike (tree, parent, applied->node))
        return;

    if (syncTraceOn())
        trace ("removedUnseen " + key + " at " + (changeClock.has_value() ? clockText (*changeClock) : "?"));

    history.noteRemovedUnseen (key);
}

// A property edit this peer already knows of, through a whole tree or a
// merge: the value that tree brought carries the tree's clock, later than the
// edit's. Where the value here is the edit's, the edit's clock is the one to
// keep: a merge with a peer that knows the edit then sees the value as one
// that peer has seen, and a newer value of its own replaces it.
void ValueTreeSynchroniser::noteCoveredValue (const juce::MemoryBlock& change, const VectorClock& changeClock)
{
    const auto typed = readTypedChange (change.getData(), change.getSize());

    if (!typed.has_value() || !typed->isPropertyChange() || !typed->address.property.has_value())
        return;

    auto node = nodeAtPath (tree, typed->address.path);

    if (!node.isValid())
        return;

    // The value the edit set, read from the bytes applied to a scratch root.
    auto atRoot = typed->address;
    atRoot.path.clear();
    const auto moved = withAddress (change, atRoot);

    if (!moved.has_value())
        return;

    juce::ValueTree scratch (node.getType());
    const juce::Identifier property (*typed->address.property);

    if (!applyTreeChange (scratch, moved->getData(), moved->getSize()).has_value())
        return;

    const auto* value = scratch.getPropertyPointer (property);
    history.noteExactClock (elementKey (tree, node), property,
                            value != nullptr ? std::optional<juce::var> (*value) : std::nullopt, changeClock);
}

} // namespace vq_networking
