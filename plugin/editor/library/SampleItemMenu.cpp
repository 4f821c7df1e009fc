/*
 * Decides which entries the item menu offers, their order, and which are enabled or ticked,
 * without touching any menu class. The caller fills a Facts, entriesFor turns it into a flat list,
 * and the chosen id comes back to the browser to be acted on. The submenu exists here only as a
 * marker followed by type entries, so the order of the list carries meaning. The type ids are
 * positions in typeWords, which the browser reads again to turn an id into its word.
 */
#include "plugin/editor/library/SampleItemMenu.h"

#include "plugin/model/library/SampleTypes.h"

namespace sample_menu
{
const juce::StringArray& typeWords()
{
    // Kept in lower case because entriesFor compares these words exactly with the sample's type;
    // only the shown text is upper-cased.
    static const juce::StringArray words{"kick",   "snare", "hat",   "clap", "tom",   "cymbal", "ride", "perc",
                                         "shaker", "bass",  "chord", "lead", "voice", "fx",     "bits", "samples"};
    return words;
}

juce::String originText (int origin)
{
    switch (origin)
    {
    case klom::SampleTypes::guessed:
        return "from its name";
    case 2:
        return "from its sound";
    case klom::SampleTypes::setByUser:
        return "set by you";
    case klom::SampleTypes::removedByUser:
        return "removed";
    default:
        return {};
    }
}

std::vector<Entry> entriesFor (const Facts& facts)
{
    std::vector<Entry> entries;
    const auto add = [&entries] (Entry::Kind kind, int id, const juce::String& text, bool enabled = true,
                                 bool ticked = false) {
        entries.push_back ({kind, id, text, enabled, ticked});
    };

    add (Entry::header, 0, facts.header);

    if (facts.isSample)
    {
        const auto n = facts.targets;
        juce::String info;

        if (n >= 2)
            info = "Applies to the " + juce::String (n) + " picked samples";
        else if (facts.typeWord.isNotEmpty())
            info = "Type: " + facts.typeWord.toUpperCase() + " (" + originText (facts.typeOrigin) + ")";
        else
            info = facts.typeOrigin == klom::SampleTypes::removedByUser ? "No type (removed)" : "No type";

        // Disabled and given id -1, which itemMenuChosen ignores.
        add (Entry::item, -1, info, false);
        add (Entry::typeSubmenu, 0, "Set the type");

        // "HAT" at index 2 gets id 102. With several samples picked nothing is ticked, as the
        // facts carry only the clicked sample's type.
        for (int k = 0; k < typeWords().size(); ++k)
            add (Entry::item, firstType + k, typeWords()[k].toUpperCase(), true,
                 n < 2 && typeWords()[k] == facts.typeWord);

        add (Entry::item, removeType, "Remove the type", n > 1 || facts.typeWord.isNotEmpty());
        // For a single sample this is disabled only when it has a type that the user did not set.
        add (Entry::item, typeFromName, "Read the type from its name",
             n > 1 || facts.typeOrigin == klom::SampleTypes::setByUser ||
                 facts.typeOrigin == klom::SampleTypes::removedByUser || facts.typeWord.isEmpty());
        add (Entry::separator, 0, {});
    }

    if (facts.isFolder)
    {
        add (Entry::item, toggleDice,
             facts.diceState == 2 ? "Deselect it (and its subfolders) for the dice"
                                  : "Select it (and its subfolders) for the dice");
        add (Entry::item, onlyThisOne, "Only this one (clear the others)");

        // Roots are listed side by side with no level above them in the browser.
        if (!facts.isRoot)
            add (Entry::item, selectThisLevel, "Select all in \"" + facts.parentName + "\" (this level)");

        add (Entry::item, selectAllFolders, "Select all folders");
        add (Entry::item, selectNone, "Select none");
        add (Entry::separator, 0, {});
    }

    // Relinking is offered only for a root whose folder was not found on the disk.
    if (facts.isRoot && facts.missing)
        add (Entry::item, relink, "Relink... (find where the folder is now)");

    if (facts.isRoot && facts.removable)
        add (Entry::item, removeFolder, "Remove from the browser (the folder stays on your computer)");

    add (Entry::item, showInFileManager, "Show in the file manager");
    return entries;
}
} // namespace sample_menu
