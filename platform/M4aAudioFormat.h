#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{
/** Reads m4a files (AAC, ALAC and whatever else the container holds that
    FFmpeg's libraries decode). The framework has no m4a reader on Linux.

    Reading only: the whole stream is decoded to floating point when the reader
    is made, so that reads at any position are exact and cheap afterwards, the
    way the sampler and the waveform code read files. */
class M4aAudioFormat : public juce::AudioFormat
{
public:
    M4aAudioFormat();
    ~M4aAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Writing is not supported. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};
} // namespace platform
