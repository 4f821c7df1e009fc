/*
 * Closing hands control to the owner's callback; destruction lets go of the constrainer and
 * callback before the content is deleted.
 */
#include "plugin/processor/peer/DetachedEditorWindow.h"

DetachedEditorWindow::DetachedEditorWindow (const juce::String& title, juce::Colour background, int buttons)
    : juce::DocumentWindow (title, background, buttons)
{
}

DetachedEditorWindow::~DetachedEditorWindow()
{
    setConstrainer (nullptr);
    onClose = nullptr;
    clearContentComponent();
}

void DetachedEditorWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
