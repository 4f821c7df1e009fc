/*
 * Turns one command line, already split into words, into a one-line text answer, with an empty
 * string meaning the command belongs to another handler. Opening a host looks up the pad or
 * instrument in the plugin's tree, builds the matching component inside a fresh window and keeps
 * that window as the shared state. Reading, measuring, mapping, typing and pointer commands act on
 * that window, so they need a successful open first. Sending a macro value goes through the
 * processor alone and works with no window.
 */
#pragma once

// The editor probe's macro strip and pad inspector: one MacroStrip of an
// instrument (coloured, fed the engine's live values, its link clicks toggling
// as the instrument page toggles them) or one PadInspector of a pad, in a
// window of its own; the strip read back as text, axis mappings made as a drop
// makes them, and macro values sent to an instrument as a mapping's send does.

#include "ProbeEditorDriver.h"
#include "ProbeSoundEditor.h"
#include "ProbeSoundsTab.h"
#include "plugin/editor/instrument_page/MacroStrip.h"
#include "plugin/editor/instrument_page/MacroTints.h"
#include "plugin/editor/pad_inspector/PadInspector.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_touchfield/graph/Actionable.h"
#include "vq_touchfield/map/NodeAddress.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vq_probe
{
// Holds at most one window at a time. That window keeps references to the processor, so it must be
// closed or destroyed before the processor is.
class MacroHost
{
public:
    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (PluginProcessor& processor, EditorDriver& driver, const juce::StringArray& words,
                         const juce::String& rest)
    {
        const auto& command = words[0];

        if (command == "host" && (words[1] == "strip" || words[1] == "padinspector"))
            return open (processor, words);

        if (command == "host" && words[1] == "close")
        {
            window.reset();
            return {}; // the other hosts close too; one of them answers
        }

        // Handled ahead of the window check because it needs only the processor.
        if (command == "macro")
            return sendMacro (processor, words[1], words[2].getIntValue(), words[3].getFloatValue());

        if (window == nullptr)
            return {};

        if (command == "macros" && window->strip != nullptr)
            return describe (*window->strip);

        if (command == "mapaxis" && window->inspector != nullptr)
        {
            // Any word other than "Y" selects the X axis.
            const auto axis = words[1] == "Y" ? klom::pad_mapping::Axis::Y : klom::pad_mapping::Axis::X;
            window->inspector->axisTab.addMapping (axis, words[2].getIntValue());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            return "VQ_OK";
        }

        if (command == "measure")
        {
            // open() fills exactly one of the two members, so without an inspector the strip is
            // there to measure.
            const auto height = window->inspector != nullptr ? window->inspector->getNaturalSize ({}).y
                                                             : window->strip->listContentHeight();
            return "VQ_MEASURE " + juce::String (height);
        }

        if (command == "knob" || command == "typeknob")
        {
            auto* found = nthShowingKnob (*window, words[1].getIntValue());

            if (found == nullptr)
                return "VQ_ERROR no knob";

            if (command == "knob")
                return knobAnswer (*window, *found);

            found->startTyping();
            // Only the part after the first space is typed, so the text may itself hold spaces:
            // with rest "2 -6 dB", knob 2 gets "-6 dB".
            found->editor.setText (rest.fromFirstOccurrenceOf (" ", false, false), juce::dontSendNotification);
            found->commitTyping();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            return "VQ_OK";
        }

        if (command == "move" || command == "down" || command == "up" || command == "drag" || command == "click" ||
            command == "rclick" || command == "dclick")
            return driver.pointer (*window, command, {words[1].getFloatValue(), words[2].getFloatValue()});

        return {};
    }

    /** The hosted strip's or pad inspector's window; null when none is open. */
    juce::Component* hostedWindow() const noexcept { return window.get(); }

private:
    // Being a drag container as well lets a drag begun in the hosted component find its container
    // among its own parents.
    struct Window : public juce::Component, public juce::DragAndDropContainer
    {
        void resized() override
        {
            // The child must be added before the window gets its bounds, since this is what gives
            // the child its size.
            for (auto* c : getChildren())
                c->setBounds (getLocalBounds());
        }

        void paint (juce::Graphics& g) override { g.fillAll (klomui::tone (1)); }

        std::unique_ptr<MacroStrip> strip;
        std::unique_ptr<PadInspector> inspector;
    };

    // Searches depth first, the node itself included, and returns an invalid tree when no PAD has
    // the id.
    static juce::ValueTree findPad (const juce::ValueTree& node, int widgetId)
    {
        if (node.hasType ("PAD") && (int)node["widgetId"] == widgetId)
            return node;

        for (const auto& child : node)
            if (auto found = findPad (child, widgetId); found.isValid())
                return found;

        return {};
    }

    // Builds into a local window and replaces the held one only at the end, so a failed lookup
    // leaves the earlier window open.
    juce::String open (PluginProcessor& processor, const juce::StringArray& words)
    {
        const auto plugin = processor.ownPluginNode();
        auto next = std::make_unique<Window>();

        if (words[1] == "strip")
        {
            const auto source = SoundHost::findSource (plugin, words[2]);

            if (!source.isValid())
                return "VQ_ERROR no such instrument";

            auto strip = std::make_unique<MacroStrip> (processor);
            auto* raw = strip.get();
            // The raw pointer stays good after the move below: moving the unique_ptr does not move
            // the strip, and the strip itself owns these callbacks.
            strip->liveValue = [&processor, raw] (int n)
            { return klom::macro_tints::liveValue (processor, raw->source, n); };
            // Zero means no macro is linking: with 3 linking, a click on 3 gives 0 and a click on
            // 5 gives 5.
            strip->onLinkToggled = [raw] (int n) { raw->setLinkingMacro (n == raw->linkingMacro ? 0 : n); };
            strip->onLayoutChanged = [raw] { raw->resized(); };
            strip->setInstrument (source, liftLightness (juce::Colour (klom::instrumentColour (source))));
            next->addAndMakeVisible (*strip);
            next->strip = std::move (strip);
        }
        else
        {
            const auto pad = findPad (plugin, words[2].getIntValue());
            // An unknown pad has an invalid parent, which yields an invalid source, so both
            // lookups can run before the one check.
            const auto found = findFirstSource (pad.getParent());

            if (!pad.isValid() || !found.isValid())
                return "VQ_ERROR no such pad";

            auto inspector = std::make_unique<PadInspector> (processor);
            inspector->setPad (pad, found,
                               (int)liftLightness (juce::Colour (klom::instrumentColour (found))).getARGB());
            next->addAndMakeVisible (*inspector);
            next->inspector = std::move (inspector);
        }

        window = std::move (next);
        // A missing or non-numeric size reads as 0 and is raised to 1.
        window->setBounds (0, 0, std::max (1, words[3].getIntValue()), std::max (1, words[4].getIntValue()));
        window->addToDesktop (0);
        window->setVisible (true);
        // Lets queued messages run before the answer, so the next command meets a settled window.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return "VQ_OK " + juce::String (window->getWidth()) + " " + juce::String (window->getHeight());
    }

    static juce::ValueTree findFirstSource (const juce::ValueTree& node)
    {
        if (node.hasType ("SOUND_SOURCE"))
            return node;

        for (const auto& child : node)
            if (auto found = findFirstSource (child); found.isValid())
                return found;

        return {};
    }

    static juce::String describe (MacroStrip& strip)
    {
        juce::StringArray names, values;

        // Macros count from 1 and the arrays from 0: macro 8 is at index 7.
        for (int n = 1; n <= 8; ++n)
        {
            names.add (strip.handles[(size_t)n - 1]->getText());
            values.add (strip.knobs[(size_t)n - 1]->valueText());
        }

        const auto linking = strip.linkingText();
        const auto& message = strip.listMessage();
        // Tabs part the fields and "|" the eight entries within one; "-" stands in for an empty
        // text so that its field is never blank.
        return "VQ_MACROS " + juce::String (strip.linkingMacro) + " " + (strip.listShown ? "1" : "0") + "\t" +
               (linking.isEmpty() ? juce::String ("-") : linking) + "\t" +
               (message.isEmpty() ? juce::String ("-") : message) + "\t" + names.joinIntoString ("|") + "\t" +
               values.joinIntoString ("|");
    }

    /** Sends "set-sampler-macro" (n, v) to the instrument as a mapping's send does. */
    static juce::String sendMacro (PluginProcessor& processor, const juce::String& id, int macro, float value)
    {
        // The error covers only an id that does not parse as an address; VQ_OK says the message
        // was handed over, not that an instrument took it.
        const auto address = vq_touchfield::NodeAddress::fromString ("sound-source:" + id);

        if (!address.has_value())
            return "VQ_ERROR bad instrument id";

        vq_touchfield::Actionable sender (processor);
        vq_networking::OSCMessage message (juce::OSCAddressPattern ("/set-sampler-macro"));
        // OSC arguments go by position: the macro number first, then the value.
        message.addInt32 (macro);
        message.addFloat32 (value);
        sender.sendAction (std::move (message), *address);
        return "VQ_OK";
    }

    // Null until the first successful open and again after "host close".
    std::unique_ptr<Window> window;
};
} // namespace vq_probe
