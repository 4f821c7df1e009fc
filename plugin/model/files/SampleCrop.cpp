#include "plugin/model/files/SampleCrop.h"

#include "platform/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace klom::sample_crop
{
namespace
{
// FLAC holds at most eight channels.
constexpr int maxChannels = 8;
// Copied in pieces, so that a long range never sits in memory at once.
constexpr juce::int64 chunkFrames = 65536;
constexpr int streamBufferBytes = 16384;
} // namespace

juce::String stemOf (const juce::File& source)
{
    auto stem = source.getFileNameWithoutExtension();
    const auto digits = stem.length() - stem.trimCharactersAtEnd ("0123456789").length();
    const auto withoutDigits = stem.dropLastCharacters (digits);

    if (withoutDigits.endsWith ("_crop"))
        stem = withoutDigits.dropLastCharacters (5);

    return juce::File::createLegalFileName (stem);
}

juce::File freeCropFile (const juce::File& folder, const juce::String& stem)
{
    auto candidate = folder.getChildFile (stem + "_crop.flac");

    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (stem + "_crop" + juce::String (n) + ".flac");

    return candidate;
}

juce::File cropToFlac (const juce::File& source, double start, double end, const juce::File& folder)
{
    if (source.getFullPathName().isEmpty() || !source.existsAsFile())
        return {};

    juce::AudioFormatManager formats;
    platform::registerAudioFormats (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));

    if (reader == nullptr)
        return {};

    const auto length = reader->lengthInSamples;
    const auto channels = (int)reader->numChannels;

    if (length <= 0 || channels <= 0 || channels > maxChannels)
        return {};

    const auto s = juce::jlimit (0.0, 1.0, start);
    const auto e = juce::jlimit (s, 1.0, end);
    const auto a = juce::jlimit<juce::int64> (0, length, std::llround (s * (double)length));
    const auto b = juce::jlimit<juce::int64> (0, length, std::llround (e * (double)length));

    if (a >= b)
        return {};

    if (!folder.isDirectory() && !folder.createDirectory())
        return {};

    const auto target = freeCropFile (folder, stemOf (source));
    auto stream = std::make_unique<juce::FileOutputStream> (target, streamBufferBytes);

    if (!stream->openedOk())
        return {};

    const int bits = (reader->bitsPerSample > 16 || reader->usesFloatingPointData) ? 24 : 16;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), reader->sampleRate, (unsigned int)channels, bits, {}, 0));

    if (writer == nullptr)
    {
        stream.reset();
        target.deleteFile();
        return {};
    }

    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> buffer (channels, (int)std::min (chunkFrames, b - a));
    bool ok = true;

    for (auto at = a; ok && at < b; at += chunkFrames)
    {
        const auto frames = (int)std::min (chunkFrames, b - at);
        ok = reader->read (&buffer, 0, frames, at, true, true)
             && writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    writer.reset(); // flushes and closes the file

    if (!ok)
    {
        target.deleteFile();
        return {};
    }

    return target;
}
} // namespace klom::sample_crop
