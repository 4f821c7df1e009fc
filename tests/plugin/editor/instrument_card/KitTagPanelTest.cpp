/*
 * Builds the panel over a small in-memory kit and checks its layout, the rows it lists for a
 * search text, and what picking a row or pressing Return does to the kit. The kit's tags live in
 * the test: the panel reads them through one callback and changes them through two others, so the
 * expected rows mirror the kit as it stands at that moment. Text and Return reach the panel as
 * posted messages, so the message loop has to run before the rows or the picks are read.
 */
#include "plugin/editor/instrument_card/KitTagPanel.h"

#include <gtest/gtest.h>

/* The kit tag panel: filtering, offering a new tag, picking and "No tag",
   with the kit's tags kept by the test. */

namespace tag_panel_test
{
/** Delivers the field's posted text and Return messages. */
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }

// The callbacks handed to the panel capture this object's address, so a Kit must outlive its panel
// and must not move. The tests declare it before the panel, which destroys it after.
struct Kit
{
    juce::StringArray tags;
    juce::StringArray picks;

    std::unique_ptr<KitTagPanel> panel (const juce::StringArray& known)
    {
        return std::make_unique<KitTagPanel> (
            "Tags of \"kit\"", known, [this] { return tags; },
            [this] (const juce::String& tag)
            {
                picks.add (tag);

                // A pick toggles and ignores case, so picking "punchy" while "PUNCHY" is held
                // takes the tag off.
                if (tags.contains (tag, true))
                    tags.removeString (tag, true);
                else
                    tags.add (tag);
            },
            [this] { tags.clear(); });
    }
};
} // namespace tag_panel_test

TEST (KitTagPanel, LayoutOfThe240By313Panel)
{
    tag_panel_test::Kit kit;
    auto panel = kit.panel ({});
    EXPECT_EQ (panel->getWidth(), 240);
    EXPECT_EQ (panel->getHeight(), 313);
    EXPECT_EQ (panel->searchField.getBounds(), juce::Rectangle<int> (8, 32, 224, 24));
    EXPECT_EQ (panel->list.getBounds(), juce::Rectangle<int> (8, 62, 224, 208));
    EXPECT_EQ (panel->noTagRow.getBounds(), juce::Rectangle<int> (8, 279, 224, 26));
}

TEST (KitTagPanel, SearchFiltersAndOffersNewTags)
{
    tag_panel_test::Kit kit;
    kit.tags = {"SPUN"};
    auto panel = kit.panel ({"LO-FI", "PUNCHY", "SPUN"});
    EXPECT_EQ (panel->describeRows().joinIntoString ("|"), "- LO-FI|- PUNCHY|t SPUN|- No tag");

    // In a row, "t" marks a ticked tag and "+" the offer of a new one. "pun" matches two tags but
    // equals neither, so "PUN" is offered; "punchy " equals a listed tag once trimmed, so there is
    // no offer. "lo fi" does not match "LO-FI".
    const struct
    {
        const char* typed;
        const char* rows;
    } cases[] = {{"pun", "- PUNCHY|t SPUN|- + PUN|- No tag"},
                 {"punchy ", "- PUNCHY|- No tag"},
                 {"lo fi", "- + LO FI|- No tag"},
                 {"  ", "- LO-FI|- PUNCHY|t SPUN|- No tag"}};

    for (const auto& c : cases)
    {
        panel->searchField.setText (c.typed, true);
        tag_panel_test::settle();
        EXPECT_EQ (panel->describeRows().joinIntoString ("|"), c.rows) << c.typed;
    }

    // Picking the offered new tag applies it, keeps it listed and empties the search.
    panel->searchField.setText ("lo fi", true);
    tag_panel_test::settle();
    panel->rows[0]->onClick();
    EXPECT_EQ (kit.picks.joinIntoString ("|"), "LO FI");
    EXPECT_TRUE (panel->searchField.isEmpty());
    EXPECT_EQ (panel->describeRows().joinIntoString ("|"), "t LO FI|- LO-FI|- PUNCHY|t SPUN|- No tag");

    // Return picks the listed entry in its own form.
    kit.picks.clear();
    panel->searchField.setText ("punchy", true);
    panel->searchField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    tag_panel_test::settle();
    EXPECT_EQ (kit.picks.joinIntoString ("|"), "PUNCHY");

    // Blank and Return: nothing.
    panel->searchField.setText ("   ", true);
    panel->searchField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    tag_panel_test::settle();
    EXPECT_EQ (kit.picks.size(), 1);

    // "No tag" clears every tag and every tick.
    panel->noTagRow.onClick();
    EXPECT_TRUE (kit.tags.isEmpty());
    // "LO FI" is neither a known tag nor on the kit by now, yet the open panel goes on listing it,
    // unticked.
    EXPECT_EQ (panel->describeRows().joinIntoString ("|"), "- LO FI|- LO-FI|- PUNCHY|- SPUN|t No tag");
}

TEST (KitTagPanel, ALongListScrollsInsideItsArea)
{
    tag_panel_test::Kit kit;
    juce::StringArray many;

    for (int i = 0; i < 30; ++i)
        many.add ("TAG " + juce::String (i));

    auto panel = kit.panel (many);
    // Thirty rows of 26 px make 780 px of content in a 208-px view, which shows eight rows.
    EXPECT_EQ (panel->listContent.getHeight(), 30 * 26);
    EXPECT_EQ (panel->list.getHeight(), 208);
    EXPECT_TRUE (panel->list.isVerticalScrollBarShown());
    EXPECT_EQ (panel->noTagRow.getY(), 279);
}

TEST (KitTagPanel, TagsAreNormalisedAndMerged)
{
    // Commas, tabs and line ends count as spaces, the ends are trimmed and the letters raised.
    EXPECT_EQ (KitTagPanel::normaliseTag (" lo,fi\tkeys\r\n"), "LO FI KEYS");
    // "AIRY" and "airy" merge into one entry, and the result is sorted.
    EXPECT_EQ (KitTagPanel::mergeTags ({"PUNCHY", "AIRY"}, {"airy", "BOLD"}).joinIntoString ("|"), "AIRY|BOLD|PUNCHY");
}
