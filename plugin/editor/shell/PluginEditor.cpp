#include "plugin/editor/shell/PluginEditor.h"

#include "plugin/processor/PluginProcessor.h"

PluginEditor::PluginEditor (PluginProcessor& processorToUse)
    : juce::AudioProcessorEditor (static_cast<juce::AudioProcessor&> (processorToUse))
    , processor (processorToUse)
{
    setResizeLimits (designWidth, designHeight, maxWidth, maxHeight);
    setResizable (true, true);
    setSize (designWidth, designHeight);
}

PluginEditor::~PluginEditor() = default;

void PluginEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff1a1a1a)); }
