#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A name shown as text that turns into a text field on a double-click; Return
    renames, Escape or clicking elsewhere keeps the old name. */
class InlineName : public juce::Component, public juce::SettableTooltipClient, public juce::TextEditor::Listener
{
public:
    InlineName();

    std::function<juce::String()> getText;
    std::function<juce::String()> getEditText; // the text offered for editing, when it differs
    std::function<void (const juce::String&)> onRename;
    int textSize = 2;
    int tone = 6;
    int justification = juce::Justification::centredLeft;
    juce::TextEditor editor;

    /** Opens the editor with the name selected. */
    void startEditing();

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

private:
    void closeEditor();
};
