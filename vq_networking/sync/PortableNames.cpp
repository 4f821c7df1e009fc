/*
 * Decides by a plain byte scan which names may stay in a shared tree, and strips a tree of the
 * others. Both the check and the stripping recurse through all children. withPortableNamesOnly
 * checks first and copies only when something has to go, so the usual tree costs one walk and no
 * copy.
 */
#include "vq_networking/sync/PortableNames.h"

namespace vq_networking
{

namespace
{
    bool isAsciiLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool isPortableNameStart (char c) noexcept { return isAsciiLetter (c) || c == '_' || c == ':'; }

    bool isPortableNameBody (char c) noexcept
    {
        return isPortableNameStart (c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }

    // Edits the tree in place and does not look at its own type, which the caller must have
    // checked.
    void dropUnportable (juce::ValueTree& tree)
    {
        // Runs backwards because a removal shifts the later indexes down; the ones still to visit
        // stay valid.
        for (int i = tree.getNumProperties(); --i >= 0;)
            if (const auto name = tree.getPropertyName (i); !isPortableName (name.toString()))
                tree.removeProperty (name, nullptr);

        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            auto child = tree.getChild (i);

            // Checked before descending, so the recursion meets only nodes with a portable type.
            if (isPortableName (child.getType().toString()))
                dropUnportable (child);
            else
                tree.removeChild (i, nullptr);
        }
    }
} // namespace

// ASCII alone is well-formed UTF-8, so the one scan checks both.
bool isPortableName (const void* utf8, std::size_t numBytes) noexcept
{
    const auto* chars = static_cast<const char*> (utf8);

    if (chars == nullptr || numBytes == 0 || !isPortableNameStart (chars[0]))
        return false;

    // Bytes from 0x80 up and embedded zeros fall outside the accepted ranges, whether char is
    // signed or not.
    for (std::size_t i = 1; i < numBytes; ++i)
        if (!isPortableNameBody (chars[i]))
            return false;

    return true;
}

bool isPortableName (const juce::String& name) noexcept
{
    return isPortableName (name.toRawUTF8(), name.getNumBytesAsUTF8());
}

bool holdsOnlyPortableNames (const juce::ValueTree& tree)
{
    if (!isPortableName (tree.getType().toString()))
        return false;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (!isPortableName (tree.getPropertyName (i).toString()))
            return false;

    for (const auto& child : tree)
        if (!holdsOnlyPortableNames (child))
            return false;

    return true;
}

juce::ValueTree withPortableNamesOnly (const juce::ValueTree& tree)
{
    if (!tree.isValid() || holdsOnlyPortableNames (tree))
        return tree;

    if (!isPortableName (tree.getType().toString()))
        return {};

    // ValueTree handles share their node, so removing from the argument itself would alter the
    // caller's tree.
    auto copy = tree.createCopy();
    dropUnportable (copy);
    return copy;
}

} // namespace vq_networking
