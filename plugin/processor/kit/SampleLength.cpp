/*
 * Lets a sample file through by its duration: up to and including 300 seconds passes, a longer one
 * is refused with a message through the hook, if set.
 */
#include "plugin/processor/PluginProcessor.h"

#include "platform/AudioFormats.h"

bool PluginProcessor::sampleLengthAllowed (const juce::File& file)
{
    constexpr double longestSeconds = 300.0;

    juce::AudioFormatManager formats;
    platform::registerAudioFormats (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // Without a reader or a positive rate no length can be worked out, and the file passes; the
    // negated comparison also catches a NaN rate.
    if (reader == nullptr || !(reader->sampleRate > 0.0))
        return true;

    if ((double)reader->lengthInSamples / reader->sampleRate <= longestSeconds)
        return true;

    if (userMessageHook)
        userMessageHook (file.getFileNameWithoutExtension() + " is longer than " + "5" + " minutes: not loaded");

    return false;
}
