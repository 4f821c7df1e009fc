#include "plugin/editor/shell/WindowFocusKeeper.h"

WindowFocusKeeper::WindowFocusKeeper (juce::Component& editorToKeep)
    : editor (editorToKeep)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

WindowFocusKeeper::~WindowFocusKeeper() { juce::Desktop::getInstance().removeFocusChangeListener (this); }

void WindowFocusKeeper::keysMoved() { note (juce::Component::getCurrentlyFocusedComponent()); }

// Told later, through the message loop: the moves inside the editor that
// focusOfChildComponentChanged does not report (from one field to another).
void WindowFocusKeeper::globalFocusChanged (juce::Component* focused) { note (focused); }

void WindowFocusKeeper::note (juce::Component* focused)
{
    // The editor taking the keys is what editorTookKeys judges.
    if (focused == &editor)
        return;

    const auto isField =
        focused != nullptr && editor.isParentOf (focused) && dynamic_cast<juce::TextEditor*> (focused) != nullptr;
    field = isField ? focused : nullptr;
}

void WindowFocusKeeper::editorTookKeys (juce::Component::FocusChangeType cause)
{
    auto* typedInto = field.getComponent();
    field = nullptr;

    // A click on the editor or a Tab key moves the keys on purpose.
    if (cause != juce::Component::focusChangedDirectly || typedInto == nullptr)
        return;

    if (typedInto->isShowing() && typedInto->isEnabled() && typedInto->getWantsKeyboardFocus())
        typedInto->grabKeyboardFocus();
}
