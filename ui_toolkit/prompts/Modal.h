#pragma once

#include "ui_toolkit/layout/Frame.h"

#include <functional>
#include <memory>

namespace klomui
{
/** One prompt of the editor's modal: what it says, which field and buttons it
    shows, and the content it carries while it is open. */
struct ModalOptions
{
    juce::String title;
    juce::String message;
    juce::String confirmText{"OK"};
    /** An empty text hides the cancel button. */
    juce::String cancelText{"CANCEL"};
    bool withTextField = false;
    juce::String initialText;
    juce::String placeholder;
    /** The confirm button takes the alert role instead of the inverse one. */
    bool danger = false;
    /** Shown between the field and the buttons; shared while the prompt is open. */
    std::shared_ptr<juce::Component> content;
    /** Called with the field's whole text after each edit by the user. */
    std::function<void (const juce::String&)> onTextChange;
};

/** The editor's one in-window prompt: a veil over the whole editor with a
    centred card (title, message, optional field and content, one or two
    buttons). Each prompt is answered once, with whether the user confirmed and
    the field's text; the answer is taken out before it runs, so it may open the
    next prompt. */
class Modal : public Frame
{
public:
    Modal();
    ~Modal() override;

    std::function<void()> onVisibilityChanged;
    ModalOptions options;
    std::function<void (bool, juce::String)> onResult;
    Frame card;
    Frame titleStrip;
    Frame messageStrip;
    Frame contentHolder;
    Frame buttonRow;
    juce::TextEditor textField;
    juce::TextButton cancelButton;
    juce::TextButton confirmButton;

    /** Opens a prompt; an open one is first answered with false. */
    void show (ModalOptions newOptions, std::function<void (bool, juce::String)> callback);

    /** Ends the open prompt; does nothing while hidden. */
    void close (bool confirmed);

    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void parentSizeChanged() override;

private:
    void releaseContent();

    JUCE_DECLARE_NON_COPYABLE (Modal)
};

/** The component itself when it is a modal, else the first modal among its
    children, depth first in child order; null when there is none. */
Modal* findModal (juce::Component& component);

/** Asks the modal of the component's window to confirm an action; onConfirm runs
    only on a confirmation. Without a modal in the window nothing happens. */
void confirm (juce::Component& component, const juce::String& title, const juce::String& message,
              const juce::String& confirmText, std::function<void()> onConfirm, bool danger);

/** Tells the user something that needs no answer but OK: in the modal of the
    component's window, or in an alert window of its own when the window has no
    modal. */
void showModalNotice (juce::Component& component, const juce::String& title, const juce::String& message);
} // namespace klomui
