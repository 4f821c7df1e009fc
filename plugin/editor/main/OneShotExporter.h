#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;

/** The header's one-shot button: dragged out of the plug-in onto a track, it
    hands the host the last played note as a 24-bit stereo WAV file with its
    whole decay, rendered at the moment the drag leaves the plug-in. The icon
    is the header's; this draws only the hover and press highlights. */
class OneShotExporter : public juce::Component, public juce::DragAndDropContainer, public juce::SettableTooltipClient
{
public:
    explicit OneShotExporter (PluginProcessor& processorToUse);
    ~OneShotExporter() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Renders the file and offers it; with no last note nothing is offered. */
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    bool hovered = false;
    bool pressed = false;

private:
    PluginProcessor& processor;
};
