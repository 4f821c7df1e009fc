#include "vq_networking/sync/UnionMerge.h"

#include "vq_networking/IDs.h"
#include "vq_networking/sync/ChangeHistory.h"
#include "vq_networking/sync/TreeIdentity.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vq_networking
{

namespace
{
    const juce::Identifier nameKey{"name"};

    // Where a node stands in a three-way merge: its element key, what this side
    // changed (null merges as a union), and the node in the common past, if any.
    struct Place
    {
        juce::String key;
        const EditsSince* edits = nullptr;
        juce::ValueTree base;
    };

    void mergeNode (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                    std::vector<int>& path, const Place& place);

    // The place of a child. Below an element this side added since the common
    // past, everything is this side's change: the union settles it.
    Place placeOfChild (const Place& place, const juce::ValueTree& parent, const juce::ValueTree& child, int index)
    {
        if (place.edits == nullptr)
            return {};

        Place childPlace;
        childPlace.key = childElementKey (place.key, parent, child, index);
        childPlace.edits = place.edits->addedHere (childPlace.key) ? nullptr : place.edits;

        for (int i = 0; i < place.base.getNumChildren() && childPlace.edits != nullptr; ++i)
        {
            const auto candidate = place.base.getChild (i);

            if (candidate.getType() == child.getType() &&
                childElementKey (place.key, place.base, candidate, i) == childPlace.key)
            {
                childPlace.base = candidate;
                break;
            }
        }

        return childPlace;
    }

    // Whether the other side holds the property as it was in the common past:
    // as this side's latest change to it that the other side knew of, else as
    // in the kept copy of the common past.
    bool asInCommonPast (const Place& place, const juce::Identifier& name, const juce::var* remoteValue)
    {
        if (const auto* known = place.edits != nullptr ? place.edits->knownValue (place.key, name) : nullptr)
        {
            if (!known->has_value() || remoteValue == nullptr)
                return !known->has_value() && remoteValue == nullptr;

            return identicalValues (**known, *remoteValue);
        }

        if (!place.base.isValid())
            return false;

        const auto* old = place.base.getPropertyPointer (name);

        if (old == nullptr || remoteValue == nullptr)
            return old == remoteValue;

        return identicalValues (*old, *remoteValue);
    }

    // Asked of every property of every node a merge or a key looks at: read
    // in place, without a copy of the name.
    bool isIdKey (const juce::Identifier& name)
    {
        const auto* text = name.getCharPointer().getAddress();
        const auto length = std::strlen (text);
        return std::strcmp (text, "id") == 0 || (length >= 2 && text[length - 2] == 'I' && text[length - 1] == 'd');
    }

    juce::Uuid uuidOf (const juce::var& value) { return juce::Uuid (value.toString()); }

    // Two children of two different peers that happen to carry the same id.
    bool belongToDifferentPresentPeers (const juce::ValueTree& local, const juce::ValueTree& remote,
                                        const UnionOptions& options)
    {
        if (!options.isPresentPeer || !local.hasProperty (IDs::peerUuid) || !remote.hasProperty (IDs::peerUuid))
            return false;

        const auto localPeer = uuidOf (local[IDs::peerUuid]);
        const auto remotePeer = uuidOf (remote[IDs::peerUuid]);
        return localPeer != remotePeer && options.isPresentPeer (localPeer) && options.isPresentPeer (remotePeer);
    }

    void noteRenumbered (const UnionOptions& options, const std::vector<int>& path, int firstIndex)
    {
        if (options.renumbered == nullptr)
            return;

        ChangeAddress address;
        address.path = path;
        address.index = firstIndex;
        address.kind = ChangeAddress::Kind::childrenChange;
        options.renumbered->push_back (std::move (address));
    }

    void mergeProperties (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                          const std::vector<int>& path, const Place& place)
    {
        const auto* edits = place.edits;

        // Changed here: kept where the other side holds what the common past
        // held, else settled as in the union. Unchanged here: the other side's.
        const auto changedOnBothSides = [&] (const juce::Identifier& name, const juce::var* remoteValue)
        { return edits->changedProperty (place.key, name) && !asInCommonPast (place, name, remoteValue); };

        for (int i = 0; i < remote.getNumProperties(); ++i)
        {
            const auto name = remote.getPropertyName (i);
            const auto& value = remote.getProperty (name);
            const auto* own = local.getPropertyPointer (name);

            // Equal as the digest sees it, or the peers would keep finding a difference.
            if (own != nullptr && identicalValues (*own, value))
                continue;

            const auto take = edits == nullptr ? own == nullptr || options.preferRemoteValue (path, name)
                              : !edits->changedProperty (place.key, name)
                                  ? true
                                  : changedOnBothSides (name, &value) && options.preferRemoteValue (path, name);

            if (options.onValueDecided)
                options.onValueDecided (path, place.key, name, own, &value, take);

            if (take)
                local.setProperty (name, value, nullptr);
        }

        if (edits == nullptr)
            return;

        // Held only here: removed there, unless it changed here.
        for (int i = local.getNumProperties(); --i >= 0;)
        {
            const auto name = local.getPropertyName (i);

            if (remote.hasProperty (name))
                continue;

            const auto take = !edits->changedProperty (place.key, name) ||
                              (changedOnBothSides (name, nullptr) && options.preferRemoteValue (path, name));

            if (options.onValueDecided)
                options.onValueDecided (path, place.key, name, local.getPropertyPointer (name), nullptr, take);

            if (take)
                local.removeProperty (name, nullptr);
        }
    }

    ChildOrder childOrderOf (const juce::ValueTree& local, const UnionOptions& options)
    {
        return options.childOrder ? options.childOrder (local) : ChildOrder{};
    }

    //==============================================================================
    bool sameShape (const juce::ValueTree& local, const juce::ValueTree& remote)
    {
        if (local.getNumChildren() != remote.getNumChildren())
            return false;

        const auto idKeysMatch = [] (const juce::ValueTree& a, const juce::ValueTree& b)
        {
            for (int p = 0; p < a.getNumProperties(); ++p)
            {
                const auto key = a.getPropertyName (p);

                if (isIdKey (key) && !(b.hasProperty (key) && identityValuesMatch (key, a[key], b[key])))
                    return false;
            }

            return true;
        };

        for (int i = 0; i < local.getNumChildren(); ++i)
        {
            const auto a = local.getChild (i);
            const auto b = remote.getChild (i);

            if (a.getType() != b.getType() || !idKeysMatch (a, b) || !idKeysMatch (b, a))
                return false;
        }

        return true;
    }

    bool sameChildren (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        if (a.getNumChildren() != b.getNumChildren())
            return false;

        for (int i = 0; i < a.getNumChildren(); ++i)
            if (!identicalTrees (a.getChild (i), b.getChild (i)))
                return false;

        return true;
    }

    // The other side's sequence without the children whose latest change here,
    // unseen there, removed them; invalid where it holds none of those.
    juce::ValueTree withoutChildrenRemovedHere (const juce::ValueTree& remote, const Place& place)
    {
        if (place.edits == nullptr || place.edits->children.count (place.key) == 0)
            return {};

        std::vector<int> removed;

        for (int i = 0; i < remote.getNumChildren(); ++i)
        {
            const auto found = place.edits->presence.find (childElementKey (place.key, remote, remote.getChild (i), i));

            if (found != place.edits->presence.end() && !found->second)
                removed.push_back (i);
        }

        if (removed.empty())
            return {};

        juce::ValueTree kept (remote.getType());

        for (int i = 0; i < remote.getNumChildren(); ++i)
            if (std::find (removed.begin(), removed.end(), i) == removed.end())
                kept.appendChild (remote.getChild (i).createCopy(), nullptr);

        return kept;
    }

    // Two lists of the same shape: each child merged with the other side's at its place.
    void mergeChildrenInPlace (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                               std::vector<int>& path, const Place& place)
    {
        for (int i = 0; i < local.getNumChildren(); ++i)
        {
            auto child = local.getChild (i);
            path.push_back (i);
            mergeNode (child, remote.getChild (i), options, path, placeOfChild (place, local, child, i));
            path.pop_back();
        }
    }

    void mergeSequence (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                        std::vector<int>& path, const Place& place)
    {
        const auto* edits = place.edits;
        const auto numLocal = local.getNumChildren();
        const auto numRemote = remote.getNumChildren();

        if (sameShape (local, remote))
        {
            mergeChildrenInPlace (local, remote, options, path, place);
            return;
        }

        // The other side's list is this one with children back that this side
        // removed since it saw them: it is stale, and this side's list stays,
        // whichever side wins ties. Taking it whole would bring them back.
        if (const auto kept = withoutChildrenRemovedHere (remote, place); kept.isValid() && sameShape (local, kept))
        {
            mergeChildrenInPlace (local, kept, options, path, place);
            return;
        }

        // A list this side left alone is the other side's, one left alone there
        // is this side's, and one changed on both sides is settled as in the union.
        const auto changedHere = edits != nullptr && edits->children.count (place.key) > 0;
        const auto takeRemote = edits != nullptr && !changedHere;

        if (changedHere && place.base.isValid() && sameChildren (place.base, remote))
            return;

        if (!takeRemote && (numRemote == 0 || (numLocal > 0 && !options.preferRemoteChildren)))
            return;

        for (int i = numLocal; --i >= 0;)
            local.removeChild (i, nullptr);

        for (const auto& child : remote)
            local.appendChild (child.createCopy(), nullptr);

        if (numLocal > 0)
            noteRenumbered (options, path, 0);
    }

    //==============================================================================
    // One local child, or a remote child that will be copied in; pairing works
    // on these so that copies count as they would once appended.
    struct Slot
    {
        juce::ValueTree node; // the local child, or the copy to append
        int remoteIndex = -1; // set for copies
        bool used = false;
    };

    class Pairing
    {
    public:
        Pairing (const juce::ValueTree& localToUse, const juce::ValueTree& remoteToUse,
                 const UnionOptions& optionsToUse, bool keylessByPosition)
            : local (localToUse)
            , remote (remoteToUse)
            , options (optionsToUse)
            , byPosition (keylessByPosition)
        {
            for (const auto& child : local)
                slots.push_back ({child, -1, false});

            for (int r = 0; r < remote.getNumChildren(); ++r)
            {
                const auto partner = findPartner (r);

                if (partner >= 0)
                {
                    slots[(size_t)partner].used = true;
                    partnerOfRemote.push_back (partner);
                }
                else
                {
                    partnerOfRemote.push_back ((int)slots.size());
                    slots.push_back ({remote.getChild (r).createCopy(), r, true});
                }
            }
        }

        std::vector<Slot> slots;
        std::vector<int> partnerOfRemote; // slot of each remote child, in remote order

    private:
        const juce::ValueTree& local;
        const juce::ValueTree& remote;
        const UnionOptions& options;
        const bool byPosition;

        int findPartner (int remoteIndex) const
        {
            const auto child = remote.getChild (remoteIndex);
            const auto keys = identityKeysFor (child);

            if (keys.empty())
                return byPosition ? partnerByPosition (remoteIndex, child) : equalUnusedChild (child);

            for (const auto& key : keys)
            {
                bool anyHasKey = false, conflict = false;

                for (size_t s = 0; s < slots.size(); ++s)
                {
                    const auto& slot = slots[s];

                    if (slot.used || slot.node.getType() != child.getType() || !slot.node.hasProperty (key))
                        continue;

                    anyHasKey = true;

                    if (!identityValuesMatch (key, slot.node[key], child[key]) ||
                        (isIdKey (key) && belongToDifferentPresentPeers (slot.node, child, options)))
                    {
                        conflict = true;
                        continue;
                    }

                    return (int)s;
                }

                if (conflict)
                    return -1;

                if (anyHasKey)
                    break;
            }

            // No child of this type has any of its keys.
            return partnerByPosition (remoteIndex, child);
        }

        // The n-th child of the type here for the n-th one there. Where keyless
        // children pair only with equal ones, a keyless child is no partner by
        // position either, so that both sides of a merge pair alike.
        int partnerByPosition (int remoteIndex, const juce::ValueTree& child) const
        {
            int n = 0;

            for (int r = 0; r < remoteIndex; ++r)
                if (remote.getChild (r).getType() == child.getType())
                    ++n;

            for (size_t s = 0; s < slots.size(); ++s)
            {
                if (slots[s].node.getType() != child.getType())
                    continue;

                if (n-- > 0)
                    continue;

                const auto& slot = slots[s];

                // A child with keys and one without are never one element:
                // paired here, the other side would not pair them back.
                if (slot.used || identityKeysFor (slot.node).empty() != identityKeysFor (child).empty())
                    return -1;

                return (int)s;
            }

            return -1;
        }

        // Keyless children in an unordered parent are interchangeable only when
        // equal: two different ones added at once on two peers stay two.
        int equalUnusedChild (const juce::ValueTree& child) const
        {
            for (size_t s = 0; s < slots.size(); ++s)
                if (!slots[s].used && slots[s].remoteIndex < 0 && identicalTrees (slots[s].node, child))
                    return (int)s;

            return -1;
        }
    };

    // The pairing of one parent's children, as the side that leads looks its
    // own children up among the other side's. Looked up the other way round,
    // a child can find another partner (the n-th keyless one of its type
    // counts children in another order; a child named by a key its partner
    // lacks pairs by place), and the two sides of a merge would pair them
    // differently. The leading side is the same from both sides.
    struct PairedChildren
    {
        std::vector<Slot> slots;
        std::vector<int> partnerOfRemote;
    };

    PairedChildren pairChildren (const juce::ValueTree& local, const juce::ValueTree& remote,
                                 const UnionOptions& options, bool keylessByPosition)
    {
        if (options.preferRemoteChildren || options.localEdits != nullptr)
        {
            Pairing pairing (local, remote, options, keylessByPosition);
            return {std::move (pairing.slots), std::move (pairing.partnerOfRemote)};
        }

        // Looked up from here; remote children are copied in after the local ones.
        const Pairing fromHere (remote, local, options, keylessByPosition);
        PairedChildren paired;
        std::vector<int> localPartner ((size_t)remote.getNumChildren(), -1);

        for (int l = 0; l < local.getNumChildren(); ++l)
        {
            const auto s = (size_t)fromHere.partnerOfRemote[(size_t)l];
            const auto isRemoteChild = fromHere.slots[s].remoteIndex < 0;
            paired.slots.push_back ({local.getChild (l), -1, isRemoteChild});

            if (isRemoteChild)
                localPartner[s] = l;
        }

        for (int r = 0; r < remote.getNumChildren(); ++r)
        {
            if (localPartner[(size_t)r] >= 0)
            {
                paired.partnerOfRemote.push_back (localPartner[(size_t)r]);
                continue;
            }

            paired.partnerOfRemote.push_back ((int)paired.slots.size());
            paired.slots.push_back ({remote.getChild (r).createCopy(), r, true});
        }

        return paired;
    }

    // An element whose identity this side changed (a new id, a new owner) is
    // named by a key no record added: it is still this side's change.
    bool keyedHere (const EditsSince& edits, const juce::String& childKey, const juce::ValueTree& child)
    {
        const auto keys = identityKeysFor (child);

        if (keys.empty())
            return false;

        return edits.changedProperty (childKey, keys.front()) ||
               (child.hasProperty (IDs::peerUuid) && edits.changedProperty (childKey, IDs::peerUuid));
    }

    // An owner's element the other side holds under an identity that this
    // side changed since: the copy here, under its new identity, is the newer.
    bool ownersElementKeyedHere (const EditsSince& edits, const juce::String& parentKey, const juce::ValueTree& local,
                                 const juce::ValueTree& remoteChild)
    {
        if (!remoteChild.hasProperty (IDs::peerUuid))
            return false;

        for (int i = 0; i < local.getNumChildren(); ++i)
        {
            const auto candidate = local.getChild (i);

            if (candidate.getType() == remoteChild.getType() && candidate.hasProperty (IDs::peerUuid) &&
                identityValuesMatch (IDs::peerUuid, candidate[IDs::peerUuid], remoteChild[IDs::peerUuid]) &&
                keyedHere (edits, childElementKey (parentKey, local, candidate, i), candidate))
                return true;
        }

        return false;
    }

    int countEqualChildren (const juce::ValueTree& parent, const juce::ValueTree& child)
    {
        int count = 0;

        for (const auto& candidate : parent)
            count += identicalTrees (candidate, child) ? 1 : 0;

        return count;
    }

    // Whether this side added, unseen there, some child without identity of
    // the type under the parent at key that no child it holds now is known
    // to be: one named by its place alone (a whole tree compared with the
    // one before), or one whose content it no longer holds (changed since).
    // An addition recorded with what the child held tells which child it was.
    bool addedUnknownKeylessChildHere (const EditsSince& edits, const juce::String& parentKey,
                                       const juce::ValueTree& local, const juce::Identifier& type)
    {
        const auto prefix = parentKey + "/" + type.toString() + "#";

        for (auto entry = edits.presence.lower_bound (prefix);
             entry != edits.presence.end() && entry->first.startsWith (prefix); ++entry)
            if (entry->second && edits.presenceByContent.count (entry->first) == 0 &&
                !entry->first.fromFirstOccurrenceOf (prefix, false, false).containsChar ('/'))
                return true;

        const auto contentPrefix = parentKey + "/" + type.toString() + "~";
        std::optional<std::set<juce::String>> held;

        for (auto entry = edits.keylessContent.lower_bound (contentPrefix);
             entry != edits.keylessContent.end() && entry->first.startsWith (contentPrefix); ++entry)
        {
            if (!entry->second)
                continue;

            if (!held.has_value())
            {
                held.emplace();

                for (const auto& child : local)
                    if (child.getType() == type && identityKeysFor (child).empty())
                        held->insert (keylessContentKey (parentKey, child));
            }

            if (held->count (entry->first) == 0)
                return true;
        }

        return false;
    }

    // Whether this side changed, since the other side's clock, the element at
    // key or anything below it.
    bool changedAtOrBelow (const EditsSince& edits, const juce::String& key)
    {
        for (auto entry = edits.properties.lower_bound (key);
             entry != edits.properties.end() && entry->startsWith (key); ++entry)
        {
            const auto next = (*entry)[key.length()];

            if (next == '\n' || next == '/')
                return true;
        }

        return false;
    }

    // Children without identity are named by their place among their kind,
    // and a child put in before one renumbers it: the records of two children
    // added at one index by two peers name both by the place each had, which
    // one of them no longer has. Such children pair only with equal ones, and
    // what they hold says more than their place:
    // - a child the common past held that one side lacks was removed there;
    // - one the other side holds and this side lacks was removed here only
    //   where this side removed one that held just that, or knew of its
    //   addition when its tree no longer held it; else it came there;
    // - one only this side holds, that this side added (or changed) since,
    //   is this side's; one whose latest addition here the other side knows
    //   of, or that no change here unseen there names, was removed there.
    // Empty where nothing tells; then the records decide by place.
    std::optional<bool> keylessChildDropped (const juce::ValueTree& child, bool remoteChild,
                                             const juce::ValueTree& local, const juce::ValueTree& remote,
                                             const Place& place)
    {
        if (!identityKeysFor (child).empty())
            return std::nullopt;

        const auto& edits = *place.edits;
        const auto inPast = place.base.isValid() ? countEqualChildren (place.base, child) : 0;

        if (place.base.isValid() && countEqualChildren (remoteChild ? local : remote, child) < inPast)
            return true;

        const auto content = edits.keylessContent.find (keylessContentKey (place.key, child));
        const auto contentChanged = content != edits.keylessContent.end();

        // Removed here, by this side or unseen (an addition it knows of that
        // its tree no longer held when it learnt of it).
        if (remoteChild)
            return contentChanged ? !content->second : edits.removed.count (keylessContentKey (place.key, child)) > 0;

        if (contentChanged && content->second)
            return false;

        if (!contentChanged)
            if (const auto known = edits.keylessContentKnown.find (keylessContentKey (place.key, child));
                known != edits.keylessContentKnown.end() && known->second)
                return true;

        if (inPast == 0 && addedUnknownKeylessChildHere (edits, place.key, local, child.getType()))
            return false;

        const auto childKey = childElementKey (place.key, local, child, local.indexOf (child));

        if (changedAtOrBelow (edits, childKey))
            return false;

        // A change here at its place that names another child by what it
        // held does not make it this side's: the other side knew of it.
        if (edits.presenceByContent.count (childKey) > 0)
            return true;

        return std::nullopt;
    }

    void mergePaired (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                      const ChildOrder& order, std::vector<int>& path, const Place& place)
    {
        const auto* edits = place.edits;
        const auto& key = place.key;
        const auto isSorted = order.mode == ChildOrder::sorted && order.comesBefore != nullptr;
        auto pairing = pairChildren (local, remote, options, isSorted);
        auto& slots = pairing.slots;

        // Partners first, while the local indexes still stand.
        for (int r = 0; r < remote.getNumChildren(); ++r)
        {
            auto& slot = slots[(size_t)pairing.partnerOfRemote[(size_t)r]];

            if (slot.remoteIndex >= 0)
                continue;

            auto child = slot.node;
            const auto index = local.indexOf (child);
            path.push_back (index);
            mergeNode (child, remote.getChild (r), options, path, placeOfChild (place, local, child, index));
            path.pop_back();
        }

        // Three-way: an element only the other side holds was removed here if
        // this side changed its presence, else added there; one only this side
        // holds was added here if this side changed its presence, else removed
        // there. Either way the side that changed it decides.
        std::vector<bool> dropped (slots.size(), false);

        if (edits != nullptr)
        {
            for (size_t s = 0; s < slots.size(); ++s)
            {
                const auto& slot = slots[s];

                if (slot.remoteIndex >= 0)
                {
                    const auto remoteChild = remote.getChild (slot.remoteIndex);
                    const auto childKey = childElementKey (key, remote, remoteChild, slot.remoteIndex);
                    const auto keyless =
                        isSorted ? std::nullopt : keylessChildDropped (remoteChild, true, local, remote, place);
                    const auto removed = edits->removedHere (childKey) ||
                                         (options.additionKnownHere != nullptr && options.additionKnownHere (childKey));
                    dropped[s] = keyless.has_value()
                                     ? *keyless
                                     : removed || ownersElementKeyedHere (*edits, key, local, remoteChild);

                    if (dropped[s] && options.onChildDropped)
                        options.onChildDropped (childKey, true,
                                                keyless.has_value() || removed ? "removed here"
                                                                               : "owner's element keyed anew here");
                }
                else if (!slot.used)
                {
                    const auto childKey = childElementKey (key, local, slot.node, local.indexOf (slot.node));
                    const auto keyless =
                        isSorted ? std::nullopt : keylessChildDropped (slot.node, false, local, remote, place);
                    dropped[s] = keyless.has_value()
                                     ? *keyless
                                     : !edits->changedPresence (childKey) && !keyedHere (*edits, childKey, slot.node);

                    if (dropped[s] && options.onChildDropped)
                        options.onChildDropped (childKey, false, "removed there");
                }
            }
        }

        // The leading side's children first, in its order, then the other side's
        // unpaired ones: the same list whichever side merges.
        std::vector<juce::ValueTree> target;

        if (options.preferRemoteChildren)
        {
            for (auto s : pairing.partnerOfRemote)
                if (!dropped[(size_t)s])
                    target.push_back (slots[(size_t)s].node);

            for (size_t s = 0; s < slots.size(); ++s)
                if (slots[s].remoteIndex < 0 && !slots[s].used && !dropped[s])
                    target.push_back (slots[s].node);
        }
        else
        {
            for (size_t s = 0; s < slots.size(); ++s)
                if (slots[s].remoteIndex < 0 && !dropped[s])
                    target.push_back (slots[s].node);

            for (size_t s = 0; s < slots.size(); ++s)
                if (slots[s].remoteIndex >= 0 && !dropped[s])
                    target.push_back (slots[s].node);
        }

        if (isSorted)
            std::stable_sort (target.begin(), target.end(), order.comesBefore);

        int firstMoved = -1;

        for (size_t s = slots.size(); s-- > 0;)
        {
            if (slots[s].remoteIndex >= 0 || !dropped[s])
                continue;

            const auto index = local.indexOf (slots[s].node);
            local.removeChild (index, nullptr);
            firstMoved = firstMoved < 0 ? index : std::min (firstMoved, index);
        }

        for (size_t s = 0; s < slots.size(); ++s)
            if (slots[s].remoteIndex >= 0 && !dropped[s])
                local.appendChild (slots[s].node, nullptr);

        for (int i = 0; i < (int)target.size(); ++i)
        {
            const auto current = local.indexOf (target[(size_t)i]);

            if (current != i)
            {
                local.moveChild (current, i, nullptr);
                firstMoved = firstMoved < 0 ? i : std::min (firstMoved, i);
            }
        }

        if (firstMoved >= 0)
            noteRenumbered (options, path, firstMoved);
    }
} // namespace

//==============================================================================
namespace
{
    void mergeNode (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                    std::vector<int>& path, const Place& place)
    {
        if (!local.isValid() || !remote.isValid())
            return;

        mergeProperties (local, remote, options, path, place);

        const auto order = childOrderOf (local, options);

        if (order.mode == ChildOrder::sequence)
            mergeSequence (local, remote, options, path, place);
        else
            mergePaired (local, remote, options, order, path, place);
    }
} // namespace

void unionIntoAtPath (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                      std::vector<int>& path)
{
    Place place;
    place.edits = options.localEdits;

    if (options.localEdits != nullptr)
        place.base = options.localEdits->commonPast;

    mergeNode (local, remote, options, path, place);
}

namespace
{
    // What tells a child apart from its siblings, read once: every child is
    // held against every sibling before it, and reading UUIDs out of their
    // text at each pair cost more than the rest of a merge's checks.
    struct ChildIdentity
    {
        struct Value
        {
            juce::Identifier key;
            bool isUuid = false;
            juce::Uuid uuid = juce::Uuid::null();
            juce::String text;
        };

        juce::Identifier type;
        std::optional<juce::Uuid> peer;
        std::vector<Value> values; // in the order identityKeysFor tries the keys

        explicit ChildIdentity (const juce::ValueTree& child)
            : type (child.getType())
        {
            if (child.hasProperty (IDs::peerUuid))
                peer = uuidOf (child[IDs::peerUuid]);

            for (const auto& key : identityKeysFor (child))
            {
                Value value;
                value.key = key;
                value.isUuid = key == IDs::uuid || key == IDs::peerUuid;

                if (value.isUuid)
                    value.uuid = uuidOf (child[key]);
                else
                    value.text = child[key].toString();

                values.push_back (std::move (value));
            }
        }

        // Every identity key a node has is among its values.
        const Value* find (const juce::Identifier& key) const
        {
            for (const auto& value : values)
                if (value.key == key)
                    return &value;

            return nullptr;
        }
    };

    // Two siblings that a child of the other side could both pair with.
    bool sameIdentity (const ChildIdentity& a, const ChildIdentity& b)
    {
        if (a.type != b.type)
            return false;

        // Elements of two peers may carry one id (the merge keeps them apart
        // while both peers are present).
        if (a.peer.has_value() && b.peer.has_value() && *a.peer != *b.peer)
            return false;

        // Keyless children pair only with equal ones, from either side alike.
        for (const auto& value : a.values)
            if (const auto* other = b.find (value.key))
                return value.isUuid ? value.uuid == other->uuid : value.text == other->text;

        return false;
    }
} // namespace

bool isMergeable (const juce::ValueTree& tree, const ChildOrderFunction& childOrder)
{
    if (!tree.isValid())
        return false;

    const auto order = childOrder ? childOrder (tree) : ChildOrder{};
    const auto numChildren = tree.getNumChildren();

    // A sequence pairs by position; other parents pair by identity.
    if (order.mode != ChildOrder::sequence)
    {
        std::vector<ChildIdentity> identities;
        identities.reserve ((size_t)numChildren);

        for (int i = 0; i < numChildren; ++i)
        {
            identities.emplace_back (tree.getChild (i));

            for (int j = 0; j < i; ++j)
                if (sameIdentity (identities[(size_t)j], identities.back()))
                    return false;
        }
    }

    for (int i = 0; i < numChildren; ++i)
        if (!isMergeable (tree.getChild (i), childOrder))
            return false;

    return true;
}

bool sortChildren (juce::ValueTree parent, const ChildOrderFunction& childOrder)
{
    if (!parent.isValid() || !childOrder)
        return false;

    const auto order = childOrder (parent);

    if (order.mode != ChildOrder::sorted || !order.comesBefore)
        return false;

    std::vector<juce::ValueTree> children (parent.begin(), parent.end());
    std::stable_sort (children.begin(), children.end(), order.comesBefore);
    auto moved = false;

    for (int i = 0; i < (int)children.size(); ++i)
    {
        if (const auto current = parent.indexOf (children[(size_t)i]); current != i)
        {
            parent.moveChild (current, i, nullptr);
            moved = true;
        }
    }

    return moved;
}

std::vector<juce::Identifier> identityKeysFor (const juce::ValueTree& node)
{
    std::vector<juce::Identifier> keys;

    for (int i = 0; i < node.getNumProperties(); ++i)
        if (isIdKey (node.getPropertyName (i)))
            keys.push_back (node.getPropertyName (i));

    std::sort (keys.begin(), keys.end(),
               [] (const juce::Identifier& a, const juce::Identifier& b)
               {
                   const auto* textA = a.getCharPointer().getAddress();
                   const auto* textB = b.getCharPointer().getAddress();
                   const auto aIsId = std::strcmp (textA, "id") == 0;

                   if (aIsId != (std::strcmp (textB, "id") == 0))
                       return aIsId;

                   return std::strcmp (textA, textB) < 0;
               });

    for (const auto* key : {&IDs::uuid, &IDs::peerUuid, &nameKey})
        if (node.hasProperty (*key))
            keys.push_back (*key);

    return keys;
}

bool identityValuesMatch (const juce::Identifier& key, const juce::var& a, const juce::var& b)
{
    if (key == IDs::uuid || key == IDs::peerUuid)
        return uuidOf (a) == uuidOf (b);

    return a.toString() == b.toString();
}

} // namespace vq_networking
