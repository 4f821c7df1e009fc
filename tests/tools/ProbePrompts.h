#pragma once

// The editor probe's view of titled components, button texts, typing and the
// editor's modal prompt with the preset save prompt's matches.

#include "ProbeEditorDriver.h"
#include "plugin/editor/presets/PresetSavePrompt.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "ui_toolkit/prompts/Modal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vq_probe
{
class PromptDriver
{
public:
    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (PluginEditor& editor, const juce::StringArray& words, const juce::String& rest)
    {
        const auto& command = words[0];

        if (command == "titled")
            return titled (editor, rest);

        if (command == "text")
            return buttonText (editor, {words[1].getIntValue(), words[2].getIntValue()});

        if (command == "type")
            return type (editor, rest);

        if (command == "modal")
            return modal (editor);

        if (command == "matches")
            return matches (editor);

        return {};
    }

    /** The first component under the window whose title or button text is TEXT. */
    static juce::String titled (juce::Component& editor, const juce::String& text)
    {
        juce::Component* found = nullptr;

        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (found != nullptr)
                return;

            const auto* button = dynamic_cast<juce::Button*> (&c);

            if (c.getTitle() == text || (button != nullptr && button->getButtonText() == text))
            {
                found = &c;
                return;
            }

            for (auto* child : c.getChildren())
                walk (*child);
        };

        walk (editor);

        if (found == nullptr)
            return "VQ_NONE";

        const auto area = found == &editor ? editor.getLocalBounds()
                                           : editor.getLocalArea (found->getParentComponent(), found->getBounds());
        return "VQ_FOUND " + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " +
               juce::String (area.getWidth()) + " " + juce::String (area.getHeight()) + " " +
               (found->isShowing() ? "1" : "0");
    }

    /** Each character as a key press to the window's focused component, once a
        focus still on its way has been handled. */
    static juce::String typeInto (juce::Component& window, const juce::String& text)
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return "VQ_ERROR no window";

        EditorDriver::settleFocusBeforeKeys (window);

        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            peer->handleKeyPress (juce::KeyPress ((int)c, juce::ModifierKeys(), c));
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return "VQ_OK";
    }

private:
    static juce::String buttonText (PluginEditor& editor, juce::Point<int> at)
    {
        // Labels follow at paint time: paint the editor first.
        editor.createComponentSnapshot (editor.getLocalBounds(), false);

        for (auto* c = editor.getComponentAt (at); c != nullptr; c = c->getParentComponent())
            if (auto* button = dynamic_cast<juce::Button*> (c))
                return "VQ_TEXT " + button->getButtonText();

        return "VQ_NONE";
    }

    static juce::String type (PluginEditor& editor, const juce::String& text)
    {
        auto* peer = editor.getPeer();

        if (peer == nullptr)
            return "VQ_ERROR no window";

        // A focus the last press moved is handled first, and the keys go where
        // that press put them, as they do for a user.
        EditorDriver::settleFocusBeforeKeys (editor);

        // Keys reach a component only while the window has the display's
        // focus; another window (the shader warm-up's, a hosted one) can hold
        // it, and the focus coming back may move the keys: they are given back.
        if (!peer->isFocused())
        {
            juce::Component::SafePointer<juce::Component> focusedBefore (
                juce::Component::getCurrentlyFocusedComponent());
            EditorDriver::focusWindow (editor);

            if (auto* before = focusedBefore.getComponent();
                before != nullptr && before->isShowing() && juce::Component::getCurrentlyFocusedComponent() != before)
                before->grabKeyboardFocus();
        }

        // Given back to the window, the focus may land on the first component
        // that takes keys (the library) rather than on the prompt: a shown
        // prompt's field keeps the keys, as it does for a user.
        if (auto* shown = klomui::findModal (editor);
            shown != nullptr && shown->isVisible() && shown->textField.isVisible())
            if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
                focused == nullptr || (focused != &shown->textField && !shown->textField.isParentOf (focused)))
                shown->textField.grabKeyboardFocus();

        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            peer->handleKeyPress (juce::KeyPress ((int)c, juce::ModifierKeys(), c));
        }

        // A text field tells of its change through the message loop.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return "VQ_OK";
    }

    static juce::String modal (PluginEditor& editor)
    {
        auto* found = klomui::findModal (editor);

        if (found == nullptr)
            return "VQ_NONE";

        const auto& o = found->options;
        juce::StringArray fields{found->isVisible() ? "1" : "0",
                                 o.title,
                                 o.message,
                                 found->textField.getText(),
                                 found->textField.getTextToShowWhenEmpty(),
                                 found->confirmButton.getButtonText(),
                                 found->cancelButton.getButtonText()};
        // Every answer stays one line.
        for (auto& field : fields)
            field = field.replace ("\r", "").replace ("\n", "\\n");

        return "VQ_MODAL " + fields.joinIntoString ("|");
    }

    static juce::String matches (PluginEditor& editor)
    {
        auto* found = klomui::findModal (editor);

        if (found == nullptr || !found->isVisible())
            return "VQ_MATCHES ";

        if (auto* extras = dynamic_cast<klom::PresetSaveExtras*> (found->options.content.get()))
            return "VQ_MATCHES " + extras->matches.names.joinIntoString ("|");

        return "VQ_MATCHES ";
    }
};
} // namespace vq_probe
