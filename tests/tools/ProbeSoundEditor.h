/*
 * Hosts one real SoundEditor in a desktop window and turns text commands into actions on it, with
 * a text answer for each command it knows. A "host" line finds the instrument and the sound in the
 * instance's map, builds the window and binds the editor; the lines that read or drive the editor
 * then work on that window until "host close". Note and map lines go straight to the processor and
 * need no window. An empty answer means the line was not taken here, so a caller can offer it to
 * another host.
 */
#pragma once

// The editor probe's sound editor: one SoundEditor in a window of its own,
// bound to a sound of the instance's map, with its controls, fields and
// waveform read back as text, files dropped on it through the window's peer,
// notes played on its instrument and the instance's map written out.

#include "ProbeEditorDriver.h"
#include "plugin/editor/sound_editing/SoundEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vq_probe
{
class SoundHost
{
public:
    /** Answers one command, or an empty string when it is not one of these
        (or, for the pointer and find commands, when no sound editor is open). */
    juce::String handle (PluginProcessor& processor, EditorDriver& driver, const juce::StringArray& words,
                         const juce::String& rest)
    {
        // StringArray's operator[] gives an empty string for an index past the end, so a short
        // line reads as empty words and zeros instead of failing.
        const auto& command = words[0];

        // A second word other than "close" counts as an open request. A "host tab" or "host card"
        // line that got this far would have its words looked up as instrument and sound ids.
        if (command == "host")
            return words[1] == "close" ? close() : open (processor, words);

        if (command == "note")
        {
            // Exactly "on" starts the note; another word, or a missing one, is sent as a note off.
            processor.sendNoteToSoundSource (words[1], words[2].getIntValue(), words[3] == "on");
            return "VQ_OK";
        }

        if (command == "map")
        {
            // The path is the whole rest of the line, so it may hold spaces. A relative path is
            // taken from the working directory, and the answer gives the written file's size in
            // bytes.
            const auto xml = processor.ownPluginNode().toXmlString();
            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (rest));
            return file.replaceWithText (xml) ? "VQ_OK " + juce::String ((juce::int64)file.getSize())
                                              : "VQ_ERROR cannot write " + rest;
        }

        // These four commands can mean nothing without a sound editor, so they get an error.
        // Pointer and other lines come back empty, which leaves them open to another host.
        if (hostWindow == nullptr)
            return command == "control" || command == "typein" || command == "field" || command == "wave"
                       ? "VQ_ERROR no sound editor"
                       : juce::String();

        auto& editor = hostWindow->editor;
        // Worked out before the command is known. For commands whose words are not coordinates the
        // point is simply not used.
        const juce::Point<float> at (words[1].getFloatValue(), words[2].getFloatValue());

        if (command == "control")
            return control (*hostWindow, editor, words[1]);

        // The key is the first word after the command and the text is all that follows the next
        // space, so "typein gain -6 dB" types "-6 dB".
        if (command == "typein")
            return typeIn (editor, words[1], rest.fromFirstOccurrenceOf (" ", false, false));

        if (command == "field")
        {
            // A word other than "pitch" reads the gain field.
            auto& field = words[1] == "pitch" ? editor.pitchField : editor.gainField;
            return "VQ_FIELD " + boxOf (*hostWindow, field) + "\t" + field.valueText();
        }

        if (command == "wave")
            return wave (editor.waveform);

        // Cuts x and y off the front of the rest and passes on what is left whole, spaces
        // included.
        if (command == "files")
            return EditorDriver::dropFiles (
                *hostWindow, at,
                rest.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false));

        if (command == "move" || command == "down" || command == "up" || command == "drag" || command == "click" ||
            command == "rclick" || command == "dclick")
            return driver.pointer (*hostWindow, command, at);

        if (command == "wheel")
            return driver.wheel (*hostWindow, at, words[3].getIntValue());

        return {};
    }

    /** The SOUND_SOURCE of that id under the node, depth first; invalid when none. */
    static juce::ValueTree findSource (const juce::ValueTree& node, const juce::String& id)
    {
        // The node itself is tested before its children, so the search may start at the instrument
        // or above it. A ValueTree is a handle on shared data, so what comes back is the live
        // element of the map, not a copy.
        if (node.hasType ("SOUND_SOURCE") && node["id"].toString() == id)
            return node;

        for (const auto& child : node)
            if (auto found = findSource (child, id); found.isValid())
                return found;

        return {};
    }

    /** The open sound editor's window, where find and the pointer act; null when none. */
    juce::Component* window() const noexcept { return hostWindow.get(); }

