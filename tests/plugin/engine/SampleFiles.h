#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace vq_test
{

/** A name under the temporary folder that no other test process picks: they
    run side by side, and a name free a moment ago may be taken by another,
    which then deletes the folder under this one's feet. */
inline juce::File uniqueTemporaryFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        // Digits only, as in TemporaryFolder: no word of a sample type in a random name.
        .getNonexistentChildFile (prefix + "-" + juce::String (::getpid()) + "-" +
                                      juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)),
                                  "", false);
}

/** Points the application-data folders of this test process at a temporary
    place before anything resolves a sample path (which fixes its folders at
    the first call), so tests never create folders in the real ones. */
inline const juce::File& temporaryDataRoots()
{
    struct Roots
    {
        Roots()
        {
            folder.createDirectory();
            setenv ("XDG_DATA_HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_DATA_DIRS", folder.getChildFile ("shared").getFullPathName().toRawUTF8(), 1);
        }

        ~Roots() { folder.deleteRecursively(); }

        juce::File folder = uniqueTemporaryFolder ("klom-engine-roots");
    };

    static const Roots roots;
    return roots.folder;
}

/** A folder of generated sample files, removed with the object. */
class SampleFolder
{
public:
    SampleFolder()
    {
        temporaryDataRoots();
        folder.createDirectory();
    }

    ~SampleFolder() { folder.deleteRecursively(); }

    const juce::File& getFolder() const { return folder; }

    /** Writes a 32-bit float WAV file whose sample (channel, frame) is
        generator (channel, frame); float samples survive unchanged. */
    juce::File writeWav (const juce::String& name, int channels, int frames, double rate,
                         const std::function<float (int, int)>& generator) const
    {
        const auto file = folder.getChildFile (name);
        file.deleteFile();

        juce::AudioBuffer<float> buffer (channels, juce::jmax (frames, 1));
        buffer.clear();

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, generator (c, i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int)channels, 32, {}, 0));

        if (writer != nullptr && frames > 0)
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);

        return file;
    }

    /** A ramp: frame i holds i / frames on channel 0 and -i / frames on channel 1. */
    juce::File writeRamp (const juce::String& name, int channels, int frames, double rate) const
    {
        return writeWav (name, channels, frames, rate,
                         [frames] (int c, int i) { return (c == 0 ? 1.0f : -1.0f) * (float)i / (float)frames; });
    }

    juce::File writeConstant (const juce::String& name, int channels, int frames, double rate, float value = 0.5f) const
    {
        return writeWav (name, channels, frames, rate, [value] (int, int) { return value; });
    }

private:
    juce::File folder = uniqueTemporaryFolder ("klom-samples");
};

} // namespace vq_test
