/*
 * Shows a searchable tag list whose real state lives behind the caller's callbacks. Typing, a pick
 * and clearing the tags all end in rebuild(), which throws the rows away and makes new ones from
 * the offered tags, the normalised search text and what getSelected reports at that moment. The
 * rows and their ticks are parallel lists filled together in addRow() and placed by layOutRows().
 * A pick goes to the callback first and is then read back, so the ticks show what the owner
 * accepted.
 */
#include "plugin/editor/instrument_card/KitTagPanel.h"

#include "plugin/model/kit/KitTags.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Popup.h"

KitTagPanel::KitTagPanel (juce::String titleText, juce::StringArray knownTags,
                          std::function<juce::StringArray()> selected,
                          std::function<void (const juce::String&)> pickTag, std::function<void()> clearTags)
    : title (std::move (titleText))
    , offeredTags (std::move (knownTags))
    , getSelected (std::move (selected))
    , onPick (std::move (pickTag))
    , onNoTag (std::move (clearTags))
{
    searchField.setFont (klomui::font (2, false));
    searchField.setTextToShowWhenEmpty ("search or add a tag", klomui::tone (8));
    searchField.setColour (juce::TextEditor::backgroundColourId, klomui::tone (0));
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchField.addListener (this);
    addAndMakeVisible (searchField);

    // The false leaves ownership here: listContent is a member, so the viewport must not delete
    // it.
    list.setViewedComponent (&listContent, false);
    list.setScrollBarsShown (true, false);
    list.setScrollBarThickness (8);
    addAndMakeVisible (list);

    noTagRow.getProperties().set ("klomui.role", 0);
    noTagRow.setRepaintsOnMouseActivity (true);
    // This tick is asked for at each paint, so a repaint is enough to update it. The rows above
    // hold a copied tick and need rebuild().
    noTagRow.painter = [this] (juce::Graphics& g, juce::Rectangle<int> bounds)
    { paintRow (g, bounds, "No tag", noTagRow.isMouseOver(), getSelected == nullptr || getSelected().isEmpty()); };
    noTagRow.onClick = [this]
    {
        if (onNoTag)
            onNoTag();

        rebuild();
        searchField.grabKeyboardFocus();
    };
    addAndMakeVisible (noTagRow);

    // At 313 high the 8 pixel margins leave 297: 24 title, 24 search, 6 gap, 208 list (eight rows
    // of 26) and 26 for "No tag", with 9 spare above that last row. setSize() runs resized() while
    // there are no rows yet; rebuild() then lays out the first ones.
    setSize (240, 313);
    rebuild();
}

KitTagPanel::~KitTagPanel() { searchField.removeListener (this); }

void KitTagPanel::show (juce::Component& anchor, const juce::String& title, const juce::StringArray& knownTags,
                        std::function<juce::StringArray()> getSelected,
                        std::function<void (const juce::String&)> onPick, std::function<void()> onNoTag)
{
    klomui::showPopup (std::make_unique<KitTagPanel> (title, knownTags, std::move (getSelected), std::move (onPick),
                                                      std::move (onNoTag)),
                       anchor.getScreenBounds(), &anchor.getLookAndFeel());
}

juce::String KitTagPanel::normaliseTag (const juce::String& text) { return klom::kit_tags::normalise (text); }

juce::StringArray KitTagPanel::mergeTags (const juce::StringArray& tags, const juce::StringArray& added)
{
    return klom::kit_tags::mergeSorted (tags, added);
}

// Compares without regard to case, so "rock" from the callback ticks "ROCK". With no callback
// nothing is ticked.
bool KitTagPanel::isSelected (const juce::String& tag)
{
    return getSelected != nullptr && getSelected().contains (tag, true);
}

//==============================================================================
void KitTagPanel::rebuild()
{
    // The content only points at the rows, which the rows array owns, so they are detached before
    // clear() deletes them.
    listContent.removeAllChildren();
    rows.clear();
    ticks.clear();

    // Text of blanks alone normalises to empty and so lists every offered tag.
    const auto query = normaliseTag (searchField.getText());

    for (const auto& entry : offeredTags)
        if (query.isEmpty() || entry.containsIgnoreCase (query))
            addRow (entry, isSelected (entry), entry);

    // The test is for the whole tag, not a part: with "ROCK" offered, typing "ro" shows "ROCK" and
    // also "+ RO", while "rock" shows no "+" row.
    if (query.isNotEmpty() && !offeredTags.contains (query, true))
        addRow ("+ " + query, false, query);

    layOutRows();
    noTagRow.repaint();
    repaint();
}

void KitTagPanel::addRow (const juce::String& label, bool ticked, const juce::String& tag)
{
    auto* row = rows.add (new klomui::Clickable());
    row->setRepaintsOnMouseActivity (true);
    // The painter may keep the bare row pointer because it belongs to that row. The tick is
    // captured by value and stays fixed until the next rebuild().
    row->painter = [row, label, ticked] (juce::Graphics& g, juce::Rectangle<int> bounds)
    { paintRow (g, bounds, label, row->isMouseOver(), ticked); };
    row->onClick = [this, tag] { pick (tag); };
    row->getProperties().set ("label", label);
    ticks.push_back (ticked);
    listContent.addAndMakeVisible (row);
}

// The tag may be a reference into the clicked row's own lambda, which rebuild() deletes. Keep
// everything that reads it above that call.
void KitTagPanel::pick (const juce::String& tag)
{
    if (onPick)
        onPick (tag);

    if (!offeredTags.contains (tag, true))
        offeredTags = mergeTags (offeredTags, {tag});

    // setText also forgets the field's undo history.
    searchField.setText ({}, false);
    searchField.repaint();
    // The search was cleared without a change message, so textEditorTextChanged() does not run and
    // the rows have to be rebuilt here.
    rebuild();
    searchField.grabKeyboardFocus();
}

// With ROCK selected, JAZZ not, and an empty search, this gives "- JAZZ", "t ROCK", "- No tag", in
// the order of offeredTags. "No tag" comes last and is worked out afresh, since it has no entry in
// ticks.
juce::StringArray KitTagPanel::describeRows()
{
    juce::StringArray lines;

    for (int i = 0; i < rows.size(); ++i)
        lines.add ((ticks[(size_t)i] ? "t " : "- ") + rows[i]->getProperties()["label"].toString());

    lines.add ((getSelected == nullptr || getSelected().isEmpty() ? "t " : "- ") + juce::String ("No tag"));
    return lines;
}

//==============================================================================
void KitTagPanel::textEditorTextChanged (juce::TextEditor&) { rebuild(); }

void KitTagPanel::textEditorReturnKeyPressed (juce::TextEditor&)
{
    const auto typed = normaliseTag (searchField.getText());

    if (typed.isEmpty())
        return;

    // A tag already offered is passed on in its listed spelling. A partial match does not count:
    // Return on "ro" adds "RO" even when "ROCK" is the one row shown.
    for (const auto& entry : offeredTags)
    {
        if (entry.equalsIgnoreCase (typed))
        {
            pick (entry);
            return;
        }
    }

    pick (typed);
}

void KitTagPanel::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void KitTagPanel::parentHierarchyChanged()
{
    // JUCE also calls this when the panel is taken out of its parent, and then there is nothing to
    // focus.
    if (getParentComponent() == nullptr)
        return;

    // Focus can be taken only once the panel is on screen, which may not be so during this call,
    // so it waits for a later message. The panel may be gone by then, hence the weak reference.
    juce::WeakReference<KitTagPanel> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (weak != nullptr && weak->isShowing())
                weak->searchField.grabKeyboardFocus();
        });
}

//==============================================================================
void KitTagPanel::resized()
{
    // Height is handed out from the top, each part taking what is left, so no size goes negative.
    // At 100 high, 84 remain: title 24, search 24, gap 6, list 30 and nothing for "No tag".
    const auto w = getWidth();
    const auto c = juce::jmax (0, getHeight() - 16);
    const auto d = w >= 17 ? w - 16 : 0;

    const auto t = juce::jmin (24, c);
    const auto s = juce::jmin (24, c - t);
    const auto g = juce::jmin (6, c - t - s);
    const auto l = juce::jmin (208, c - t - s - g);
    const auto f = juce::jmin (26, c - t - s - g - l);

    searchField.setBounds (8, 8 + t, d, s);
    list.setBounds (8, 8 + t + s + g, d, l);
    // Placed from the bottom edge, not below the list, so spare height falls between the two.
    noTagRow.setBounds (8, c - f + 8, d, f);
    layOutRows();
}

void KitTagPanel::layOutRows()
{
    // The viewport's visible width shrinks while its scroll bar shows, which keeps the rows clear
    // of the bar.
    const auto width = list.getMaximumVisibleWidth();

    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * i, width, rowHeight);

    listContent.setSize (width, rowHeight * rows.size());
}

void KitTagPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.setColour (klomui::tone (7));
    g.setFont (klomui::font (2, true));
    g.drawText (title, 8, 8, juce::jmax (0, w - 16), juce::jmin (24, juce::jmax (0, h - 16)),
                juce::Justification::centredLeft, true);
    g.setColour (klomui::tone (5));
    // At the default height the line is at 275, between the list's end at 270 and the "No tag" row
    // at 279.
    g.fillRect (8, h - 38, w - 16, 1);
}

void KitTagPanel::paintRow (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& label, bool hovered,
                            bool ticked)
{
    const auto x = (float)row.getX();
    const auto y = (float)row.getY();
    const auto h = (float)row.getHeight();

    if (hovered)
    {
        g.setColour (klomui::tone (3));
        g.fillRoundedRectangle (row.toFloat(), 6.0f);
    }

    if (ticked)
    {
        juce::Path tick;
        tick.startNewSubPath (x + 9.0f, y + h / 2.0f);
        tick.lineTo (x + 12.8f, y + h / 2.0f + 5.0f);
        tick.lineTo (x + 19.0f, y + h / 2.0f - 5.0f);
        g.setColour (klomui::tone (6));
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (2, false));
    // The label starts at 30 whether ticked or not, so the texts line up; the tick ends at 19. The
    // 36 is that 30 plus 6 free on the right.
    g.drawText (label, row.getX() + 30, row.getY(), juce::jmax (0, row.getWidth() - 36), row.getHeight(),
                juce::Justification::centredLeft, true);
}
