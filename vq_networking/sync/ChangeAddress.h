#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vq_networking
{

/** Where one encoded tree change applies, as far as its bytes tell: the
    synchroniser compares these to decide whether a peer's edit collides with
    or was displaced by one of its own. */
struct ChangeAddress
{
    enum class Kind : int
    {
        propertyChange = 0,
        childrenChange = 1,
        wholeTree = 2
    };

    std::vector<int> path;                // child indexes from the root; empty for the root and a whole tree
    std::optional<juce::String> property; // for a property change
    std::optional<int> index;             // child added or removed; the old index of a moved child
    Kind kind = Kind::propertyChange;
    std::optional<int> newIndex; // the new index of a moved child

    bool operator== (const ChangeAddress&) const = default;
};

/** The change types of the framework's change encoding (the first byte). */
enum class TreeChangeType : juce::uint8
{
    propertyChanged = 1,
    fullSync = 2,
    childAdded = 3,
    childRemoved = 4,
    childMoved = 5,
    propertyRemoved = 6
};

/** Reads the address of one encoded tree change: one element, or none when the
    bytes cannot be read or name a property no tree may hold (PortableNames.h).
    Lenient as the wire is: a number cut short reads 0, a name cut short to
    nothing reads empty. */
std::vector<ChangeAddress> parseChangeAddresses (const void* data, size_t size);

} // namespace vq_networking
