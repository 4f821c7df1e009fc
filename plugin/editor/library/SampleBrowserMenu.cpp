// The sample browser's item menu, the relink of a moved folder and the folder list's edits.

#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/editor/library/SampleItemMenu.h"
#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/model/library/TextLines.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "ui_toolkit/prompts/Menu.h"

// Gathers the facts of the clicked item, lets sample_menu::entriesFor turn them into a flat list
// of entries, and builds the popup from that list. The id picked goes to itemMenuChosen with the
// paths noted here.
void SampleBrowser::showItemMenu (const Item& item)
{
    // The home tiles (kind 1 and 2) and the add tile stand for no single file or folder, so they
    // get no menu.
    if (item.kind != 0 || item.isAddTile)
        return;

    const auto target = item.folder.isNotEmpty() ? item.folder : item.file;
    juce::StringArray targets;

    // A click on one of several picked samples acts on the whole pick; a click outside it acts on
    // that sample alone. With five picked, a sixth sample gives one target. A folder leaves the
    // list empty, which keeps the type actions away from it.
    if (item.isSample())
        targets = picked.size() > 1 && picked.contains (item.file, true) ? picked : juce::StringArray (item.file);

    sample_menu::Facts facts;
    facts.header = targets.size() < 2 ? target.fromLastOccurrenceOf ("/", false, false)
                                      : juce::String (targets.size()) + " samples";
    facts.isSample = item.isSample();
    facts.targets = targets.size();

    if (facts.isSample)
    {
        const auto type =
            processor != nullptr ? processor->sampleTypes.typeFor (fileOf (item.file)) : klom::SampleTypes::Result();
        facts.typeWord = type.type;
        facts.typeOrigin = type.origin;
    }

    facts.isFolder = item.folder.isNotEmpty();
    facts.diceState = klom::diceFolderState (currentRollSource(), item.folder);
    facts.isRoot = item.isRoot;
    facts.parentName = fileOf (item.folder).getParentDirectory().getFileName();
    facts.missing = item.missing;
    facts.removable = !index.getLibraryRoots().contains (item.folder);

    juce::PopupMenu menu, types;
    menu.setLookAndFeel (&getLookAndFeel());
    types.setLookAndFeel (&getLookAndFeel());
    bool inTypes = false;

    // The flat list is folded into a nested menu: the typeSubmenu marker starts the collecting,
    // and the run of type ids after it goes into the submenu.
    for (const auto& entry : sample_menu::entriesFor (facts))
    {
        if (entry.kind == sample_menu::Entry::typeSubmenu)
        {
            inTypes = true;
            continue;
        }

        if (inTypes && entry.id >= sample_menu::firstType)
        {
            types.addItem (entry.id, entry.text, entry.enabled, entry.ticked);
            continue;
        }

        // The first entry that is not a type closes the submenu and is then added itself. The
        // submenu is attached only here, so some entry must follow the types; entriesFor puts
        // "Remove the type" there.
        if (inTypes)
        {
            menu.addSubMenu ("Set the type", types, true);
            inTypes = false;
        }

        if (entry.kind == sample_menu::Entry::header)
            menu.addSectionHeader (entry.text);
        else if (entry.kind == sample_menu::Entry::separator)
            menu.addSeparator();
        else
            menu.addItem (entry.id, entry.text, entry.enabled, entry.ticked);
    }

    const auto mouse = juce::Desktop::getMousePosition();
    // The callback holds copies of the paths and only a weak reference, since the list may be
    // rebuilt or the browser deleted before a choice arrives.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({mouse.x, mouse.y, 1, 1}),
                      [weak = juce::WeakReference<SampleBrowser> (this), target, folder = item.folder, targets] (int id)
                      {
                          if (weak != nullptr)
                              weak->itemMenuChosen (id, target, folder, targets);
                      });
}

// Takes the folder off the user's list only; nothing on the disk is touched. A path that is not on
// the list exactly as written returns false and starts no rescan.
bool SampleBrowser::removeUserFolder (const juce::String& folder)
{
    if (processor == nullptr || !index.getUserFolders().contains (folder))
        return false;

    auto list = index.getUserFolders();
    list.removeString (folder);
    processor->sampleIndex.setUserFolders (list);
    processor->sampleIndex.rescan();
    return true;
}

