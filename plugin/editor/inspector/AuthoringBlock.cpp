/*
 * Shows and edits two free-text notes of an instrument under a title line that folds. Text travels
 * from the bound node into the editors on loading and back on committing, which happens when an
 * editor loses the focus or another node is bound. Until then edits live in the editors alone, so
 * a reload drops them. Folding changes the natural height, and the owner is told so that it can
 * lay out again.
 */
#include "plugin/editor/inspector/AuthoringBlock.h"

#include "plugin/model/LayoutNoteIDs.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"

namespace
{
namespace N = klom::LayoutNoteIDs;

void setUpNoteEditor (juce::TextEditor& editor, const juce::String& placeholder)
{
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setScrollbarsShown (true);
    editor.setFont (klomui::font (2, false));
    editor.setColour (juce::TextEditor::backgroundColourId, klomui::tone (0));
    editor.setColour (juce::TextEditor::textColourId, klomui::tone (6));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setTextToShowWhenEmpty (placeholder, klomui::tone (6));
}

// The focus may sit on a child component inside the text editor, so being its parent counts as
// well.
bool holdsFocus (juce::Component& editor)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &editor || editor.isParentOf (focused));
}
} // namespace

AuthoringBlock::AuthoringBlock (PluginProcessor& processorToUse)
    : processor (processorToUse)
{
    setUpNoteEditor (doesEditor, "what this instrument does");
    setUpNoteEditor (notesEditor, "notes");

    for (auto* editor : {&doesEditor, &notesEditor})
    {
        editor->addListener (this);
        addChildComponent (*editor);
    }
}

AuthoringBlock::~AuthoringBlock()
{
    // Unhooked first, so that a focus loss during the teardown cannot call commitNotes on a block
    // that is half gone.
    doesEditor.removeListener (this);
    notesEditor.removeListener (this);
}

void AuthoringBlock::showEditors()
{
    doesEditor.setVisible (open && node.isValid());
    notesEditor.setVisible (open && node.isValid());
}

void AuthoringBlock::loadNotes()
{
    doesEditor.setText (node.isValid() ? node[N::authorDoes].toString() : juce::String(), false);
    notesEditor.setText (node.isValid() ? node[N::authorNotes].toString() : juce::String(), false);
    showEditors();
}

void AuthoringBlock::commitNotes()
{
    if (!node.isValid())
        return;

    const auto does = doesEditor.getText(), notes = notesEditor.getText();

    // A missing property reads as an empty string, so an untouched empty note counts as unchanged.
    // Returning here keeps a mere focus change out of the undo history.
    if (does == node[N::authorDoes].toString() && notes == node[N::authorNotes].toString())
        return;

    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Authoring notes");

    for (const auto& [key, text] : {std::pair (N::authorDoes, does), std::pair (N::authorNotes, notes)})
    {
        if (text == node[key].toString())
            continue;

        if (text.isEmpty())
            node.removeProperty (key, &undo);
        else
            node.setProperty (key, text, &undo);
    }

    // Closes the step, so that whatever is changed next does not join the notes in one undo.
    undo.beginNewTransaction();
}

void AuthoringBlock::bind (const juce::ValueTree& source)
{
    // Trees compare equal when they share the same underlying node, not when their contents match.
    // Reloading while the user types would wipe the unsaved text.
    if (source == node)
    {
        if (!holdsFocus (doesEditor) && !holdsFocus (notesEditor))
            loadNotes();

        return;
    }

    // Must run before the node is replaced: commitNotes writes to the bound node, and would
    // otherwise put the old instrument's text into the new one.
    commitNotes();
    node = source;
    loadNotes();
}

void AuthoringBlock::paint (juce::Graphics& g)
{
    klomui::fillPanel (g, getLocalBounds(), true, true);
    const int w = getWidth();
    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (3, true));
    g.drawText (juce::String (open ? "v" : ">") + "  AUTHORING (TMP)", juce::Rectangle<int> (8, 0, w - 16, 28),
                juce::Justification::centredLeft, true);

    if (!open)
        return;

    g.setFont (klomui::font (3, false));
    g.drawText ("WHAT IT DOES", juce::Rectangle<int> (8, 28, w - 16, 14), juce::Justification::centredLeft, true);
    g.drawText ("NOTES", juce::Rectangle<int> (8, 104, w - 16, 14), juce::Justification::centredLeft, true);
}

void AuthoringBlock::resized()
{
    // The offsets follow the captions in paint: 28 + 14 = 42 and 104 + 14 = 118. The lower editor
    // ends at 190, and 8 px of margin make the 198 of getNaturalSize.
    const int w = getWidth();
    doesEditor.setBounds (8, 42, w - 16, 56);
    notesEditor.setBounds (8, 118, w - 16, 72);
}

juce::Point<int> AuthoringBlock::getNaturalSize (klomui::SizeHint) { return {-1, open ? 198 : 28}; }

void AuthoringBlock::mouseUp (const juce::MouseEvent& e)
{
    const int w = getWidth();

    if (e.mouseWasDraggedSinceMouseDown() || e.x < 8 || e.x >= w - 8 || e.y < 0 || e.y > 27)
        return;

    open = !open;
    showEditors();
    resized();
    repaint();

    if (onFoldChanged)
        onFoldChanged();
}
