#include "plugin/processor/PluginProcessor.h"

PluginProcessor::BusesProperties PluginProcessor::makeBuses()
{
    return BusesProperties()
        .withOutput ("1-2", juce::AudioChannelSet::stereo(), true)
        .withOutput ("3-4", juce::AudioChannelSet::stereo(), false)
        .withOutput ("5-6", juce::AudioChannelSet::stereo(), false)
        .withOutput ("7-8", juce::AudioChannelSet::stereo(), false)
        .withOutput ("9-10", juce::AudioChannelSet::stereo(), false);
}

PluginProcessor::PluginProcessor() : juce::AudioProcessor (makeBuses()) {}

const juce::String PluginProcessor::getName() const
{
    return "KLOM";
}

void PluginProcessor::prepareToPlay (double, int) {}

void PluginProcessor::releaseResources() {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! layouts.inputBuses.isEmpty())
        return false;

    for (const auto& bus : layouts.outputBuses)
        if (! bus.isDisabled() && bus != juce::AudioChannelSet::stereo())
            return false;

    return true;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}
