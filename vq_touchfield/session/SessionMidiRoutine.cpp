#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
void SystemicProcessor::processBlock (juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead)
{
    juce::ignoreUnused (midi, numSamples, playHead);
}

void SystemicProcessor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    const juce::ScopedLock sl (graphLock);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    rootProcessor.prepareToPlay (newSampleRate, newBlockSize);
}
} // namespace vq_touchfield
