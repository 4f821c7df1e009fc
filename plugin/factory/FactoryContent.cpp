// Builds the factory content that the plug-in finds in the shared data folder:
// a small drum kit synthesised with a fixed seed (no recorded samples ship),
// the "WELCOME" preset, which holds the onboarding lesson's instruments, and
// the same instruments one by one in the library.
//
//   klom_factory_content LESSON.xml SHARED_ROOT
//
// writes SHARED_ROOT/Factory Samples/Lesson Kit/*.wav,
// SHARED_ROOT/Factory Presets/WELCOME.preset and, read only,
// SHARED_ROOT/Factory Instruments/<name>.instrument.xml. The same inputs
// always give the same bytes.

#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/placement/InstrumentPlacement.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Deterministic white noise in -1..1. */
struct Noise
{
    explicit Noise (juce::int64 seed)
        : random (seed)
    {
    }
    float next() { return random.nextFloat() * 2.0f - 1.0f; }
    juce::Random random;
};

juce::AudioBuffer<float> render (double seconds, const std::function<float (int, double)>& sampleAt)
{
    const int length = (int)std::round (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto value = sampleAt (i, i / sampleRate);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }

    // Every sound peaks at the same level, so the kit is balanced by ear only
    // through its sounds' own gain.
    if (const auto peak = buffer.getMagnitude (0, length); peak > 0.0f)
        buffer.applyGain (0.8f / peak);

    // A short fade at the end: no click when a long note reaches the sample's end.
    const int fade = juce::jmin (length, 256);
    buffer.applyGainRamp (length - fade, fade, 1.0f, 0.0f);
    return buffer;
}

juce::AudioBuffer<float> kick()
{
    double phase = 0.0;
    return render (0.5,
                   [&] (int, double t)
                   {
                       const double frequency = 48.0 + 110.0 * std::exp (-t / 0.035);
                       phase += twoPi * frequency / sampleRate;
                       const double click = t < 0.002 ? 0.5 * (1.0 - t / 0.002) : 0.0;
                       return (float)((std::sin (phase) + click) * std::exp (-t / 0.16));
                   });
}

juce::AudioBuffer<float> snare()
{
    Noise noise (1802);
    double phase = 0.0;
    float low = 0.0f;
    return render (0.3,
                   [&] (int, double t)
                   {
                       phase += twoPi * (185.0 + 40.0 * std::exp (-t / 0.01)) / sampleRate;
                       const float white = noise.next();
                       low += 0.35f * (white - low);
                       const float bright = white - 0.5f * low;
                       return (float)(0.55 * std::sin (phase) * std::exp (-t / 0.05) +
                                      0.7 * bright * std::exp (-t / 0.09));
                   });
}

juce::AudioBuffer<float> hat()
{
    Noise noise (1803);
    float previous = 0.0f;
    return render (0.12,
                   [&] (int, double t)
                   {
                       const float white = noise.next();
                       const float high = white - previous;
                       previous = white;
                       return (float)(high * std::exp (-t / 0.025));
                   });
}

