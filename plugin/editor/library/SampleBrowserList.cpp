// The list the browser shows: search results, the home tiles, the user's
// folders, or one folder's subfolders and samples, from the index or the disk.

#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/model/library/SampleTypes.h"
#include "ui_toolkit/look/LiftLightness.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace
{
juce::String parentPathOf (const juce::String& path) { return path.upToLastOccurrenceOf ("/", false, false); }

/** Path prefixes for the many "lies inside" tests of one rebuild: a plain text
    comparison against "folder/" that gives File::isAChildOf's answer for the
    full paths the index holds. */
struct FolderPrefix
{
    explicit FolderPrefix (const juce::String& folder)
        : prefix (folder.isEmpty() ? juce::String() : (folder.endsWithChar ('/') ? folder : folder + "/"))
    {
    }

    bool holds (const juce::String& path) const
    {
        return prefix.isNotEmpty() && path.length() > prefix.length() && path.startsWith (prefix);
    }

    juce::String prefix;
};

std::optional<juce::Colour> tintOfType (const juce::String& type)
{
    if (const auto colour = klom::instrumentTypeColour (type))
        return liftLightness (juce::Colour (*colour));

    return std::nullopt;
}
} // namespace

namespace
{
using Item = SampleBrowser::Item;
using Section = SampleBrowser::Section;
using Entries = std::vector<klom::SampleIndex::Entry>;

/** The search's section: the found records in name order under a title that counts them. */
Section searchResults (SampleNameSearch& search, const juce::StringArray& words, int searchScope)
{
    const auto& found = search.find (words, searchScope);
    Section section;
    section.items.resize (found.size());

    for (size_t i = 0; i < found.size(); ++i)
    {
        const auto& record = search.record (found[i]);
        section.items[i].name = record.name;
        section.items[i].file = record.file;
    }

    section.title = SampleBrowser::resultTitle ((int)section.items.size());
    return section;
}

/** Home: the FACTORY tile (when the factory folder exists) and the USER tile,
    each with the count of its samples; dice picks count for neither. */
Section homeTiles (const Entries& entries, const juce::String& factoryPath, const juce::String& dicePicks,
                   bool factoryExists)
{
    const FolderPrefix factoryPrefix (factoryPath);
    const FolderPrefix dicePrefix (dicePicks);
    int factoryCount = 0, userCount = 0;

    for (const auto& entry : entries)
    {
        const auto path = entry.file.getFullPathName();

        if (factoryPrefix.holds (path))
            ++factoryCount;
        else if (!dicePrefix.holds (path))
            ++userCount;
    }

    Section section;

    if (factoryExists)
    {
        Item tile;
        tile.name = "FACTORY";
        tile.count = factoryCount;
        tile.kind = 1;
        section.items.push_back (tile);
    }

    Item tile;
    tile.name = "USER";
    tile.count = userCount;
    tile.kind = 2;
    section.items.push_back (tile);
    return section;
}

/** The user's folders, each tinted by its name's type with the count of its
    samples, and the add tile last; the factory and the dice picks are no
    folder of the user's. */
Section rootTiles (const juce::StringArray& roots, const Entries& entries, const juce::String& factoryPath,
                   const juce::String& dicePicks)
{
    Section section;

    for (const auto& root : roots)
    {
        if (root.isEmpty() || klom::isSameFolder (root, factoryPath) || klom::isSameFolder (root, dicePicks))
            continue;

        const FolderPrefix prefix (root);
        Item item;
        item.name = root.fromLastOccurrenceOf ("/", false, false);
        item.folder = root;
        item.count =
            (int)std::count_if (entries.begin(), entries.end(),
                                [&prefix] (const auto& entry) { return prefix.holds (entry.file.getFullPathName()); });
        item.isRoot = true;
        item.missing = !SampleBrowser::fileOf (root).isDirectory();

        item.tint = tintOfType (klom::SampleTypes::guessTypeFromName ({}, item.name, {}));

        section.items.push_back (std::move (item));
    }

    if (section.items.empty())
        section.title = "No folder yet - click + to add one, or drop folders or sound files on the list";

    Item add;
    add.name = "ADD OR DROP SOUNDFILES";
    add.isAddTile = true;
    section.items.push_back (add);
    return section;
}

/** One folder's subfolders and samples, with the types of the first 48
    samples of each subfolder tallied for its tint (none from the disk). */
struct FolderListing
{
    std::vector<Item> folders, samples;
    std::vector<std::map<juce::String, int>> tallies;
    std::vector<int> sampled;
};

/** A folder of the index: its samples, and one item per subfolder (however
    deep the samples lie) counting the samples below it, in the index's order. */
FolderListing indexedFolder (const Entries& entries, const juce::String& currentFolder)
{
    FolderListing listing;
    const FolderPrefix prefix (currentFolder);
    std::unordered_map<juce::String, size_t> folderPositions;

    for (const auto& entry : entries)
    {
        const auto path = entry.file.getFullPathName();

        if (!prefix.holds (path))
            continue;

        auto parent = parentPathOf (path);

        if (klom::isSameFolder (parent, currentFolder))
        {
            Item item;
            item.name = SampleBrowser::shownName (entry.name);
            item.file = path;
            listing.samples.push_back (std::move (item));
            continue;
        }

        for (auto above = parentPathOf (parent);
             !klom::isSameFolder (above, currentFolder) && above.isNotEmpty() && above != parent;
             above = parentPathOf (parent))
            parent = above;

        auto found = folderPositions.find (parent);

        if (found == folderPositions.end())
        {
            Item item;
            item.name = parent.fromLastOccurrenceOf ("/", false, false);
            item.folder = parent;
            found = folderPositions.emplace (parent, listing.folders.size()).first;
            listing.folders.push_back (std::move (item));
            listing.tallies.emplace_back();
            listing.sampled.push_back (0);
        }

        const auto at = found->second;
        ++listing.folders[at].count;

        if (listing.sampled[at] < 48)
        {
            ++listing.sampled[at];

            if (const auto type = klom::SampleTypes::guessTypeFromName (entry.name, {}, {}); type.isNotEmpty())
                ++listing.tallies[at][klom::sanitizeTsvField (type).toLowerCase()];
        }
    }

    return listing;
}

/** A folder outside the index, read from the disk: its visible subfolders and
    its supported sound files, each sorted by name. */
FolderListing folderOnDisk (const juce::String& currentFolder)
{
    FolderListing listing;
    const auto folder = SampleBrowser::fileOf (currentFolder);

    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        // Hidden folders on this platform are those whose name starts with a dot.
        if (child.getFileName().startsWithChar ('.'))
            continue;

        Item item;
        item.name = child.getFileName();
        item.folder = child.getFullPathName();
        listing.folders.push_back (std::move (item));
    }