// Acts on a menu choice in two steps: the switch handles the folder and dice ids, then the loop
// over the targets handles the type ids. An id belongs to one of the two, and the other lets it
// pass.
void SampleBrowser::itemMenuChosen (int id, const juce::String& target, const juce::String& folder,
                                    const juce::StringArray& targets)
{
    // Zero means the menu was dismissed, and -1 is the id of the information line.
    if (id <= 0)
        return;

    const auto source = currentRollSource();

    // The roll source with no folder chosen and its mode back at savedKits: the whole result for
    // "Select none", and the starting point for "Select all folders".
    const auto cleared = [&source]
    {
        auto copy = source;
        copy.mode = klom::RollSource::savedKits;
        copy.folders.clear();
        copy.foldersOff.clear();
        return copy;
    };

    switch (id)
    {
    case sample_menu::removeFolder:
        removeUserFolder (folder);
        break;
    case sample_menu::showInFileManager:
    {
        // A sample, or a folder that no longer exists, is not a directory, so its parent is opened
        // instead.
        const auto file = fileOf (target);
        const auto shown = file.isDirectory() ? file : file.getParentDirectory();

        if (showInFileManager)
            showInFileManager (shown);
        else
            klomui::openInFileManager (shown);

        break;
    }
    case sample_menu::relink:
        relinkFolder (folder);
        break;
    case sample_menu::toggleDice:
        saveRoll (klom::toggleDiceFolder (source, folder));
        break;
    case sample_menu::onlyThisOne:
    {
        // Both folder lists are emptied before the pick, so no earlier choice or exclusion
        // survives beside this folder. Unlike cleared(), the mode is left as it was.
        auto copy = source;
        copy.folders.clear();
        copy.foldersOff.clear();
        saveRoll (klom::withFolderPicked (copy, fileOf (folder), true));
        break;
    }
    case sample_menu::selectAllFolders:
    {
        auto all = userDiceFolders();

        if (factoryFolder.isDirectory())
            all.insert (0, factoryFolder.getFullPathName());

        // The picks build up in one copy, each call taking the result of the one before, and are
        // saved once at the end.
        auto copy = cleared();

        for (const auto& each : all)
            copy = klom::withFolderPicked (copy, fileOf (each), true);

        saveRoll (copy);
        break;
    }
    case sample_menu::selectNone:
        saveRoll (cleared());
        break;
    case sample_menu::selectThisLevel:
        // The level is picked through the parent folder itself, not by adding each sibling.
        saveRoll (klom::withFolderPicked (source, fileOf (folder).getParentDirectory(), true));
        break;
    default:
        break;
    }

    if (processor != nullptr)
    {
        auto& types = processor->sampleTypes;
        const auto changed = [&types]
        {
            if (types.onChanged)
                types.onChanged();
        };

        // Empty for a folder, so folder choices do nothing here. Overrides are written and
        // listeners told after each file.
        for (const auto& path : targets)
        {
            const auto file = fileOf (path);

            if (id == sample_menu::removeType)
            {
                // Stored as an override of its own, which is not the same as having none:
                // clearOverride below drops the entry, and the type is then requested afresh.
                types.setOverride (file, klom::SampleTypes::Mode::removed, {});
                types.writeOverrides();
                changed();
            }
            else if (id == sample_menu::typeFromName)
            {
                types.clearOverride (file);
                types.writeOverrides();
                changed();
                types.requestType (path);
            }
            else if (id >= sample_menu::firstType && id < sample_menu::firstType + sample_menu::typeWords().size())
            {
                // The id's distance from firstType is the word's place in the table: 103 gives
                // index 3, "clap". The range test above keeps the index inside the 16 words.
                const auto word = sample_menu::typeWords()[id - sample_menu::firstType];
                types.setOverride (
                    file, word.isEmpty() ? klom::SampleTypes::Mode::removed : klom::SampleTypes::Mode::user, word);
                types.writeOverrides();
                changed();
            }
        }
    }

    content.repaint();
}

// Puts the new path in the old one's place, so the folder keeps its position in the user's list.
// Returns false, changing nothing, when the old path is not listed or the new one already is,
// which includes choosing the same path again.
bool SampleBrowser::relinkTo (const juce::String& oldPath, const juce::File& chosen)
{
    if (processor == nullptr)
        return false;

    const auto newPath = chosen.getFullPathName();
    auto list = index.getUserFolders();
    const auto at = list.indexOf (oldPath);

    if (at < 0 || index.getExistingRoots().contains (newPath) || list.contains (newPath))
        return false;

    list.set (at, newPath);
    processor->sampleIndex.setUserFolders (list);
    processor->sampleIndex.rescan();
    return true;
}

void SampleBrowser::relinkFolder (const juce::String& oldPath)
{
    auto start = fileOf (oldPath).getParentDirectory();

    // Climbs to the nearest folder that still exists: if /a/b/Kicks is gone and only /a remains,
    // the dialog opens at /a. The test against the parent stops the loop at the top of the file
    // system, which is its own parent.
    while (start != juce::File() && !start.isDirectory() && start.getParentDirectory() != start)
        start = start.getParentDirectory();

    if (!start.isDirectory())
        start = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    klomui::FileDialogRequest request;
    request.title = "Where is \"" + oldPath.fromLastOccurrenceOf ("/", false, false) + "\" now?";
    request.initial = start;
    request.kind = klomui::FileDialogRequest::Kind::chooseFolder;

    klomui::showFileDialog (
        request,
        [weak = juce::WeakReference<SampleBrowser> (this), oldPath] (const juce::Array<juce::File>& chosen)
        {
            // A cancelled dialog gives no usable folder, and the browser may have closed while it
            // was open.
            if (weak == nullptr || chosen.isEmpty() || chosen[0] == juce::File() || !chosen[0].isDirectory())
                return;

            weak->relinkTo (oldPath, chosen[0]);
            weak->refresh();
        });
}
