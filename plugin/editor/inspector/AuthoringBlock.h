#pragma once

#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** A foldable pair of free-text notes on an instrument's `SOUND_SOURCE`:
    what the instrument does, and notes. The owner binds the node; the notes
    are written, as one undo step "Authoring notes", when an editor loses the
    focus, and Escape reloads both from the node. Message thread only. */
class AuthoringBlock : public juce::Component, public klomui::Measurable, public juce::TextEditor::Listener
{
public:
    explicit AuthoringBlock (PluginProcessor& processor);
    ~AuthoringBlock() override;

    /** The user folded or unfolded the block. */
    std::function<void()> onFoldChanged;

    PluginProcessor& processor;
    /** The bound `SOUND_SOURCE`; invalid: none. */
    juce::ValueTree node;
    bool open = false;
    juce::TextEditor doesEditor;
    juce::TextEditor notesEditor;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Point<int> getNaturalSize (klomui::SizeHint) override;
    void textEditorFocusLost (juce::TextEditor&) override { commitNotes(); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { loadNotes(); }

    /** Puts the node's notes in the editors (without notifying) and shows them when open and bound. */
    void loadNotes();
    /** Writes what changed, as one named undo step; an emptied note loses its property. */
    void commitNotes();
    /** Binds a node: the same node reloads unless an editor has the focus; another is committed first. */
    void bind (const juce::ValueTree& source);

private:
    void showEditors();
};