    for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (!child.existsAsFile() || child.isDirectory() || !klom::SampleIndex::isSupportedFile (child))
            continue;

        Item item;
        item.name = SampleBrowser::shownName (child.getFileNameWithoutExtension());
        item.file = child.getFullPathName();
        listing.samples.push_back (std::move (item));
    }

    SampleBrowser::sortByName (listing.folders);
    SampleBrowser::sortByName (listing.samples);
    return listing;
}

/** A subfolder's tint: its name's type, else the type more than half of its
    tallied samples share. */
void tintFolders (FolderListing& listing)
{
    for (size_t i = 0; i < listing.folders.size(); ++i)
    {
        auto type = klom::SampleTypes::guessTypeFromName ({}, listing.folders[i].name, {});

        if (type.isEmpty() && i < listing.tallies.size())
            for (const auto& [word, count] : listing.tallies[i])
                if (count * 2 > listing.sampled[i])
                    type = word;

        listing.folders[i].tint = tintOfType (type);
    }
}
} // namespace

void SampleBrowser::rebuildList()
{
    upButton.setEnabled (scope != home);
    folderDiceBox.setVisible (currentFolder.isNotEmpty() && searchText.isEmpty());
    folderDiceBox.repaint();

    anchorIndex = -1;
    sections.clear();

    const auto factoryPath = factoryFolder.getFullPathName();
    const auto dicePicks = userDataFolder.getChildFile ("Dice Picks").getFullPathName();

    if (searchText.isNotEmpty())
    {
        // Matched over the prepared names, already in name order: no copy of
        // the index and no sort per keystroke.
        nameSearch.update (index, factoryPath);
        const auto searchScope = scope == factory   ? SampleNameSearch::factoryOnly
                                 : scope == folders ? SampleNameSearch::outsideFactory
                                                    : SampleNameSearch::everything;
        sections.push_back (searchResults (nameSearch, searchWords (searchText), searchScope));
        requestTypesAndPeaks();
        return;
    }

    const auto entries = index.copyEntries();

    if (scope == home)
    {
        sections.push_back (homeTiles (entries, factoryPath, dicePicks, factoryFolder.isDirectory()));
        return;
    }

    auto roots = index.getExistingRoots();
    roots.addArray (index.getUserFolders());

    if (currentFolder.isEmpty())
    {
        sections.push_back (rootTiles (roots, entries, factoryPath, dicePicks));
        return;
    }

    const bool fromIndex = std::any_of (roots.begin(), roots.end(),
                                        [this] (const juce::String& root)
                                        {
                                            return root.isNotEmpty() && (klom::isSameFolder (currentFolder, root) ||
                                                                         klom::liesInsideFolder (currentFolder, root));
                                        });

    auto listing = fromIndex ? indexedFolder (entries, currentFolder) : folderOnDisk (currentFolder);
    tintFolders (listing);

    if (!listing.folders.empty())
        sections.push_back ({{}, std::move (listing.folders)});

    if (!listing.samples.empty())
        sections.push_back ({{}, std::move (listing.samples)});

    requestTypesAndPeaks();

    if (sections.empty())
        sections.push_back ({"No sample in this folder", {}});
}
