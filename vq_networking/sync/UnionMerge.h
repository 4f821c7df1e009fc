#pragma once

#include "vq_networking/sync/ChangeAddress.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace vq_networking
{

struct EditsSince;

/** How the children of one parent are merged: paired by identity and kept in
    whatever order (unordered), paired and then sorted (sorted), or taken as one
    list whose order matters (sequence). */
struct ChildOrder
{
    enum Mode : int
    {
        unordered = 0,
        sorted = 1,
        sequence = 2
    };

    Mode mode = unordered; // any other value merges as unordered

    /** The strict order of a sorted parent's children; a sorted parent without
        one merges as unordered. */
    std::function<bool (const juce::ValueTree&, const juce::ValueTree&)> comesBefore;
};

using ChildOrderFunction = std::function<ChildOrder (const juce::ValueTree& parent)>;

/** The rules of one merge of a remote tree into the local one. */
struct UnionOptions
{
    /** Asked where the two sides hold different values of one property at one
        path; true takes the remote value. Required. */
    std::function<bool (const std::vector<int>& path, const juce::Identifier& property)> preferRemoteValue;

    /** Whether a peer is on the network now; empty turns that test off. */
    std::function<bool (const juce::Uuid&)> isPresentPeer;

    /** Empty means unordered everywhere. */
    ChildOrderFunction childOrder;

    /** The side whose children lead: in a sequence whose two versions differ it
        is taken whole; elsewhere its children come first, in its order. */
    bool preferRemoteChildren = true;

    /** Receives one address per node whose existing children got new indexes. */
    std::vector<ChangeAddress>* renumbered = nullptr;

    /** What the local side changed since the two sides' common past; null
        merges as a union. When set, the merge is three-way: what changed on one
        side only takes that side's state (a value, or an element's presence, so
        an element removed on one side stays removed), and only what both may
        have changed is settled as in the union. */
    const EditsSince* localEdits = nullptr;

    /** In a three-way merge: whether this side's clock knows the addition of
        an element only the other side holds, as that side dated it. Its tree
        then held the element once, or was taken whole from one past it:
        lacking it, it was removed here, though records learnt whole cannot
        say so. Empty where the sender dated no additions. */
    std::function<bool (const juce::String& key)> additionKnownHere;

    /** Told of every value the two sides hold differently, and whether the
        remote one was taken (own or remote null: the property is absent
        there; key is empty in a merge without localEdits). Empty by default; used for diagnostics. */
    std::function<void (const std::vector<int>& path, const juce::String& key, const juce::Identifier& property,
                        const juce::var* own, const juce::var* remote, bool take)>
        onValueDecided;

    /** Told of every child a three-way merge leaves out, by its element key,
        whether it was the other side's, and why. Empty by default; used for
        diagnostics. */
    std::function<void (const juce::String& key, bool remoteChild, const char* reason)> onChildDropped;
};

/** Merges remote into local in place, keeping everything either side has.
    path is local's path (empty for a whole tree) and holds the same on return.
    remote is never changed and none of its nodes is attached to local: only
    deep copies are.

    Both peers of a conflict reach the same tree when each merges the other's
    with the same winner, whichever of them does it: children pair the same
    way from both sides and the winner's children lead in its order. */
void unionIntoAtPath (juce::ValueTree& local, const juce::ValueTree& remote, const UnionOptions& options,
                      std::vector<int>& path);

/** Whether a tree is one the merge takes: no parent (but a sequence) holds
    two children of one type and one identity, which would pair with one child
    of the other side in an order that depends on the side. Elements of two
    peers that carry one id are two identities. Trees that the synchroniser
    keeps are so; one that is not is refused before it is merged, so that one
    peer's damaged tree cannot make two others merge it differently. */
bool isMergeable (const juce::ValueTree& tree, const ChildOrderFunction& childOrder);

/** Puts the children of a sorted parent in their order, stably (children
    the order does not tell apart keep theirs); nothing for other parents.
    True when a child moved. */
bool sortChildren (juce::ValueTree parent, const ChildOrderFunction& childOrder);

/** The properties that identify a child across two versions, in the order
    they are tried: "id", the other "…Id" names in code point order, then
    "uuid", "peerUuid" and "name" where present. */
std::vector<juce::Identifier> identityKeysFor (const juce::ValueTree& node);

/** "uuid" and "peerUuid" match as UUIDs (case, braces and dashes aside); any
    other key by exact text. */
bool identityValuesMatch (const juce::Identifier& key, const juce::var& a, const juce::var& b);

} // namespace vq_networking
