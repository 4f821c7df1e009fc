// A sampler engine in a process of its own: loads a kit, renders blocks with
// notes and chokes pushed through the engine's action handlers before the
// blocks named, and writes what it rendered as a 32-bit float WAV file.
//
//   vq_sampler_probe --kit FILE [--rate HZ] [--block N] [--blocks N]
//                    [--note-on NOTE:BLOCK]... [--note-off NOTE:BLOCK]...
//                    [--choke BLOCK]... [--macros FILE]
//                    [--macro N:VALUE:BLOCK]... [--out FILE]
//
// --macros hands a MACROS tree (XML) to the engine right after the kit is
// loaded; --macro sends "/set-sampler-macro" (macro N, value VALUE) to the
// engine's action handlers before block BLOCK.
//
// Prints "voices: N" and "sounds: N" once the kit is loaded. Sample paths
// resolve with the platform's application-data folders.

#include "plugin/engine/EngineSession.h"
#include "plugin/engine/KlomSamplerEngine.h"
#include "vq_touchfield/messages/EngineMessages.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <optional>
#include <vector>

namespace
{
struct Event
{
    enum Kind
    {
        noteOn,
        noteOff,
        choke,
        macro
    };

    Kind kind;
    int note = 0;
    int block = 0;
    float value = 0.0f;
};

struct Options
{
    juce::File kit;
    double rate = 48000.0;
    int blockSize = 512;
    int blocks = 8;
    std::vector<Event> events;
    juce::File macros;
    juce::File out;
};

// Bounds that keep a mistyped argument from asking for absurd amounts of memory.
constexpr int maxBlockSize = 1 << 16;
constexpr int maxBlocks = 1 << 16;
constexpr double maxRate = 768000.0;

std::optional<int> wholeNumber (const juce::String& text, int lowest, int highest)
{
    if (text.isEmpty() || !text.trimCharactersAtStart ("-").containsOnly ("0123456789") || text.length() > 9)
        return std::nullopt;

    const auto value = text.getIntValue();

    if (value < lowest || value > highest)
        return std::nullopt;

    return value;
}

std::optional<Event> noteEvent (Event::Kind kind, const juce::String& text, int blocks)
{
    const auto note = wholeNumber (text.upToFirstOccurrenceOf (":", false, false), 0, 127);
    const auto block = wholeNumber (text.fromFirstOccurrenceOf (":", false, false), 0, blocks);

    if (!text.containsChar (':') || !note || !block)
        return std::nullopt;

    return Event{kind, *note, *block};
}

/** "N:VALUE:BLOCK": a macro number of up to nine digits (the engine ignores those outside
    1..8) and any decimal value, so that the probe can send what a peer might. */
std::optional<Event> macroEvent (const juce::String& text, int blocks)
{
    juce::StringArray parts;
    parts.addTokens (text, ":", "");

    if (parts.size() != 3)
        return std::nullopt;

    const auto number = wholeNumber (parts[0], -99999999, 999999999);
    const auto block = wholeNumber (parts[2], 0, blocks);
    const auto valueText = parts[1].trim();

    if (!number || !block || valueText.isEmpty() || !valueText.containsOnly ("0123456789.-+eE") ||
        !valueText.containsAnyOf ("0123456789"))
        return std::nullopt;

    return Event{Event::macro, *number, *block, valueText.getFloatValue()};
}

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;
    // Events are read once the number of blocks is known, in command-line order.
    std::vector<std::pair<Event::Kind, juce::String>> pending;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (i + 1 >= argc)
            return std::nullopt;

        const juce::String value (argv[++i]);

