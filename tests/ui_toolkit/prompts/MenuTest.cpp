/*
 * Tests the single open menu: showMenu opens it, pickMenuItem and closeOpenMenu end it, and the
 * result handler receives the chosen id, or 0 when nothing was chosen. The tests drive these
 * functions directly and also check the text description and the lookup of items.
 */
#include "ui_toolkit/prompts/Menu.h"

#include <gmock/gmock.h>

namespace
{
// Mixes a heading, ticked and disabled items, a submenu and an item with its own action. That
// action holds a reference to actions, which must outlive the menu.
juce::PopupMenu sampleMenu (std::vector<juce::String>& actions)
{
    juce::PopupMenu inner;
    inner.addItem (21, "Dusty");
    inner.addItem (22, "Clean", false);

    juce::PopupMenu menu;
    menu.addSectionHeader ("KITS");
    menu.addItem (1, "Duplicate", true, true);
    menu.addItem (2, "Delete", false);
    menu.addSeparator();
    menu.addSubMenu ("Tags", inner);
    juce::PopupMenu::Item withAction ("Rename");
    withAction.itemID = -3;
    withAction.action = [&actions] { actions.push_back ("rename"); };
    menu.addItem (withAction);
    return menu;
}

juce::PopupMenu::Options options() { return juce::PopupMenu::Options().withTargetScreenArea ({10, 10, 1, 1}); }

struct MenuFixture : testing::Test
{
    // Runs before the members are destroyed, so the 0 sent to a handler that is still waiting has
    // a live results to land in.
    ~MenuFixture() override { klomui::closeOpenMenu(); }

    klomui::MenuResult record()
    {
        return [this] (int result) { results.push_back (result); };
    }

    std::vector<int> results;
    std::vector<juce::String> actions;
};
} // namespace

TEST_F (MenuFixture, DescribesEveryRowOfTheOpenMenuTopToBottom)
{
    EXPECT_EQ (klomui::openMenu(), nullptr);
    klomui::showMenu (sampleMenu (actions), options(), record());

    ASSERT_NE (klomui::openMenu(), nullptr);
    // An item reads as id, e or d for enabled or disabled, t or - for ticked or not, then its
    // text; >> and << enclose a submenu's rows.
    EXPECT_EQ (klomui::describeMenu (*klomui::openMenu()),
               juce::StringArray ({"## KITS", "1 et Duplicate", "2 d- Delete", "---", ">> e Tags", "21 e- Dusty",
                                   "22 d- Clean", "<<", "-3 e- Rename"}));
}

TEST_F (MenuFixture, PickingRunsTheItemsActionThenTheHandlerOnce)
{
    klomui::showMenu (sampleMenu (actions), options(), record());

    // A refused pick leaves the menu open and the handler uncalled, which lets the pick of -3
    // below succeed.
    EXPECT_FALSE (klomui::pickMenuItem (2)) << "disabled";
    EXPECT_FALSE (klomui::pickMenuItem (99));
    EXPECT_TRUE (results.empty());

    EXPECT_TRUE (klomui::pickMenuItem (-3));
    EXPECT_EQ (actions, std::vector<juce::String> ({"rename"}));
    EXPECT_EQ (results, std::vector<int> ({-3}));
    EXPECT_EQ (klomui::openMenu(), nullptr);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (results, std::vector<int> ({-3})) << "the framework's own close is not reported again";
}

TEST_F (MenuFixture, ClosingOrOpeningAnotherMenuAnswersZero)
{
    klomui::showMenu (sampleMenu (actions), options(), record());
    klomui::showMenu (sampleMenu (actions), options(), record());
    EXPECT_EQ (results, std::vector<int> ({0}));

    EXPECT_TRUE (klomui::pickMenuItem (21)) << "items of submenus are found by id";
    EXPECT_EQ (results, std::vector<int> ({0, 21}));

    klomui::showMenu (sampleMenu (actions), options(), record());
    klomui::closeOpenMenu();
    // The second close finds no menu, so one 0 is added, not two.
    klomui::closeOpenMenu();
    EXPECT_EQ (results, std::vector<int> ({0, 21, 0}));
}

TEST_F (MenuFixture, FindsItemsByTextAndSubmenuPath)
{
    const auto menu = sampleMenu (actions);

    struct Case
    {
        const char* text;
        int id;
    };
    // 0 covers both no match and a row whose id is 0. An item in a submenu needs its path: Dusty
    // alone isn't found, and Clean is found although disabled.
    for (const auto& c : std::initializer_list<Case>{
             {"Duplicate", 1}, {"Tags/Clean", 22}, {"Dusty", 0}, {"Tags", 0}, {"KITS", 0}, {"Tags/Nothing", 0}})
    {
        const auto* item = klomui::findMenuItem (menu, c.text);
        EXPECT_EQ (item == nullptr ? 0 : item->itemID, c.id) << c.text;
    }
}
