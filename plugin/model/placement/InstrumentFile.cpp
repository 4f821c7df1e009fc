/*
 * Turns instrument trees and files into plain records, by two routes. read loads one file as a
 * tree, lets parse copy out its group and layout hints, and then removes the group's links.
 * scanFolder lists a folder, compares each file's time and size with the caller's cache, and sends
 * only new or changed files through summarise, which works on the XML elements directly. Both
 * routes must keep accepting the same files and reading the same fields, or the library would show
 * something other than what gets loaded.
 */
#include "plugin/model/placement/InstrumentFile.h"

#include "plugin/model/IDs.h"
#include "plugin/model/files/GuardedXml.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string_view>

namespace TF = vq_touchfield::IDs;

namespace klom::instrument_file
{
bool readPoint (const juce::String& text, Vec2& point)
{
    point = {};
    const auto trimmed = text.trim();
    // The text is already trimmed, so a blank found here has something on both sides of it. Only a
    // space separates; a tab does not.
    const int blank = trimmed.indexOfChar (' ');

    if (trimmed.isEmpty() || blank < 0)
        return false;

    // The second trim allows several blanks between the numbers. A part that is not a number reads
    // as 0 and still counts as success.
    point = {trimmed.substring (0, blank).getFloatValue(), trimmed.substring (blank + 1).trim().getFloatValue()};
    return true;
}

// The result stays not ok until the last step, so each early return hands back an unusable record
// with its defaults.
Contents parse (const juce::ValueTree& instrument)
{
    Contents contents;

    if (!instrument.isValid() || !instrument.hasType (klom::IDs::KLOM_INSTRUMENT))
        return contents;

    const auto group = instrument.getChildWithName (TF::GROUP);

    if (!group.isValid())
        return contents;

    contents.version = instrument[klom::IDs::version].toString().getIntValue();
    // The copy has no parent, so callers can change it or insert it elsewhere without touching the
    // tree passed in.
    contents.group = group.createCopy();

    if (const auto layout = instrument.getChildWithName (klom::IDs::LAYOUT); layout.isValid())
    {
        // Tested first because an absent property would replace the default "center" with an empty
        // text.
        if (layout.hasProperty (klom::IDs::origin))
            contents.origin = layout[klom::IDs::origin].toString();

        // A missing hint arrives as an empty text, which readPoint refuses, so its flag stays
        // false and its point (0, 0).
        contents.hasAnchor = readPoint (layout[klom::IDs::anchor].toString(), contents.anchor);
        contents.hasBounds = readPoint (layout[klom::IDs::bounds].toString(), contents.bounds);
        contents.hasPadRef = readPoint (layout[klom::IDs::padRef].toString(), contents.padRef);
    }

    if (const auto source = findChildOfTypeRecursively (contents.group, TF::SOUND_SOURCE); source.isValid())
    {
        contents.name = source[TF::name].toString();
        contents.type = source[TF::type].toString();
        contents.colour = source[klom::IDs::color].toString();
    }

    contents.ok = true;
    return contents;
}

// Links are removed here and not in parse, so a tree parsed from memory keeps its own.
Contents read (const juce::File& file)
{
    auto contents = parse (readGuardedXmlFile (file));

    // A file's instrument arrives on the first bus, neither choking nor choked.
    if (contents.ok)
        stripInstrumentLinks (contents.group);

    return contents;
}

namespace
{
    // Depth first, with an element tested before its children: the first match in document order
    // wins.
    const juce::XmlElement* findElementRecursively (const juce::XmlElement& element, const juce::Identifier& type)
    {
        if (element.hasTagName (type.toString()))
            return &element;

        for (const auto* child : element.getChildIterator())
            if (!child->isTextElement())
                if (const auto* found = findElementRecursively (*child, type))
                    return found;

        return nullptr;
    }
} // namespace

bool summarise (const juce::XmlElement& root, const juce::String& path, Entry& entry)
{
    if (!root.hasTagName (klom::IDs::KLOM_INSTRUMENT.toString()))
        return false;

    const auto* group = root.getChildByName (TF::GROUP.toString());

    if (group == nullptr)
        return false;

    // The entry is replaced only after both checks have passed, so a refused file leaves the
    // caller's entry as it was. The pad count starts at 0 and counts direct children of the group
    // only.
    entry = {path, {}, {}, {}, 0};

    for (const auto* child : group->getChildIterator())
        entry.padCount += child->hasTagName (TF::PAD.toString()) ? 1 : 0;

    // A group without a source is still listed, with empty name, type and colour.
    if (const auto* source = findElementRecursively (*group, TF::SOUND_SOURCE))
    {
        entry.name = source->getStringAttribute (TF::name.toString());
        entry.type = source->getStringAttribute (TF::type.toString());
        entry.colour = source->getStringAttribute (klom::IDs::color.toString());
    }

    return true;
}

namespace
{
    std::pair<juce::int64, juce::int64> stampOf (const struct stat& info)
    {
        // Seconds are widened to 64 bits before multiplying. 12 s and 345678901 ns give 12345;
        // what is below a millisecond is dropped.
        return {(juce::int64)info.st_mtim.tv_sec * 1000 + (juce::int64)info.st_mtim.tv_nsec / 1000000,
                (juce::int64)info.st_size};
    }
} // namespace

std::pair<juce::int64, juce::int64> fileStamp (const juce::File& file)
{
    struct stat info
    {
    };
    const auto path = file.getFullPathName();

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return {0, 0};

    return stampOf (info);
}

namespace
{
    struct ListedInstrumentFile
    {
        // The upper-cased file name, used for sorting only; the path keeps the real spelling
        // needed to open the file.
        juce::String key;
        juce::String path;
        juce::int64 timeMs = 0;
        juce::int64 size = 0;
    };

