#pragma once

// The editor probe's view of the library: its INSTRUMENTS page, the audition
// zone, the loudest output sample rendered since the last look, and the
// running drag, which `dragcancel` ends as Escape does.

#include "plugin/editor/library/LibraryPanel.h"
#include "plugin/editor/shell/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <typeinfo>

namespace vq_probe
{
/** The largest absolute sample of the blocks rendered since it was last read,
    written by the block feeder's thread. */
inline std::atomic<float>& renderedPeak()
{
    static std::atomic<float> peak{0.0f};
    return peak;
}

inline void notePeak (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        largest = std::max (largest, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    auto& peak = renderedPeak();
    auto seen = peak.load();

    while (largest > seen && !peak.compare_exchange_weak (seen, largest))
    {
    }
}

class LibraryDriver
{
public:
    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (PluginEditor& editor, const juce::StringArray& words)
    {
        const auto& command = words[0];
        auto& panel = editor.mainLayer.libraryPanel;

        if (command == "library")
            return library (panel);

        if (command == "audition")
            return audition (panel.auditionZone);

        if (command == "peak")
            return "VQ_PEAK " + juce::String (renderedPeak().exchange (0.0f), 4);

        if (command == "dragging")
            return dragging (panel);

        if (command == "dragcancel")
            return cancelDrag (panel);

        return {};
    }

private:
    static juce::String orDash (const juce::String& text) { return text.isEmpty() ? juce::String ("-") : text; }

    static juce::String library (LibraryPanel& panel)
    {
        juce::StringArray names;

        for (const auto* card : panel.cardViews)
            names.add (panel.displayNameFor (card->entry));

        const auto selected = panel.selectedType.isEmpty() ? juce::String ("ALL") : panel.selectedType.toUpperCase();
        juce::String line;
        line << "VQ_LIBRARY " << panel.page << " " << (panel.folded ? 1 : 0) << " " << panel.source;
        line << "\t" << panel.tabCaptions().joinIntoString ("|") << "\t" << selected;
        line << "\t" << names.joinIntoString ("|");
        line << "\t" << orDash (panel.picked.getFileName());
        line << "\t" << (panel.emptyNote.isVisible() ? panel.emptyText() : juce::String ("-"));
        return line;
    }

    static juce::String audition (LibraryAuditionZone& zone)
    {
        juce::String line;
        line << "VQ_AUDITION " << zone.pressedPad << " " << (zone.grip.isVisible() ? 1 : 0) << " "
             << (zone.deleteOverlay.isVisible() ? 1 : 0);
        line << "\t" << zone.titleText() << "\t" << orDash (zone.typeText()) << "\t" << orDash (zone.mapText());
        line << "\t" << (zone.deleteOverlay.isVisible() ? zone.deleteOverlay.question() : juce::String ("-"));
        return line;
    }

    static juce::String dragging (LibraryPanel& panel)
    {
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&panel);

        if (container == nullptr || !container->isDragAndDropActive())
            return "VQ_DRAGGING 0";

        return "VQ_DRAGGING 1 " + container->getCurrentDragDescription().toString().replace ("\n", "\\n");
    }

    /** Escape given to the running drag's picture, as the keyboard gives it
        when the picture has the focus: on a display shared with other windows
        the focus cannot be counted on. */
    static juce::String cancelDrag (LibraryPanel& panel)
    {
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&panel);
        auto* host = dynamic_cast<juce::Component*> (container);

        if (host == nullptr || !container->isDragAndDropActive())
            return "VQ_NONE";

        for (int i = host->getNumChildComponents(); --i >= 0;)
        {
            auto* child = host->getChildComponent (i);

            if (juce::String (typeid (*child).name()).contains ("DragImageComponent"))
                return child->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)) ? "VQ_OK" : "VQ_NONE";
        }

        return "VQ_NONE";
    }
};
} // namespace vq_probe
