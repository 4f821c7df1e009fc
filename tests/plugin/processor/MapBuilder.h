#pragma once

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <initializer_list>
#include <vector>

/** Small session maps for processor tests: an instrument `GROUP` with its pads
    and its `SOUND_SOURCE` and `KIT` of generated WAV files, and this instance's
    own `PLUGIN` element to put it in. */
namespace klom_test
{
namespace map_ids = vq_touchfield::IDs;

/** A stereo 32-bit float WAV of a sine at the frequency and level (0 Hz: a
    constant level), written to the file. */
inline juce::File writeToneWav (const juce::File& file, float level = 0.5f, double frequency = 0.0, int frames = 9600,
                                double rate = 48000.0)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::AudioBuffer<float> buffer (2, juce::jmax (1, frames));

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto value = frequency > 0.0
                               ? level * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)
                               : level;
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());

    return file;
}

/** A `SOUND` on one note that plays its sample flat (no envelope shaping). */
inline juce::ValueTree soundNode (const juce::String& samplePath, int note, int soundId)
{
    namespace S = klom::SoundIDs;
    return juce::ValueTree (S::SOUND, {{S::soundId, soundId},
                                       {S::name, "Sound " + juce::String (soundId)},
                                       {S::samplePath, samplePath},
                                       {S::minNote, note},
                                       {S::maxNote, note},
                                       {S::playbackRootNote, note},
                                       {S::gainAttack, 0.0},
                                       {S::gainDecay, 0.0},
                                       {S::gainSustain, 1.0},
                                       {S::gainRelease, 0.0},
                                       {S::gainEnvTrigger, false}});
}

/** Builds one instrument: `GROUP` > the `PAD`s, then `PIPELINE` > `SOUND_SOURCE` > `KIT`. */
class GroupBuilder
{
public:
    explicit GroupBuilder (const juce::String& soundSourceId, int groupId = 1)
        : group (map_ids::GROUP, {{map_ids::groupId, groupId}, {map_ids::zOrder, groupId}})
        , source (map_ids::SOUND_SOURCE, {{map_ids::id, soundSourceId}, {map_ids::name, soundSourceId}})
        , kit (klom::SoundIDs::KIT)
    {
        source.appendChild (kit, nullptr);
    }

    /** A sound on the note; its soundId is one above the kit's last. */
    GroupBuilder& sound (const juce::String& samplePath, int note)
    {
        kit.appendChild (soundNode (samplePath, note, ++lastSoundId), nullptr);
        return *this;
    }

    GroupBuilder& sound (const juce::File& file, int note) { return sound (file.getFullPathName(), note); }

    /** The notes of one gesture of the pad (0 Touch, 1..4 edges, 5..8 shakes),
        one `NOTE` per layer in order; the pad is made on first use. */
    GroupBuilder& pad (int widgetId, int gesture, std::initializer_list<int> notes)
    {
        auto padNode = findPad (widgetId);
        auto gestureNode = gestureNodeOf (padNode, gesture);
        int layer = 0;

        for (const auto note : notes)
            gestureNode.appendChild (juce::ValueTree (map_ids::NOTE, {{map_ids::note, note},
                                                                      {map_ids::velocity, 100},
                                                                      {juce::Identifier ("layer"), layer++}}),
                                     nullptr);

        return *this;
    }

    GroupBuilder& sourceProperty (const juce::Identifier& name, const juce::var& value)
    {
        source.setProperty (name, value, nullptr);
        return *this;
    }

    /** A fresh tree each call. */
    juce::ValueTree build() const
    {
        auto result = group.createCopy();
        juce::ValueTree pipeline (map_ids::PIPELINE, {{map_ids::pipelineId, 900 + (int)group[map_ids::groupId]}});
        pipeline.appendChild (source.createCopy(), nullptr);
        result.appendChild (pipeline, nullptr);
        return result;
    }

private:
    juce::ValueTree findPad (int widgetId)
    {
        for (auto child : group)
            if (child.hasType (map_ids::PAD) && (int)child[map_ids::widgetId] == widgetId)
                return child;

        juce::ValueTree padNode (map_ids::PAD, {{map_ids::widgetId, widgetId},
                                                {map_ids::x, 0.1 * widgetId},
                                                {map_ids::y, 0.1},
                                                {map_ids::width, 0.1},
                                                {map_ids::height, 0.1}});
        group.appendChild (padNode, nullptr);
        return padNode;
    }

    juce::ValueTree gestureNodeOf (juce::ValueTree padNode, int gesture)
    {
        static const juce::Identifier edges[] = {map_ids::LEFT, map_ids::RIGHT, map_ids::TOP, map_ids::BOTTOM};

        auto touch = withNumbers (padNode.getOrCreateChildWithName (map_ids::TOUCH, nullptr));

        if (gesture >= 1 && gesture <= 4)
            return withNumbers (padNode.getOrCreateChildWithName (edges[gesture - 1], nullptr));

        if (gesture >= 5 && gesture <= 8)
        {
            auto axis = touch.getOrCreateChildWithName (gesture <= 6 ? map_ids::SHAKE_X : map_ids::SHAKE_Y, nullptr);
            const bool down = gesture == 5 || gesture == 8;
            return axis.getOrCreateChildWithName (down ? map_ids::DOWN : map_ids::UP, nullptr);
        }

        return touch;
    }

    /** A gesture node of the session's own: its pipeline and gesture note,
        numbered across every builder of the process so that maps stay valid. */
    static juce::ValueTree withNumbers (juce::ValueTree gestureNode)
    {
        static int nextNumber = 0;

        if (!gestureNode.hasProperty (map_ids::pipelineId))
        {
            const int number = nextNumber++;
            gestureNode.setProperty (map_ids::pipelineId, 1000 + number, nullptr);
            gestureNode.setProperty (map_ids::note, number % 128, nullptr);
        }

        return gestureNode;
    }

    juce::ValueTree group, source, kit;
    int lastSoundId = 0;
};

/** The instance's own `PLUGIN` element (pluginId 0), made with its `TOUCHFIELD` when missing. */
inline juce::ValueTree ownPlugin (PluginProcessor& processor)
{
    if (auto existing = processor.ownPluginNode(); existing.isValid())
        return existing;

    auto touchfield = processor.getSessionMap().getOrCreateChildWithName (map_ids::TOUCHFIELD, nullptr);
    juce::ValueTree plugin (map_ids::PLUGIN,
                            {{map_ids::pluginId, 0}, {map_ids::peerUuid, processor.getUuid().toDashedString()}});
    touchfield.appendChild (plugin, nullptr);
    return plugin;
}

/** The first `SOUND_SOURCE` below the tree. */
inline juce::ValueTree soundSourceIn (const juce::ValueTree& tree)
{
    return klom::findChildOfTypeRecursively (tree, map_ids::SOUND_SOURCE);
}

/** The `KIT` of the first sound source below the tree. */
inline juce::ValueTree kitIn (const juce::ValueTree& tree)
{
    return soundSourceIn (tree).getChildWithName (klom::SoundIDs::KIT);
}
} // namespace klom_test
