#pragma once

// The editor probe's hands on the playfield: real mouse events through the
// window's peer, keys held for every real-time read, key presses, drags run by
// the main layer's drag-and-drop container, and the overlay's state as text.

#include "ProbeWindowEvents.h"
#include "plugin/editor/main/ZoomWidget.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/playfield/PlayfieldTools.h"
#include "plugin/editor/shell/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace vq_probe
{
/** A number as the probe writes it: at most the decimals given, no trailing zeros. */
inline juce::String number (double value, int decimals)
{
    auto text = juce::String (std::abs (value) < 0.5 * std::pow (10.0, -decimals) ? 0.0 : value, decimals);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

class EditorDriver
{
public:
    EditorDriver() = default;

    EditorDriver (const EditorDriver&) = delete;
    EditorDriver& operator= (const EditorDriver&) = delete;

    /** Answers one command about the open editor, or an empty string when the
        command is not one of these. */
    juce::String handle (PluginEditor& editor, const juce::StringArray& words, const juce::String& rest)
    {
        const auto& command = words[0];
        const juce::Point<float> at (words[1].getFloatValue(), words[2].getFloatValue());

        if (command == "down" || command == "drag" || command == "up" || command == "rclick" || command == "dclick")
            return pointer (editor, command, at);

        if ((command == "hold" || command == "release") && words[1].equalsIgnoreCase ("capslock"))
            return holdCapsLock (command == "hold");

        if (command == "hold" || command == "release")
            return holdKey (words[1], command == "hold");

        if (command == "wheel")
            return wheel (editor, at, words[3].getIntValue());

        if (command == "key")
            return pressKey (editor, rest);

        auto& layer = editor.mainLayer;

        if (command == "tomap")
        {
            const auto p = layer.touchField.viewToMap (layer.touchField.getLocalPoint (&editor, at));
            return "VQ_AT " + number (p.x, 4) + " " + number (p.y, 4);
        }

        if (command == "toview")
        {
            const auto p = editor.getLocalPoint (&layer.touchField, layer.touchField.mapToView (at));
            return "VQ_AT " + number (p.x, 2) + " " + number (p.y, 2);
        }

        if (command == "tooltip")
        {
            if (const auto moved = pointer (editor, "move", at); moved != "VQ_OK")
                return moved;

            // The component at the point, not the one under the system pointer:
            // tests beside this one share the display's pointer and may move it.
            layer.tooltipFooter.refresh (editor.getComponentAt (at.roundToInt()));
            return "VQ_TOOLTIP " + layer.tooltipFooter.shownText;
        }

        const auto& overlay = layer.editOverlay;

        if (command == "mode")
            return "VQ_MODE " + juce::String (overlay.editMode);

        if (command == "selection")
        {
            juce::StringArray ids;

            for (const auto id : overlay.padIds)
                ids.add (juce::String (id));

            return "VQ_SELECTION " + juce::String ((int)overlay.selectionKind) + " " +
                   (overlay.instrumentId.isEmpty() ? juce::String ("-") : overlay.instrumentId) + " " +
                   juce::String (overlay.padId) + " " + (ids.isEmpty() ? juce::String ("-") : ids.joinIntoString (","));
        }

        if (command == "grid")
            return "VQ_GRID " + GridSizeBox::stepText();

        if (command == "zoom")
            return "VQ_ZOOM " + paintedZoomText (layer.zoomWidget);

        if (command == "drop")
        {
            const auto text = rest.fromFirstOccurrenceOf (" ", false, false)
                                  .trimStart()
                                  .fromFirstOccurrenceOf (" ", false, false)
                                  .trimStart()
                                  .replace ("\\n", "\n");
            return drop (editor, at, text);
        }

        return {};
    }

private:
    /** The component the last press gave the keys to, while it still exists. */
    static inline juce::Component::SafePointer<juce::Component> lastPressFocus;

    static void restorePressFocus()
    {
        auto* pressed = lastPressFocus.getComponent();

        if (pressed != nullptr && pressed->isShowing() && pressed->getWantsKeyboardFocus() &&
            juce::Component::getCurrentlyFocusedComponent() != pressed)
            pressed->grabKeyboardFocus();
    }

    klom::input::FakeInputState held;
    klom::input::ScopedInputState heldInstalled{held};
    juce::ModifierKeys keyMods;
    juce::ModifierKeys buttons;

    /** What every real-time read sees: the held keys and the buttons down. */
    void publish()
    {
        held.mods = keyMods.withFlags (buttons.getRawFlags());
        juce::ModifierKeys::currentModifiers = held.mods;
    }

    juce::String holdKey (const juce::String& name, bool down)
    {
        const auto key = name.toLowerCase();
        int modifier = 0, code = 0;

        if (key == "shift")
            modifier = juce::ModifierKeys::shiftModifier;
        else if (key == "alt")
            modifier = juce::ModifierKeys::altModifier;
        else if (key == "ctrl")
            modifier = juce::ModifierKeys::ctrlModifier;
        else if (key == "space")
            code = juce::KeyPress::spaceKey;
        else if (key == "escape")
            code = juce::KeyPress::escapeKey;
        else
            return "VQ_ERROR unknown key " + name;

        if (modifier != 0)
            keyMods = down ? keyMods.withFlags (modifier) : keyMods.withoutFlags (modifier);
        else if (down)
            held.heldKeys.addIfNotAlreadyThere (code);
        else
            held.heldKeys.removeAllInstancesOf (code);

        publish();
        return "VQ_OK";
    }

    /** Caps Lock's indicator, on from hold to release. */
    juce::String holdCapsLock (bool on)
    {
        held.capsLock = on;
        return "VQ_OK";
    }

public:
    /** Wheel notches at an editor point, as the window system sends them; up when positive. */
    juce::String wheel (juce::Component& editor, juce::Point<float> at, int notches)
    {
        if (!send (editor, at, buttons))
            return "VQ_ERROR no window";

        auto* peer = editor.getPeer();
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = (notches > 0 ? 1.0f : -1.0f) * 50.0f / 256.0f;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;

        for (int i = 0; i < std::abs (notches); ++i)
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                    peer->getComponent().getLocalPoint (&editor, at), juce::Time::currentTimeMillis(),
                                    details);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return "VQ_OK";
    }

private:
    /** The zoom bar's label as a paint writes it, once its tick has read the view. */
    static juce::String paintedZoomText (ZoomWidget& zoom)
    {
        zoom.timerCallback();
        juce::Image image (juce::Image::ARGB, juce::jmax (1, zoom.getWidth()), juce::jmax (1, zoom.getHeight()), true);
        juce::Graphics g (image);
        zoom.paintEntireComponent (g, true);
        return zoom.paintedPercentText;
    }

public:
    /** A key press as KeyPress::createFromDescription reads it to the window's focused component. */
    static juce::String pressKey (juce::Component& editor, const juce::String& description)
    {
        const auto key = juce::KeyPress::createFromDescription (description);

        if (!key.isValid())
            return "VQ_ERROR unknown key " + description;

        auto* peer = editor.getPeer();

        if (peer == nullptr)
            return "VQ_ERROR no window";

        settleFocusBeforeKeys (editor);
        peer->handleKeyPress (key);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return "VQ_OK";
    }

    /** Files (paths joined by |) dragged from the system over a window's point and dropped there. */
    static juce::String dropFiles (juce::Component& window, juce::Point<float> at, const juce::String& paths)
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return "VQ_ERROR no window";

        juce::ComponentPeer::DragInfo info;
        info.files = juce::StringArray::fromTokens (paths, "|", "");
        info.position = peer->getComponent().getLocalPoint (&window, at).roundToInt();
        peer->handleDragMove (info);
        const auto taken = peer->handleDragDrop (info);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return juce::String ("VQ_DROP ") + (taken ? "1" : "0");
    }

public:
    /** Gives the window the display's focus and waits (3 s at most) until the
        framework has handled it: without a window manager a synthetic press does
        not move the focus, and the display takes the request only once the window
        is shown. The framework hears of the focus through an event that arrives
        later and then hands the keys to a component of its own choosing, so a
        press or key sent before that lands where it would not for a user, whose
        window manager moves the focus before the press reaches the window. */
    static bool focusWindow (juce::Component& window)
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return false;

        // Up to 20 s: a display serving many loaded tests hands the focus over late.
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (!peer->isFocused() && juce::Time::getMillisecondCounter() < end)
        {
            peer->grabFocus();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        const auto now = juce::Time::getMillisecondCounter();
        return handleSentWindowEvents (*peer, juce::jmax (100, (int)(end - juce::jmin (end, now)))) &&
               peer->isFocused();
    }

    /** After a press: when the press moved the display's focus to its window, the
        framework handles that focus late and may hand the keys elsewhere; waits
        for it and gives the keys back to the component the press gave them to. */
    static void settleFocusAfterPress (juce::Component& window, juce::Component* focusedBefore)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        lastPressFocus = focused != focusedBefore ? focused : nullptr;

        if (focused == focusedBefore)
            return;

        if (auto* peer = window.getPeer())
            handleSentWindowEvents (*peer, 3000);

        restorePressFocus();
    }

    /** Before keys: waits for any focus change still on its way and gives the
        keys back to the component the last press gave them to, as they are for a
        user. */
    static void settleFocusBeforeKeys (juce::Component& window)
    {
        if (auto* peer = window.getPeer())
            handleSentWindowEvents (*peer, 3000);

        // Once only: a key may move the focus on purpose (Tab, Escape).
        restorePressFocus();
        lastPressFocus = nullptr;
    }

    /** Sends one event at a point of a window's component with the buttons given (and the held keys). */
    bool send (juce::Component& editor, juce::Point<float> at, juce::ModifierKeys newButtons)
    {
        auto* peer = editor.getPeer();

        if (peer == nullptr)
            return false;

        buttons = newButtons;
        publish();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&editor, at), held.mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        return true;
    }

    /** Real mouse events at a point of a window's component: move, down, drag,
        up, click, rclick or dclick. */
    juce::String pointer (juce::Component& editor, const juce::String& command, juce::Point<float> at)
    {
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
        auto* focusedBefore = juce::Component::getCurrentlyFocusedComponent();
        bool sent = true;

        if (command == "move" || command == "drag")
            sent = send (editor, at, buttons);
        else if (command == "down")
            sent = send (editor, at, buttons) && send (editor, at, left);
        else if (command == "up")
            sent = send (editor, at, {});
        else if (command == "click")
            sent = send (editor, at, {}) && send (editor, at, left) && send (editor, at, {});
        else if (command == "rclick")
            sent = send (editor, at, {}) && send (editor, at, right) && send (editor, at, {});
        else // dclick
            sent = send (editor, at, {}) && send (editor, at, left) && send (editor, at, {}) &&
                   send (editor, at, left) && send (editor, at, {});

        if (!sent)
            return "VQ_ERROR no window";

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        if (command != "move" && command != "drag")
            settleFocusAfterPress (editor, focusedBefore);

        return "VQ_OK";
    }

