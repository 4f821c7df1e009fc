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
