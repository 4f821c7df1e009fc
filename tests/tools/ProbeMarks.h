#pragma once

// The editor probe's view of the chokes view's hover marks (the tree's pulsing
// row and the playfield's pulsing pads) and of every segment bar showing.

#include "plugin/editor/shell/PluginEditor.h"
#include "ui_toolkit/selectors/SegmentBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_probe
{
class MarksDriver
{
public:
    /** Answers one command, or an empty string when it is not one of these.
        The editor may be null while it is closed. */
    juce::String handle (PluginEditor* editor, const juce::StringArray& words)
    {
        const auto& command = words[0];

        if (command != "marked" && command != "segments")
            return {};

        if (editor == nullptr)
            return "VQ_ERROR the editor is not open";

        if (command == "segments")
        {
            juce::String text ("VQ_SEGMENTS");
            collectSegments (*editor, text);
            return text;
        }

        const auto& rows = editor->mainLayer.inspector.blockRows;
        juce::StringArray pads;

        for (const auto id : editor->mainLayer.editOverlay.pulsingPads)
            pads.add (juce::String (id));

        return "VQ_MARKED " + (rows.highlightKey.isEmpty() ? juce::String ("-") : rows.highlightKey) + " " +
               juce::String (rows.highlightGroup) + " " +
               (pads.isEmpty() ? juce::String ("-") : pads.joinIntoString (","));
    }

private:
    static void collectSegments (juce::Component& component, juce::String& text)
    {
        if (!component.isShowing())
            return;

        if (auto* bar = dynamic_cast<klom::ux::SegmentBar*> (&component))
            text << "\t" << bar->selected << " " << bar->captions.joinIntoString ("|");

        for (auto* child : component.getChildren())
            collectSegments (*child, text);
    }
};
} // namespace vq_probe