    /** The regular "*.instrument.xml" files directly in the folder (the name
        compared with its case, as the framework's wildcards are on this system),
        each examined once: one stat per file, taken beside the listing. */
    std::vector<ListedInstrumentFile> listInstrumentFiles (const juce::String& folderPath)
    {
        std::vector<ListedInstrumentFile> files;
        auto* dir = ::opendir (folderPath.toRawUTF8());

        if (dir == nullptr)
            return files;

        const auto base = folderPath.endsWithChar ('/') ? folderPath : folderPath + "/";
        constexpr std::string_view suffix (".instrument.xml");

        while (const auto* found = ::readdir (dir))
        {
            const std::string_view name (found->d_name);

            // A cheap first sieve on what the listing already knows. Where the file system reports
            // no type, a folder gets past it and is stopped by the check for a regular file below.
            if (found->d_type == DT_DIR || !name.ends_with (suffix))
                continue;

            // Links are followed; anything but a regular file (a folder, a pipe
            // that would block the reading) is not an instrument.
            struct stat info
            {
            };

            // Looked up relative to the open folder. A file deleted since it was listed, or a link
            // that leads nowhere, fails here and is skipped.
            if (::fstatat (::dirfd (dir), found->d_name, &info, 0) != 0 || !S_ISREG (info.st_mode))
                continue;

            const auto fileName = juce::String::fromUTF8 (found->d_name);
            const auto [timeMs, size] = stampOf (info);
            files.push_back ({fileName.toUpperCase(), base + fileName, timeMs, size});
        }

        ::closedir (dir);
        return files;
    }
} // namespace

std::vector<Entry> scanFolder (const juce::File& folder, FileCache& cache)
{
    std::vector<Entry> result;
    const auto folderPath = folder.getFullPathName();

    if (folderPath.isEmpty())
        return result;

    // Sorted by name without regard to case: the files share their folder,
    // and keys upper-cased once spare the sort converting them again.
    auto files = listInstrumentFiles (folderPath);
    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b) { return a.key < b.key; });
    result.reserve (files.size());

    for (const auto& file : files)
    {
        // A new path gets a fresh record whose size of -1 matches no real file, so it is read the
        // first time. Records of vanished files stay in the cache but do not reach the result.
        auto& record = cache[file.path];

        if (record.size != file.size || record.timeMs != file.timeMs)
        {
            const auto xml = parseGuardedXmlFile (juce::File (file.path));
            // A broken file is remembered as well: its time and size are stored with ok false, so
            // it is not parsed again until it changes.
            record.ok = xml != nullptr && summarise (*xml, file.path, record.entry);
            record.timeMs = file.timeMs;
            record.size = file.size;
        }

        if (record.ok)
            result.push_back (record.entry);
    }

    return result;
}
} // namespace klom::instrument_file
