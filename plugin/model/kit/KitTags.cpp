/*
 * Gathers tag words from text files and from session trees and turns them into one sorted list.
 * readLines and usedIn return raw pieces, while mergeSorted does the normalising, the dropping of
 * blanks and repeats, and the sorting, so raw pieces need to pass through it. readFile joins the
 * two steps for a file, and writeFile stores a list exactly as given.
 */
#include "plugin/model/kit/KitTags.h"

#include "plugin/model/files/DataFolders.h"

#include <sys/stat.h>

#include <unordered_set>

namespace klom::kit_tags
{
namespace
{
    const juce::Identifier kitPresetType{"KIT_PRESET"};
    const juce::Identifier tagProperty{"tag"};

    bool isRegularFile (const juce::File& file)
    {
        // stat asks for the kind of file without opening it and follows links, so a link to a
        // regular file is accepted.
        struct stat info
        {
        };
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    void collectTags (const juce::ValueTree& node, juce::StringArray& pieces)
    {
        if (node.hasType (kitPresetType) && node.hasProperty (tagProperty))
            pieces.addTokens (node[tagProperty].toString(), ",", {});

        for (const auto& child : node)
            collectTags (child, pieces);
    }
} // namespace

juce::String normalise (const juce::String& tag)
{
    // Characters are swapped position by position, so both strings must keep the same length.
    // Swapping comes before trimming so that separators at the edges vanish too: ",lo,fi," becomes
    // "LO FI".
    return tag.replaceCharacters ("\r\n\t,", "    ").trim().toUpperCase();
}

juce::StringArray mergeSorted (juce::StringArray base, const juce::StringArray& added)
{
    // Keys in one case, so that each added tag is checked once, not against the whole list.
    std::unordered_set<juce::String> keys;

    for (const auto& entry : base)
        keys.insert (entry.toLowerCase());

    // insert reports whether the key was new. With "Warm" in the base, an added " warm " is
    // dropped and "dark" goes in as "DARK"; base entries stay as they are.
    for (const auto& text : added)
        if (const auto tag = normalise (text); tag.isNotEmpty() && keys.insert (tag.toLowerCase()).second)
            base.add (tag);

    base.sortNatural();
    return base;
}

juce::StringArray readLines (const juce::File& file)
{
    if (!isRegularFile (file))
        return {};

    juce::StringArray lines;
    // Both characters break: a CR LF pair leaves an empty line between them, which merging drops.
    lines.addTokens (file.loadFileAsString(), "\r\n", {});
    return lines;
}

juce::StringArray readFile (const juce::File& file) { return mergeSorted ({}, readLines (file)); }

bool writeFile (const juce::File& file, const juce::StringArray& tags)
{
    if (!file.getParentDirectory().createDirectory())
        return false;

    juce::String text;

    for (const auto& tag : tags)
        text << tag << "\r\n";

    // A hidden sibling, so the folder never shows a half-written list.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    // The nullptr leaves line endings untouched, so the CR LF pairs built above reach the disk
    // unchanged.
    if (!temporary.getFile().replaceWithText (text, false, false, nullptr))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

juce::StringArray usedIn (const juce::ValueTree& root)
{
    juce::StringArray pieces;
    collectTags (root, pieces);
    return pieces;
}

const juce::StringArray& builtInTags()
{
    static const juce::StringArray tags{"VINTAGE",   "MODERN", "FUTURISTIC", "EXPERIMENTAL", "WEIRD", "ORGANIC",
                                        "SYNTHETIC", "RAW",    "CLEAN",      "DIRTY",        "ALIEN", "PUNCHY",
                                        "WARM",      "DARK",   "BRIGHT",     "METALLIC",     "WOODY", "HOLLOW",
                                        "AIRY",      "LO-FI",  "SATURATED",  "ACOUSTIC"};
    return tags;
}

juce::File tagsFile() { return userDataFolder().getChildFile ("kitTags.txt"); }
} // namespace klom::kit_tags
