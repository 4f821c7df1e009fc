#pragma once

#include "vq_networking/sync/ChangeAddress.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vq_networking
{

/** One encoded tree change as far as placing it goes: its type and where it
    applies. Never a whole tree. */
struct TypedChange
{
    TreeChangeType type = TreeChangeType::propertyChanged;
    ChangeAddress address;

    bool isPropertyChange() const noexcept
    {
        return type == TreeChangeType::propertyChanged || type == TreeChangeType::propertyRemoved;
    }
};

/** Reads the pieces of the framework's change encoding in their order. The
    bytes come from another host, and two readings of them have two rules,
    named at each call:
    - strict: anything cut short refuses the change, as applying and placing
      changes must;
    - lenient: as the framework's own stream reads, past the end a number is 0
      and a name empty, for the addresses the synchroniser compares. */
class TreeChangeBytes
{
public:
    enum class Rule
    {
        strict,
        lenient
    };

    TreeChangeBytes (const void* data, size_t size) noexcept;

    /** The type byte and whatever follows it; 0 past the end. */
    juce::uint8 readByte() noexcept;

    /** A compressed int: a size byte (its top bit the sign) and that many
        bytes of magnitude, lowest first. Strict: nothing when cut short or
        longer than four bytes. Lenient: 0 then, never nothing. */
    std::optional<int> readCompressedInt (Rule rule) noexcept;

    /** A property name up to its 0 byte, which may be saved
        (PortableNames.h); nothing when it may not. Strict: nothing without
        its 0 byte. Lenient: the rest when it has none, and a name cut short
        to nothing reads empty. */
    std::optional<juce::String> readName (Rule rule);

    size_t position() const noexcept { return at; }

private:
    const juce::uint8* data;
    size_t size;
    size_t at = 0;
};

/** The head of one change in the framework's change encoding, read strictly:
    the type, the path and the indexes or property name, and where what
    follows them begins. */
struct TreeChangeHeader
{
    TypedChange change;

    /** Where the bytes after the path and indexes begin: a property's name
        and value, an added child's tree. */
    size_t restOffset = 0;

    /** Where a property change's value begins, after its name; restOffset
        for the other changes. */
    size_t valueOffset = 0;
};

/** The one reader of the head of an encoded tree change, for the applier and
    for the placing of changes alike. Nothing for a whole tree, a type it
    does not know, or bytes that do not hold a whole head: a number cut
    short, a path deeper than 65535 levels, a negative index or a property
    name that is not portable (PortableNames.h) or has no terminator. */
std::optional<TreeChangeHeader> readTreeChangeHeader (const void* data, size_t size);

/** The type and address of encoded change bytes; nothing where
    readTreeChangeHeader gives nothing. */
std::optional<TypedChange> readTypedChange (const void* data, size_t size);

} // namespace vq_networking
