#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A desktop window of its own for the plug-in's editor, opened when a peer of
    the room asks to see an instance whose host shows no editor. The close
    button only tells the owner, which deletes the window later. */
class DetachedEditorWindow : public juce::DocumentWindow
{
public:
    DetachedEditorWindow (const juce::String& title, juce::Colour background, int buttons);

    /** Drops the constrainer first: it belongs to the editor, which the window
        deletes with its content. */
    ~DetachedEditorWindow() override;

    void closeButtonPressed() override;

    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetachedEditorWindow)
};
