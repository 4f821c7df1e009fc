#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the keys with the text field a click gave them to when the window's
    own focus arrives after that click. Where the framework moves the display's
    focus itself (a plug-in window inside a host's, a display without a window
    manager), the field takes the keys during the press and the window hears of
    its focus a moment later; on a window's first focus the framework then hands
    the keys to the editor, and what the user types next is lost. Message
    thread. */
class WindowFocusKeeper : private juce::FocusChangeListener
{
public:
    explicit WindowFocusKeeper (juce::Component& editorToKeep);
    ~WindowFocusKeeper() override;

    /** From the editor's focusOfChildComponentChanged: the keys moved inside it. */
    void keysMoved();

    /** From the editor's focusGained: gives the keys back to the field that had
        them when the editor took them without a click or a key. */
    void editorTookKeys (juce::Component::FocusChangeType cause);

private:
    void globalFocusChanged (juce::Component* focused) override;
    void note (juce::Component* focused);

    juce::Component& editor;
    /** The text field inside the editor that holds the keys, while it does. */
    juce::Component::SafePointer<juce::Component> field;
};
