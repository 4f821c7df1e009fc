// The host interface's one way from the processor to its editor. It lives in
// the editor library, which links the processor, so that the processor needs
// no header of the editor; the editor library tells the linker to take it
// (plugin/CMakeLists.txt).

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"

juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }
