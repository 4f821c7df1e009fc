#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The entries of the sample browser's item menu, as plain data: what the menu
    shows for a sample or a folder, built from the facts of the item alone so
    that the entries can be checked without showing a menu. */
namespace sample_menu
{
enum Ids
{
    removeFolder = 1,
    showInFileManager = 2,
    removeType = 3,
    typeFromName = 4,
    relink = 5,
    toggleDice = 7,
    onlyThisOne = 8,
    selectAllFolders = 9,
    selectNone = 10,
    selectThisLevel = 11,
    firstType = 100
};

struct Facts
{
    /** The last component of the target, or "n samples". */
    juce::String header;
    bool isSample = false;
    /** How many samples the type entries act on. */
    int targets = 0;
    juce::String typeWord;
    int typeOrigin = 0;
    bool isFolder = false;
    int diceState = 0;
    bool isRoot = false;
    juce::String parentName;
    bool missing = false;
    /** A root that is none of the index's three built-in folders. */
    bool removable = false;
};

struct Entry
{
    enum Kind
    {
        header,
        item,
        separator,
        typeSubmenu
    };

    Kind kind = item;
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
};

/** The type words offered, in menu order. */
const juce::StringArray& typeWords();

/** The text for a type origin ("from its name", "set by you" ...). */
juce::String originText (int origin);

std::vector<Entry> entriesFor (const Facts& facts);
} // namespace sample_menu
