#include "vq_networking/sync/UnionMerge.h"

#include "vq_networking/IDs.h"
#include "vq_networking/sync/TreeIdentity.h"

#include <algorithm>
#include <cstring>

namespace vq_networking
{

namespace
{
    const juce::Identifier nameKey{"name"};

    bool isIdKey (const juce::Identifier& name)
    {
        const auto text = name.toString();
        return text == "id" || text.endsWith ("Id");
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
                          const std::vector<int>& path)
    {
        for (int i = 0; i < remote.getNumProperties(); ++i)
        {
            const auto name = remote.getPropertyName (i);
            const auto& value = remote.getProperty (name);
            const auto* own = local.getPropertyPointer (name);

            // Equal as the digest sees it, or the peers would keep finding a difference.
            if (own != nullptr && identicalValues (*own, value))
                continue;

            if (own == nullptr || options.preferRemoteValue (path, name))
                local.setProperty (name, value, nullptr);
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

    void mergeSequence (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                        std::vector<int>& path)
    {
        const auto numLocal = local.getNumChildren();
        const auto numRemote = remote.getNumChildren();

        if (sameShape (local, remote))
        {
            for (int i = 0; i < numRemote; ++i)
            {
                auto child = local.getChild (i);
                path.push_back (i);
                unionIntoAtPath (child, remote.getChild (i), options, path);
                path.pop_back();
            }

            return;
        }

        if (numRemote == 0 || (numLocal > 0 && !options.preferRemoteChildren))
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

    void mergePaired (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                      const ChildOrder& order, std::vector<int>& path)
    {
        const auto isSorted = order.mode == ChildOrder::sorted && order.comesBefore != nullptr;
        Pairing pairing (local, remote, options, isSorted);
        auto& slots = pairing.slots;

        // Partners first, while the local indexes still stand.
        for (int r = 0; r < remote.getNumChildren(); ++r)
        {
            auto& slot = slots[(size_t)pairing.partnerOfRemote[(size_t)r]];

            if (slot.remoteIndex >= 0)
                continue;

            auto child = slot.node;
            path.push_back (local.indexOf (child));
            unionIntoAtPath (child, remote.getChild (r), options, path);
            path.pop_back();
        }

        // The leading side's children first, in its order, then the other side's
        // unpaired ones: the same list whichever side merges.
        std::vector<juce::ValueTree> target;

        if (options.preferRemoteChildren)
        {
            for (auto s : pairing.partnerOfRemote)
                target.push_back (slots[(size_t)s].node);

            for (const auto& slot : slots)
                if (slot.remoteIndex < 0 && !slot.used)
                    target.push_back (slot.node);
        }
        else
        {
            for (const auto& slot : slots)
                if (slot.remoteIndex < 0)
                    target.push_back (slot.node);

            for (const auto& slot : slots)
                if (slot.remoteIndex >= 0)
                    target.push_back (slot.node);
        }

        if (isSorted)
            std::stable_sort (target.begin(), target.end(), order.comesBefore);

        for (const auto& slot : slots)
            if (slot.remoteIndex >= 0)
                local.appendChild (slot.node, nullptr);

        int firstMoved = -1;

        for (int i = 0; i < (int)target.size(); ++i)
        {
            const auto current = local.indexOf (target[(size_t)i]);

            if (current != i)
            {
                local.moveChild (current, i, nullptr);

                if (firstMoved < 0)
                    firstMoved = i;
            }
        }

        if (firstMoved >= 0)
            noteRenumbered (options, path, firstMoved);
    }
} // namespace

//==============================================================================
void unionIntoAtPath (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                      std::vector<int>& path)
{
    if (!local.isValid() || !remote.isValid())
        return;

    mergeProperties (local, remote, options, path);

    const auto order = childOrderOf (local, options);

    if (order.mode == ChildOrder::sequence)
        mergeSequence (local, remote, options, path);
    else
        mergePaired (local, remote, options, order, path);
}

namespace
{
    // Two siblings that a child of the other side could both pair with.
    bool sameIdentity (const juce::ValueTree& a, const std::vector<juce::Identifier>& keys, const juce::ValueTree& b)
    {
        if (a.getType() != b.getType())
            return false;

        // Elements of two peers may carry one id (the merge keeps them apart
        // while both peers are present).
        if (a.hasProperty (IDs::peerUuid) && b.hasProperty (IDs::peerUuid) &&
            !identityValuesMatch (IDs::peerUuid, a[IDs::peerUuid], b[IDs::peerUuid]))
            return false;

        // Keyless children pair only with equal ones, from either side alike.
        for (const auto& key : keys)
            if (b.hasProperty (key))
                return identityValuesMatch (key, a[key], b[key]);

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
        std::vector<std::vector<juce::Identifier>> keys;

        for (int i = 0; i < numChildren; ++i)
        {
            const auto child = tree.getChild (i);
            keys.push_back (identityKeysFor (child));

            for (int j = 0; j < i; ++j)
                if (sameIdentity (tree.getChild (j), keys[(size_t)j], child))
                    return false;
        }
    }

    for (int i = 0; i < numChildren; ++i)
        if (!isMergeable (tree.getChild (i), childOrder))
            return false;

    return true;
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
                   if ((a.toString() == "id") != (b.toString() == "id"))
                       return a.toString() == "id";

                   return std::strcmp (a.getCharPointer().getAddress(), b.getCharPointer().getAddress()) < 0;
               });

    for (const auto& key : {IDs::uuid, IDs::peerUuid, nameKey})
        if (node.hasProperty (key))
            keys.push_back (key);

    return keys;
}

bool identityValuesMatch (const juce::Identifier& key, const juce::var& a, const juce::var& b)
{
    if (key == IDs::uuid || key == IDs::peerUuid)
        return uuidOf (a) == uuidOf (b);

    return a.toString() == b.toString();
}

} // namespace vq_networking