private:
    /** The target the container would hand a drop at an editor point to. */
    static juce::DragAndDropTarget* targetAt (MainLayer& layer, juce::Point<float> at,
                                              const juce::DragAndDropTarget::SourceDetails& details)
    {
        for (auto* hit = layer.getComponentAt (layer.getLocalPoint (nullptr, at.roundToInt())); hit != nullptr;
             hit = hit->getParentComponent())
            if (auto* target = dynamic_cast<juce::DragAndDropTarget*> (hit))
                if (target->isInterestedInDragSource (details))
                    return target;

        return nullptr;
    }

    juce::String drop (PluginEditor& editor, juce::Point<float> at, const juce::String& text)
    {
        auto& layer = editor.mainLayer;

        if (layer.isDragAndDropActive())
            return "VQ_ERROR a drag is running";

        // The drag starts with a press on the footer, where a press does nothing.
        auto& source = layer.tooltipFooter;
        const auto from = editor.getLocalArea (source.getParentComponent(), source.getBounds()).getCentre().toFloat();

        if (!send (editor, from, {}) || !send (editor, from, juce::ModifierKeys::leftButtonModifier))
            return "VQ_ERROR no window";

        // A text that begins with "{" describes an object (a pad or a gesture slot) as JSON.
        const auto description = text.startsWith ("{") ? juce::JSON::parse (text) : juce::var (text);
        layer.startDragging (description, &source, juce::ScaledImage (juce::Image (juce::Image::ARGB, 8, 8, true)),
                             false);

        if (!layer.isDragAndDropActive())
        {
            send (editor, from, {});
            return "VQ_ERROR the drag did not start";
        }

        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        send (editor, (from + at) / 2.0f, left);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        send (editor, at, left);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        const juce::DragAndDropTarget::SourceDetails details (description, &source, {});
        const bool taken = targetAt (layer, editor.localPointToGlobal (at), details) != nullptr;

        send (editor, at, {});

        // The container lets its drag image go a little later; the next drag waits for that.
        const auto end = juce::Time::getMillisecondCounter() + 5000;

        do
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        while (layer.isDragAndDropActive() && juce::Time::getMillisecondCounter() < end);

        return juce::String ("VQ_DROP ") + (taken ? "1" : "0");
    }
};
} // namespace vq_probe
