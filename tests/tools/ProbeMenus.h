#pragma once

// The editor probe's view of the open popup menu (or a combo box's open list)
// and of the undo history.

#include "ui_toolkit/prompts/Menu.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_probe
{
class MenuDriver
{
public:
    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (juce::UndoManager& undoManager, const juce::StringArray& words, const juce::String& rest)
    {
        const auto& command = words[0];

        if (command == "history")
        {
            const auto descriptions = undoManager.getUndoDescriptions();
            return "VQ_HISTORY " + (descriptions.isEmpty() ? juce::String ("-") : descriptions.joinIntoString ("|"));
        }

        if (command == "menu")
        {
            if (klomui::openMenu() == nullptr)
                if (auto* combo = openCombo())
                    return "VQ_MENU\t" + klomui::describeMenu (shownList (*combo)).joinIntoString ("\t");

            const auto* menu = openMenu();
            if (menu == nullptr)
                return "VQ_NONE";
            return "VQ_MENU\t" + klomui::describeMenu (*menu).joinIntoString ("\t");
        }

        if (command == "pick")
            return pick (rest);

        return {};
    }

private:
    /** The toolkit's open menu, else the list of a combo box open now. */
    static const juce::PopupMenu* openMenu()
    {
        if (const auto* menu = klomui::openMenu())
            return menu;
        if (auto* combo = openCombo())
            return combo->getRootMenu();
        return nullptr;
    }

    /** A combo box's list as it shows it: its items with the selected one ticked,
        which the box adds to the copy it shows, not to its own menu. */
    static juce::PopupMenu shownList (juce::ComboBox& combo)
    {
        auto shown = *combo.getRootMenu();

        for (juce::PopupMenu::MenuItemIterator items (shown, true); items.next();)
            if (auto& item = items.getItem(); item.itemID != 0)
                item.isTicked = item.itemID == combo.getSelectedId();

        return shown;
    }

    static juce::ComboBox* openCombo()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* combo = findOpenCombo (*desktop.getComponent (i)))
                return combo;
        return nullptr;
    }

    static juce::ComboBox* findOpenCombo (juce::Component& c)
    {
        if (auto* combo = dynamic_cast<juce::ComboBox*> (&c); combo != nullptr && combo->isPopupActive())
            return combo;
        for (auto* child : c.getChildren())
            if (auto* found = findOpenCombo (*child))
                return found;
        return nullptr;
    }

    static juce::String pick (const juce::String& what)
    {
        const auto* menu = openMenu();
        if (menu == nullptr)
            return "VQ_NONE";

        auto* combo = klomui::openMenu() == nullptr ? openCombo() : nullptr;

        if (what == "-")
        {
            if (combo != nullptr)
                combo->hidePopup();
            else
                klomui::closeOpenMenu();
            return "VQ_OK";
        }

        int id = 0;
        if (what.containsOnly ("-0123456789") && what.containsAnyOf ("0123456789"))
            id = what.getIntValue();
        else if (const auto* item = klomui::findMenuItem (*menu, what))
            id = item->itemID;

        if (id == 0)
            return "VQ_NONE";

        if (combo != nullptr)
        {
            if (combo->indexOfItemId (id) < 0)
                return "VQ_NONE";
            combo->hidePopup();
            combo->setSelectedId (id, juce::sendNotificationSync);
            return "VQ_OK";
        }

        return klomui::pickMenuItem (id) ? "VQ_OK" : "VQ_NONE";
    }
};
} // namespace vq_probe
