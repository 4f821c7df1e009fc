#pragma once

#include "vq_networking/sync/TreeChangeReader.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vq_networking
{

/** Moves a received change past one made beside it (neither knew the other)
    that this peer has already applied, so that it lands where its author meant
    it: indexes shift past insertions, removals and moves of siblings and
    ancestors. False when the received change must not be applied at all: its
    node or an ancestor was removed, it removes a child already removed, or it
    loses a conflict over the same property or the same moved child.

    Conflicts are settled by the authors' UUIDs (the greater one wins, and of two
    children inserted at one index the greater author's comes first), so every
    peer decides alike, whichever of the two changes it saw first. */
bool transformPast (TypedChange& received, const juce::Uuid& receivedAuthor, const TypedChange& applied,
                    const juce::Uuid& appliedAuthor);

/** The change bytes with the path and indexes of address in place of their own;
    everything after them (names, values, trees) as it was. Nothing when the
    bytes cannot be read. */
std::optional<juce::MemoryBlock> withAddress (const juce::MemoryBlock& change, const ChangeAddress& address);

} // namespace vq_networking
