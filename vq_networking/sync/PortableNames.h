#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace vq_networking
{

/** Whether a name (an element's type or a property's name) may enter a tree
    this peer shares and saves.

    Every peer saves the shared tree as XML, and the saved state is read back
    through a reader that refuses the whole document over one name it cannot
    read: a single name from a peer would lose the user's next session. So a
    name must be well-formed UTF-8 (no overlong forms, which the framework
    decodes to other characters than the bytes it writes) and an XML name that
    the framework's XML reader takes whatever the locale it runs in: an ASCII
    letter, "_" or ":" first, then ASCII letters, digits, "_", ":", "." or "-". */
bool isPortableName (const void* utf8, std::size_t numBytes) noexcept;
bool isPortableName (const juce::String& name) noexcept;

/** Whether every type and property name in the tree is portable. */
bool holdsOnlyPortableNames (const juce::ValueTree& tree);

/** The tree as it may be saved: a copy without the properties and the
    elements (with all below them) whose names are not portable; the tree
    itself, not copied, when all its names are. An invalid tree where the
    root's own type is not portable. */
juce::ValueTree withPortableNamesOnly (const juce::ValueTree& tree);

} // namespace vq_networking
