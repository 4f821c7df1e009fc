#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vq_bench
{
/** A folder of the temporary directory holding "sample0.wav" ... of short
    mono sines (0.1 s at 44.1 kHz, each its own pitch), written anew. */
inline juce::File writeSampleFolder (const juce::String& name, int count)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    dir.createDirectory();
    juce::WavAudioFormat wav;

    for (int s = 0; s < count; ++s)
    {
        const auto file = dir.getChildFile ("sample" + juce::String (s) + ".wav");
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, 4410);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, std::sin ((float)i * 0.05f * (float)(s + 1)) * 0.5f);

        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    return dir;
}
} // namespace vq_bench
