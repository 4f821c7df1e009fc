#include "plugin/processor/PluginProcessor.h"

/** The framework's hook: one new instance each time the host asks for one. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluginProcessor (PluginProcessor::makeBuses()); }
