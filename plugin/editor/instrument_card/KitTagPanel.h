#pragma once

#include "ui_toolkit/layout/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The small searchable list in which a kit gets its tags (or the kit saved
    next chooses them): the known tags with a tick on those the kit has, a
    filter as the user types, a "+ TAG" row for a new tag and a fixed "No tag"
    row. Each pick applies at once; the panel stays open until its call-out
    is dismissed. The kit row opens it; it holds only callbacks into the row.
    Message thread only. */
class KitTagPanel : public juce::Component, private juce::TextEditor::Listener
{
public:
    KitTagPanel (juce::String title, juce::StringArray knownTags, std::function<juce::StringArray()> getSelected,
                 std::function<void (const juce::String&)> onPick, std::function<void()> onNoTag);
    ~KitTagPanel() override;

    /** Builds a panel and shows it in a call-out pointing at the anchor, with its look. */
    static void show (juce::Component& anchor, const juce::String& title, const juce::StringArray& knownTags,
                      std::function<juce::StringArray()> getSelected, std::function<void (const juce::String&)> onPick,
                      std::function<void()> onNoTag);

    /** A tag as stored (the kit tags' own rule): CR, LF, tab and comma as blanks, trimmed, upper-cased. */
    static juce::String normaliseTag (const juce::String& text);
    /** The tags with the new ones added, unique without regard to case, in natural order (the kit tags' own rule). */
    static juce::StringArray mergeTags (const juce::StringArray& tags, const juce::StringArray& added);

    /** Recreates the rows from the search text and the kit's tags. */
    void rebuild();
    /** Appends one row: its label, its tick and the tag a click picks. */
    void addRow (const juce::String& label, bool ticked, const juce::String& tag);
    /** Applies the tag, keeps a new one listed and empties the search. */
    void pick (const juce::String& tag);
    static void paintRow (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& label, bool hovered,
                          bool ticked);

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String title;
    juce::TextEditor searchField;
    juce::Viewport list;
    juce::Component listContent;
    juce::OwnedArray<klomui::Clickable> rows;
    klomui::Clickable noTagRow;
    juce::StringArray offeredTags;
    std::function<juce::StringArray()> getSelected;
    std::function<void (const juce::String&)> onPick;
    std::function<void()> onNoTag;

    /** The labels and ticks of the rows, for tests: "<t|-> label". */
    juce::StringArray describeRows();

    static constexpr int rowHeight = 26;

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    bool isSelected (const juce::String& tag);
    void layOutRows();

    /** The rows' own ticks, as painted. */
    std::vector<bool> ticks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KitTagPanel)
};