private:
    struct Window : public juce::Component
    {
        explicit Window (PluginProcessor& processor)
            : editor (processor)
        {
            // Lets the window take the keyboard focus that open() asks for.
            setWantsKeyboardFocus (true);
            addAndMakeVisible (editor);
        }

        void resized() override { editor.setBounds (getLocalBounds()); }
        void paint (juce::Graphics& g) override { g.fillAll (klomui::tone (1)); }

        SoundEditor editor;
    };

    juce::String open (PluginProcessor& processor, const juce::StringArray& words)
    {
        // The words are: host, a word that is not "close", instrument id, sound id, width, height.
        // An unknown instrument gives an invalid tree, whose children loop runs zero times, so the
        // one check on the sound covers both failures.
        const auto source = findSource (processor.ownPluginNode(), words[2]);
        juce::ValueTree sound;

        for (const auto& candidate : source.getChildWithName ("KIT"))
            if (candidate.hasType ("SOUND") && candidate["soundId"].toString() == words[3])
                sound = candidate;

        // Returns before hostWindow is touched, so a failed open leaves an earlier window in
        // place.
        if (!sound.isValid())
            return "VQ_ERROR no such sound";

        hostWindow = std::make_unique<Window> (processor);
        // Missing or zero sizes become 1, so the window has an area.
        hostWindow->setBounds (0, 0, std::max (1, words[4].getIntValue()), std::max (1, words[5].getIntValue()));
        bindSoundEditor (hostWindow->editor, source, sound, juce::Colour (0xFFE0A040));
        // Gives the window a native peer. Without one its components do not count as showing and
        // files cannot be dropped through it.
        hostWindow->addToDesktop (0);
        hostWindow->setVisible (true);
        hostWindow->grabKeyboardFocus();
        // Runs the message loop for 50 ms so that queued layout and updates are done before the
        // answer goes out.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return "VQ_OK " + juce::String (hostWindow->getWidth()) + " " + juce::String (hostWindow->getHeight());
    }

    juce::String close()
    {
        hostWindow.reset();
        return "VQ_OK";
    }

public:
    /** A component's box in the window's pixels. */
    static juce::String boxOf (juce::Component& window, juce::Component& c)
    {
        // A component's bounds are in its parent's coordinates, hence the conversion from the
        // parent and not from the component.
        const auto area = window.getLocalArea (c.getParentComponent(), c.getBounds());
        return juce::String (area.getX()) + " " + juce::String (area.getY()) + " " + juce::String (area.getWidth()) +
               " " + juce::String (area.getHeight());
    }

    static ParamControl* controlOf (SoundEditor& editor, const juce::String& key)
    {
        // "start" has a member of its own; other keys go through controlFor. Callers check the
        // result for null.
        return key == "start" ? editor.startControl.get() : editor.controlFor (key);
    }

    /** A sound editor's control in its window -> VQ_CONTROL <box> <showing> <alpha> <caption box>\t<text>. */
    static juce::String control (juce::Component& window, SoundEditor& editor, const juce::String& key)
    {
        auto* c = controlOf (editor, key);

        if (c == nullptr)
            return "VQ_ERROR no control " + key;

        // Stays all zeros unless the knob's label can be clicked, so the answer has the same
        // number of fields either way.
        juce::String caption ("0 0 0 0");

        if (c->knob.onLabelClick)
        {
            const auto area = window.getLocalArea (&c->knob, c->knob.labelBounds());
            caption = juce::String (area.getX()) + " " + juce::String (area.getY()) + " " +
                      juce::String (area.getWidth()) + " " + juce::String (area.getHeight());
        }

        return "VQ_CONTROL " + boxOf (window, *c) + " " + (c->isShowing() ? "1" : "0") + " " +
               juce::String (c->getAlpha(), 2) + " " + caption + "\t" + c->shownText();
    }

    /** A value typed into a sound editor's control, as a user types it into its knob. */
    static juce::String typeIn (SoundEditor& editor, const juce::String& key, const juce::String& text)
    {
        auto* c = controlOf (editor, key);

        if (c == nullptr)
            return "VQ_ERROR no control " + key;

        // The order matters: startTyping comes before the text is set, and commitTyping then takes
        // what the knob's editor holds. The short run of the message loop lets queued results of
        // the new value arrive before the answer.
        c->knob.startTyping();
        c->knob.editor.setText (text, juce::dontSendNotification);
        c->knob.commitTyping();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return "VQ_OK";
    }

private:
    static juce::String fraction (double v) { return juce::String (v, 4); }

    juce::String wave (WaveformView& view)
    {
        // Zero for both numbers stands for no fine peaks; a zero level size alone means the fine
        // peaks have no levels.
        const auto spp = view.fine != nullptr ? view.fine->samplesPerPeak : 0;
        const auto level0 = view.fine != nullptr && !view.fine->levels.empty() ? (int)view.fine->levels[0].size() : 0;
        return "VQ_WAVE " + fraction (view.viewStart) + " " + fraction (view.viewEnd) + " " +
               juce::String (view.duration, 3) + " " + juce::String ((int)view.overview.size()) + " " +
               juce::String (spp) + " " + juce::String (level0) + " " + fraction (view.playhead) + " " +
               fraction (view.lastStart);
    }

    std::unique_ptr<Window> hostWindow;
};
} // namespace vq_probe
