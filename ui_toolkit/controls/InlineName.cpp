/*
 * Paints a name and keeps a hidden child text editor over it for renaming. Opening fills and
 * focuses the editor; Return, Escape and loss of focus all hide it, and only Return reports the
 * text.
 */
#include "ui_toolkit/controls/InlineName.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

InlineName::InlineName()
{
    editor.setFont (klomui::font (textSize, false));
    editor.addListener (this);
    addChildComponent (editor);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
}

void InlineName::startEditing()
{
    // Set again on each opening, because textSize is public and may have changed since the
    // constructor ran.
    editor.setFont (klomui::font (textSize, false));
    editor.setText (getEditText ? getEditText() : getText ? getText() : juce::String(), false);
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    editor.selectAll();
    repaint();
}

void InlineName::mouseDoubleClick (const juce::MouseEvent&) { startEditing(); }

void InlineName::paint (juce::Graphics& g)
{
    if (editor.isVisible() || !getText)
        return;

    g.setColour (klomui::tone (tone));
    g.setFont (klomui::font (textSize, false));
    g.drawText (getText(), getLocalBounds(), juce::Justification (justification), true);
}

void InlineName::resized()
{
    // At most 22 px high and centred: in a 30 px component the editor sits at y 4.
    const auto h = juce::jmin (getHeight(), 22);
    editor.setBounds (0, (getHeight() - h) / 2, getWidth(), h);
}

void InlineName::closeEditor()
{
    editor.setVisible (false);
    repaint();
}

void InlineName::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Read before hiding: hiding moves the focus away, which closes without renaming.
    const auto text = editor.getText();
    closeEditor();

    // The text is passed on as typed, even when empty or unchanged.
    if (onRename)
        onRename (text);
}

void InlineName::textEditorEscapeKeyPressed (juce::TextEditor&) { closeEditor(); }

void InlineName::textEditorFocusLost (juce::TextEditor&) { closeEditor(); }
