#pragma once

#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/model/SoundIDs.h"

#include <functional>
#include <initializer_list>

namespace vq_test
{

/** A SOUND that plays its sample flat: no attack, decay or release on the
    gain envelope, a gated gain envelope at full sustain, no pitch envelope
    and no filter. Only the choke envelope's 1 ms attack shapes the start. */
inline juce::ValueTree flatSound (const juce::File& file, int minNote = 0, int maxNote = 127)
{
    using namespace klom;
    return juce::ValueTree (SoundIDs::SOUND, {{SoundIDs::samplePath, file.getFullPathName()},
                                              {SoundIDs::minNote, minNote},
                                              {SoundIDs::maxNote, maxNote},
                                              {SoundIDs::gainAttack, 0.0},
                                              {SoundIDs::gainDecay, 0.0},
                                              {SoundIDs::gainSustain, 1.0},
                                              {SoundIDs::gainRelease, 0.0},
                                              {SoundIDs::gainEnvTrigger, false}});
}

inline juce::ValueTree kitOf (std::initializer_list<juce::ValueTree> sounds)
{
    juce::ValueTree kit (klom::SoundIDs::KIT);

    for (const auto& sound : sounds)
        kit.appendChild (sound.createCopy(), nullptr);

    return kit;
}

/** A copy of the node with one property set. */
inline juce::ValueTree with (const juce::ValueTree& original, const juce::Identifier& id, const juce::var& value)
{
    auto node = original.createCopy();
    node.setProperty (id, value, nullptr);
    return node;
}

inline juce::MidiMessage noteOn (int note, juce::uint8 velocity = 127)
{
    return juce::MidiMessage::noteOn (1, note, velocity);
}

inline juce::MidiMessage noteOff (int note, juce::uint8 velocity = 0)
{
    return juce::MidiMessage::noteOff (1, note, velocity);
}

/** Renders blocks of one engine into one long buffer; beforeBlock (b) runs
    before block b, where tests push notes or chokes through the handlers. */
inline juce::AudioBuffer<float> renderBlocks (KlomSamplerEngine& engine, int numBlocks, int blockSize,
                                              const std::function<void (int)>& beforeBlock, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, numBlocks * blockSize);
    out.clear();
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        if (beforeBlock)
            beforeBlock (b);

        block.clear();
        midi.clear();
        engine.processBlock (block, midi);

        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }

    return out;
}

/** The choke envelope's level at each sample of a note's start: a 1 ms
    linear attack computed as the envelope does, then full level. */
inline std::vector<float> chokeAttack (double sampleRate, int samples)
{
    std::vector<float> levels;
    const double step = 1.0 / (0.001f * sampleRate);
    double phase = 0.0;
    bool done = false;

    for (int i = 0; i < samples; ++i)
    {
        if (done)
        {
            levels.push_back (0.999999f);
            continue;
        }

        phase += step;

        if (phase >= 1.0)
        {
            levels.push_back (1.0f);
            done = true;
        }
        else
        {
            levels.push_back ((float)phase);
        }
    }

    return levels;
}

} // namespace vq_test
