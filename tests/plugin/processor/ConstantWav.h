#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace klom_test
{
/** A stereo 32-bit WAV file at 48 kHz holding one value on every sample. */
inline juce::File writeConstant (const juce::File& file, float value, int frames = 96000)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (2, frames);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, frames);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}
} // namespace klom_test
