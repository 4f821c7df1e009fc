#include "plugin/model/files/SampleCrop.h"

#include "platform/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace klom::sample_crop
{
namespace
{
    // FLAC holds at most eight channels.
    constexpr int maxChannels = 8;
    // Copied in pieces, so that a long range never sits in memory at once.
    constexpr juce::int64 chunkFrames = 65536;
    constexpr int streamBufferBytes = 16384;

    /** Integer samples go from the reader to the writer as they are, both
        left-justified in 32 bits: the kept frames of a 16- or 24-bit source come
        out bit for bit. Through floats, the scaling and the writer's truncation
        would set every sample of 16385 or more one step low. */
    bool copyAsIntegers (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, juce::int64 from,
                         juce::int64 to)
    {
        const auto channels = (int)reader.numChannels;
        const auto capacity = (int)std::min (chunkFrames, to - from);
        juce::HeapBlock<int> samples ((size_t)channels * (size_t)capacity);
        std::vector<int*> channelPointers ((size_t)channels + 1, nullptr);

        for (int c = 0; c < channels; ++c)
            channelPointers[(size_t)c] = samples.get() + (size_t)c * (size_t)capacity;

        for (auto at = from; at < to; at += chunkFrames)
        {
            const auto frames = (int)std::min (chunkFrames, to - at);

            if (!reader.read (channelPointers.data(), channels, at, frames, false) ||
                !writer.write (const_cast<const int**> (channelPointers.data()), frames))
                return false;
        }

        return true;
    }

    /** A float source has no integer samples to keep: it is scaled into the
        writer's depth. */
    bool copyAsFloat (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, juce::int64 from,
                      juce::int64 to)
    {
        juce::AudioBuffer<float> buffer ((int)reader.numChannels, (int)std::min (chunkFrames, to - from));

        for (auto at = from; at < to; at += chunkFrames)
        {
            const auto frames = (int)std::min (chunkFrames, to - at);

            if (!reader.read (&buffer, 0, frames, at, true, true) ||
                !writer.writeFromAudioSampleBuffer (buffer, 0, frames))
                return false;
        }

        return true;
    }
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

    const auto ok =
        reader->usesFloatingPointData ? copyAsFloat (*reader, *writer, a, b) : copyAsIntegers (*reader, *writer, a, b);
    writer.reset(); // flushes and closes the file

    if (!ok)
    {
        target.deleteFile();
        return {};
    }

    return target;
}
} // namespace klom::sample_crop
