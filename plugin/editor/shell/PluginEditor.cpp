#include "plugin/editor/shell/PluginEditor.h"

#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

PluginEditor::PluginEditor (PluginProcessor& processorToUse)
    : juce::AudioProcessorEditor (static_cast<juce::AudioProcessor&> (processorToUse))
    , processor (processorToUse)
    , lookSender ([this] { return look; }, processorToUse)
{
    setResizeLimits (designWidth, designHeight, maxWidth, maxHeight);
    setResizable (true, true);
    setSize (designWidth, designHeight);

    vq_touchfield::aldetail::setShaderCacheFolder (klom::userDataFolder().getChildFile ("Shader Cache"));
    lookSender.start();
}

PluginEditor::~PluginEditor() = default;

void PluginEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff1a1a1a)); }
