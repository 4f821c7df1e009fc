#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace klomui
{
/** Called once when the menu closes: the chosen item's id, or 0 without a choice. */
using MenuResult = std::function<void (int)>;

/** Every popup menu of the editor opens through here, which keeps the open
    menu and its handler so that tests and the editor probe can read it and
    choose from it as a click would. Opening a menu closes the one before it
    (its handler gets 0). Message thread only. */
void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, MenuResult onResult);

/** The menu open now through showMenu, or nullptr. */
const juce::PopupMenu* openMenu();

/** Chooses the open menu's item of that id (submenus included) as a click on
    it does: the menu closes, the item's own action runs, then the handler gets
    the id. False, and nothing changes, when no enabled item has that id. */
bool pickMenuItem (int itemId);

/** Closes the open menu without a choice: its handler gets 0. */
void closeOpenMenu();

/** The item of a menu whose text is `text`, or inside a submenu
    "<submenu text>/<item text>"; nullptr when there is none. */
const juce::PopupMenu::Item* findMenuItem (const juce::PopupMenu& menu, const juce::String& text);

/** One line per row of a menu, top to bottom, for tests and the probe:
    "<id> <e|d><t|-> <text>" an item (enabled or disabled, ticked or not),
    "---" a separator, "## <text>" a section header, ">> <e|d> <text>" a
    submenu, whose rows follow up to "<<". */
juce::StringArray describeMenu (const juce::PopupMenu& menu);
} // namespace klomui
