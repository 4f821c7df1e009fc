/*
 * Tracks the one menu that is open and sees that its handler runs at most once, whether the answer
 * comes from the framework, from pickMenuItem or from closeOpenMenu. showMenu fills a single
 * shared record and stamps it with a generation number. Each way of answering first empties that
 * record through takeHandler and only then calls out, so a handler is free to open the next menu.
 * The search and description functions only read the menu they are given.
 */
#include "Menu.h"

namespace klomui
{
namespace
{
    struct OpenMenuState
    {
        juce::PopupMenu menu;
        MenuResult handler;
        bool open = false;
        // Goes up on every open and every close. The first menu gets 1, closing it makes 2 and the
        // next menu gets 3, so a late report still carrying 1 is recognised as stale.
        juce::uint64 generation = 0;
    };

    OpenMenuState& state()
    {
        static OpenMenuState s;
        return s;
    }

    /** Takes the open menu's handler and forgets the menu, so that whatever the
        framework reports for it afterwards is ignored. */
    MenuResult takeHandler()
    {
        auto& s = state();
        auto handler = std::move (s.handler);
        // A moved-from std::function may still hold something, so it is emptied explicitly.
        s.handler = nullptr;
        s.menu = {};
        s.open = false;
        ++s.generation;
        return handler;
    }

    // Searches submenus too, but skips the rows that open them. The result points into the menu
    // and is good only while that menu is left unchanged.
    const juce::PopupMenu::Item* findById (const juce::PopupMenu& menu, int itemId)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID == itemId && item.subMenu == nullptr && !item.isSeparator && !item.isSectionHeader)
                return &item;
        }
        return nullptr;
    }

    void describeInto (const juce::PopupMenu& menu, juce::StringArray& rows)
    {
        // Not recursive, because the call below writes the nested rows itself, between the ">>"
        // and "<<" lines. An enabled, ticked item with id 7 and text Loop gives "7 et Loop".
        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                rows.add ("---");
            else if (item.isSectionHeader)
                rows.add ("## " + item.text);
            else if (item.subMenu != nullptr)
            {
                rows.add (juce::String (">> ") + (item.isEnabled ? "e" : "d") + " " + item.text);
                describeInto (*item.subMenu, rows);
                rows.add ("<<");
            }
            else
                rows.add (juce::String (item.itemID) + " " + (item.isEnabled ? "e" : "d") +
                          (item.isTicked ? "t" : "-") + " " + item.text);
        }
    }
} // namespace

void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, MenuResult onResult)
{
    // Comes before the new menu is stored, so the earlier handler gets its 0 while the record
    // still belongs to it.
    closeOpenMenu();

    auto& s = state();
    s.menu = menu;
    s.handler = std::move (onResult);
    s.open = true;
    const auto generation = ++s.generation;

    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options,
                         [generation] (int result)
                         {
                             // Ignores the report of a menu that was already answered by
                             // pickMenuItem or closeOpenMenu, or replaced by a newer one.
                             if (state().generation != generation || !state().open)
                                 return;
                             if (auto handler = takeHandler())
                                 handler (result);
                         });
}

const juce::PopupMenu* openMenu() { return state().open ? &state().menu : nullptr; }

bool pickMenuItem (int itemId)
{
    auto& s = state();
    if (!s.open)
        return false;

    const auto* found = findById (s.menu, itemId);
    if (found == nullptr || !found->isEnabled)
        return false;

    // Copied out because takeHandler clears the stored menu, and found points into it.
    const auto action = found->action;
    auto handler = takeHandler();
    // The record is already empty here, so the framework's own report of this dismissal finds a
    // newer generation and does nothing.
    juce::PopupMenu::dismissAllActiveMenus();

    if (action != nullptr)
        action();
    if (handler)
        handler (itemId);
    return true;
}

void closeOpenMenu()
{
    if (!state().open)
        return;

    auto handler = takeHandler();
    juce::PopupMenu::dismissAllActiveMenus();
    if (handler)
        handler (0);
}

const juce::PopupMenu::Item* findMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;
        if (item.subMenu == nullptr && item.text == text)
            return &item;
        // The submenu's text and its slash are cut off and the rest is looked up inside:
        // "Export/Audio" searches Export for "Audio". A miss there does not end the search, so
        // later rows still get their turn.
        if (item.subMenu != nullptr && text.startsWith (item.text + "/"))
            if (auto* inner = findMenuItem (*item.subMenu, text.substring (item.text.length() + 1)))
                return inner;
    }
    return nullptr;
}

juce::StringArray describeMenu (const juce::PopupMenu& menu)
{
    juce::StringArray rows;
    describeInto (menu, rows);
    return rows;
}
} // namespace klomui