        if (argument == "--kit")
            options.kit = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (argument == "--rate")
        {
            options.rate = value.getDoubleValue();

            if (!(options.rate > 0.0 && options.rate <= maxRate))
                return std::nullopt;
        }
        else if (argument == "--block")
        {
            const auto n = wholeNumber (value, 1, maxBlockSize);

            if (!n)
                return std::nullopt;

            options.blockSize = *n;
        }
        else if (argument == "--blocks")
        {
            const auto n = wholeNumber (value, 0, maxBlocks);

            if (!n)
                return std::nullopt;

            options.blocks = *n;
        }
        else if (argument == "--note-on")
            pending.emplace_back (Event::noteOn, value);
        else if (argument == "--note-off")
            pending.emplace_back (Event::noteOff, value);
        else if (argument == "--choke")
            pending.emplace_back (Event::choke, value);
        else if (argument == "--macro")
            pending.emplace_back (Event::macro, value);
        else if (argument == "--macros")
            options.macros = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (argument == "--out")
            options.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return std::nullopt;
    }

    for (const auto& [kind, text] : pending)
    {
        if (kind == Event::choke)
        {
            const auto block = wholeNumber (text, 0, options.blocks);

            if (!block)
                return std::nullopt;

            options.events.push_back ({Event::choke, 0, *block});
            continue;
        }

        if (kind == Event::macro)
        {
            const auto event = macroEvent (text, options.blocks);

            if (!event)
                return std::nullopt;

            options.events.push_back (*event);
            continue;
        }

        const auto event = noteEvent (kind, text, options.blocks);

        if (!event)
            return std::nullopt;

        options.events.push_back (*event);
    }

    if (options.kit == juce::File())
        return std::nullopt;

    return options;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (!stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)audio.getNumChannels(), 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    if (!options)
    {
        std::cerr << "usage: vq_sampler_probe --kit FILE [--rate HZ] [--block N] [--blocks N] "
                     "[--note-on NOTE:BLOCK]... [--note-off NOTE:BLOCK]... [--choke BLOCK]... [--macros FILE] "
                     "[--macro N:VALUE:BLOCK]... [--out FILE]\n";
        return 2;
    }

    const auto kit = juce::ValueTree::fromXml (options->kit.loadFileAsString());

    if (!kit.isValid())
    {
        std::cerr << "cannot read a kit from " << options->kit.getFullPathName() << "\n";
        return 1;
    }

    // The engine takes its actions as an endpoint of a session, as it does in
    // the plug-in; the session is a peer of its own in room 1.
    juce::ScopedJuceInitialiser_GUI framework;
    vq_test::EngineSession session;
    KlomSamplerEngine engine (session);
    engine.prepareToPlay (options->rate, options->blockSize);
    engine.loadKit (kit, {});

    if (options->macros != juce::File())
    {
        const auto macros = juce::ValueTree::fromXml (options->macros.loadFileAsString());

        if (!macros.isValid())
        {
            std::cerr << "cannot read macros from " << options->macros.getFullPathName() << "\n";
            return 1;
        }

        engine.setMacros (macros);
    }

    std::cout << "voices: " << engine.getNumVoices() << "\n"
              << "sounds: " << engine.getNumSounds() << std::endl;

    juce::AudioBuffer<float> rendered (2, options->blocks * options->blockSize);
    juce::AudioBuffer<float> block (2, options->blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    rendered.clear();

    for (int b = 0; b < options->blocks; ++b)
    {
        for (const auto& event : options->events)
        {
            if (event.block != b)
                continue;

            if (event.kind == Event::noteOn)
                engine.handleNoteOn (juce::MidiMessage::noteOn (1, event.note, (juce::uint8)127));
            else if (event.kind == Event::noteOff)
                engine.handleNoteOff (juce::MidiMessage::noteOff (1, event.note, (juce::uint8)0));
            else if (event.kind == Event::macro)
                engine.actionIn (vq_touchfield::SetSamplerMacroMessage (event.note, event.value));
            else
                engine.handleChoke();
        }

        block.clear();
        midi.clear();
        engine.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            rendered.copyFrom (c, b * options->blockSize, block, c, 0, options->blockSize);
    }

    if (options->out != juce::File() && !writeWav (options->out, rendered, options->rate))
    {
        std::cerr << "cannot write " << options->out.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