juce::AudioBuffer<float> clap()
{
    Noise noise (1804);
    float low = 0.0f;
    float band = 0.0f;
    return render (0.35,
                   [&] (int, double t)
                   {
                       const float white = noise.next();
                       low += 0.5f * (white - low);
                       band += 0.2f * ((white - low) - band);

                       // Three hands close together, then the room.
                       double envelope = 0.0;

                       for (const double start : {0.0, 0.011, 0.022})
                           if (t >= start)
                               envelope = std::max (envelope, std::exp (-(t - start) / 0.006));

                       envelope = std::max (envelope, 0.6 * std::exp (-(t - 0.022) / 0.09) * (t >= 0.022));
                       return (float)(band * envelope);
                   });
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool isLessonDestination (const juce::String& destination)
{
    return destination.startsWith ("pipeline:") || destination.startsWith ("widget:");
}

/** An instrument of the lesson as it stands alone: without the actions that
    report its notes to the lesson. */
juce::ValueTree standaloneInstrument (const juce::ValueTree& lessonGroup)
{
    auto group = lessonGroup.createCopy();
    std::function<void (juce::ValueTree)> strip = [&] (juce::ValueTree node)
    {
        for (int i = node.getNumChildren(); --i >= 0;)
        {
            auto child = node.getChild (i);

            if (child.hasType ("SEND") && isLessonDestination (child["destination"].toString()))
            {
                node.removeChild (i, nullptr);
                continue;
            }

            strip (child);

            if (child.hasType ("ACTION") && child.getNumChildren() == 0)
                node.removeChild (i, nullptr);
        }
    };

    strip (group);
    return group;
}

/** The lesson's instruments as they stand alone, in the lesson's order: the
    preset and the library get the very same trees. */
std::optional<std::vector<juce::ValueTree>> lessonInstruments (const juce::File& lessonFile)
{
    const auto xml = juce::parseXML (lessonFile);

    if (xml == nullptr)
        return std::nullopt;

    std::vector<juce::ValueTree> instruments;

    for (const auto& child : juce::ValueTree::fromXml (*xml))
        if (child.hasType ("GROUP"))
            instruments.push_back (standaloneInstrument (child));

    return instruments;
}

bool writeWelcomePreset (const std::vector<juce::ValueTree>& instruments, const juce::File& presetFile)
{
    juce::ValueTree preset ("KLOM", {{"pluginVersion", "1.0.1"}, {"presetVersion", 1}});
    juce::ValueTree surface ("SURFACE", {{"quantizeGrid", 16}, {"bpm", 120.0}});

    for (const auto& group : instruments)
    {
        juce::ValueTree instrument ("KLOM_INSTRUMENT");
        instrument.appendChild (juce::ValueTree ("LAYOUT", {{"anchor", "0 0"}}), nullptr);
        instrument.appendChild (group.createCopy(), nullptr);
        surface.appendChild (instrument, nullptr);
    }

    preset.appendChild (surface, nullptr);
    presetFile.getParentDirectory().createDirectory();
    return presetFile.replaceWithText (preset.toXmlString(), false, false, "\r\n");
}

/** Each instrument as the library's save writes it, named after its sound
    source, read only: a factory instrument is changed only as a user copy. */
bool writeFactoryInstruments (const std::vector<juce::ValueTree>& instruments, const juce::File& folder)
{
    if (!folder.createDirectory())
        return false;

    for (const auto& group : instruments)
    {
        auto tree = klom::instrument_placement::makeInstrumentTree (group);
        klom::stripInstrumentLinks (tree);

        const auto source = klom::findChildOfTypeRecursively (group, "SOUND_SOURCE");
        const auto name = source["name"].toString();

        if (name.isEmpty())
            return false;

        const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".instrument.xml");

        if (!file.replaceWithText (tree.toXmlString(), false, false, "\r\n") || !file.setReadOnly (true))
            return false;
    }

    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: klom_factory_content LESSON.xml SHARED_ROOT\n";
        return 2;
    }

    const juce::File lesson (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const auto kit = root.getChildFile ("Factory Samples/Lesson Kit");

    const auto instruments = lessonInstruments (lesson);
    const bool written = instruments.has_value() && writeWav (kit.getChildFile ("kick.wav"), kick()) &&
                         writeWav (kit.getChildFile ("snare.wav"), snare()) &&
                         writeWav (kit.getChildFile ("hat.wav"), hat()) &&
                         writeWav (kit.getChildFile ("clap.wav"), clap()) &&
                         writeWelcomePreset (*instruments, root.getChildFile ("Factory Presets/WELCOME.preset")) &&
                         writeFactoryInstruments (*instruments, root.getChildFile ("Factory Instruments"));

    if (!written)
    {
        std::cerr << "klom_factory_content: could not write into " << root.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
