/*
 * Makes a borderless label whose editor is styled at the moment it opens, and lets one chosen
 * component keep receiving events while the editor is modal.
 */
#include "ui_toolkit/icons/CommonLabel.h"

CommonLabel::CommonLabel (const juce::String& text, juce::Justification justification)
    : juce::Label ({}, {})
{
    setText (text, juce::dontSendNotification);
    setJustificationType (justification);
    setBorderSize ({0, 0, 0, 0});

    onEditorShow = [this]
    {
        auto* editor = getCurrentTextEditor();
        // The label hands out a null editor when none is open, and there is nothing to style then.
        if (editor == nullptr)
            return;

        editor->setJustification (getJustificationType());
        editor->setBorder (getBorderSize());
        editor->setIndents (0, 0);
        editor->selectAll();

        const auto white = juce::Colour (0xFFFFFFFF);
        const auto blue = juce::Colour (0xFF2563EB);
        editor->setColour (juce::TextEditor::textColourId, white);
        editor->setColour (juce::CaretComponent::caretColourId, white);
        editor->setColour (juce::TextEditor::highlightedTextColourId, white);
        editor->setColour (juce::TextEditor::highlightColourId, blue.withAlpha ((juce::uint8)0x66));
        editor->setColour (juce::TextEditor::outlineColourId, blue);
        // Setting textColourId affects text inserted later, so what the editor already holds has
        // to be recoloured here.
        editor->applyColourToAllText (white);

        editor->onTextChange = [this]
        {
            if (onEditTextChange)
                onEditTextChange();
        };
    };
}

bool CommonLabel::canModalEventBeSentToComponent (const juce::Component* component)
{
    // Without the null test, an unset pass-through would compare equal to a null component and let
    // it through.
    return modalPassThrough != nullptr && (modalPassThrough == component || modalPassThrough->isParentOf (component));
}
