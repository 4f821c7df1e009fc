/*
 * Hands the framework's plug-in wrapper a new processor, which the caller owns.
 */
#include "plugin/processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
