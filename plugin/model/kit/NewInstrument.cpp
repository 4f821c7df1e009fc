/*
 * Builds a complete instrument tree in memory from a list of samples. One index ties the parts
 * together: pad i triggers note i, and the sound made from sample i answers exactly that note, so
 * the two loops must run over the same count and numbering. The pads go straight under the group,
 * while the sounds sit in a kit inside the source of a single pipeline. Nothing is attached yet,
 * so no change needs undo.
 */
#include "plugin/model/kit/NewInstrument.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/KitSounds.h"
#include "vq_touchfield/IDs.h"

#include <cmath>

namespace klom
{
namespace
{
    namespace TF = vq_touchfield::IDs;
    namespace S = klom::SoundIDs;

    // One sample takes one note, and notes end at 127, so samples beyond the first 128 are left
    // out.
    constexpr int maxSamples = 128;
    constexpr float pitch = 0.18f;
    constexpr float halfPad = 0.075f;
} // namespace

int gridColumns (int count) { return juce::jmax (1, (int)std::ceil (std::sqrt ((double)juce::jmax (0, count)))); }

juce::ValueTree buildInstrumentGroup (const std::vector<NewSample>& samples, const juce::String& name,
                                      const juce::String& colour)
{
    const int k = juce::jmin ((int)samples.size(), maxSamples);
    const int cols = gridColumns (k);
    // Division rounded up: 5 samples give 3 columns and (3 + 5 - 1) / 3 = 2 rows. gridColumns
    // returns at least 1, so an empty list does not divide by zero.
    const int rows = (cols + k - 1) / cols;

    juce::ValueTree group (TF::GROUP, {{TF::groupId, 0}});

    for (int i = 0; i < k; ++i)
    {
        // The grid is centred on the origin, then moved by half a pad because x and y mark a
        // corner. With 5 samples, pad 4 is in column 1 of row 1: x = -0.075 and y = 0.09 - 0.075 =
        // 0.015. A short last row is not centred by itself.
        const float x = ((float)(cols - 1) * -0.5f + (float)(i % cols)) * pitch - halfPad;
        const float y = ((float)(rows - 1) * -0.5f + (float)(i / cols)) * pitch - halfPad;

        juce::ValueTree pad (TF::PAD);
        pad.setProperty (TF::widgetId, i, nullptr);
        pad.setProperty (TF::x, (double)x, nullptr);
        pad.setProperty (TF::y, (double)y, nullptr);
        pad.setProperty (TF::width, 0.15, nullptr);
        pad.setProperty (TF::height, 0.15, nullptr);
        pad.setProperty (TF::colour, colour, nullptr);

        juce::ValueTree touch (TF::TOUCH, {{TF::pipelineId, i}, {TF::note, i}});
        touch.appendChild (juce::ValueTree (TF::NOTE, {{TF::note, i}, {TF::velocity, 100}}), nullptr);
        pad.appendChild (touch, nullptr);
        group.appendChild (pad, nullptr);
    }

    juce::ValueTree source (TF::SOUND_SOURCE);
    source.setProperty (TF::id, juce::String(), nullptr);
    source.setProperty (TF::name, name, nullptr);
    source.setProperty (klom::IDs::color, colour, nullptr);

    juce::ValueTree kit (S::KIT);

    for (int i = 0; i < k; ++i)
    {
        juce::ValueTree sound (S::SOUND);
        // Sound ids start at 1 although notes start at 0, so sound 1 answers note 0.
        sound.setProperty (S::soundId, i + 1, nullptr);
        sound.setProperty (S::name, samples[(size_t)i].name, nullptr);
        sound.setProperty (S::samplePath, samples[(size_t)i].path, nullptr);
        sound.setProperty (S::minNote, i, nullptr);
        sound.setProperty (S::maxNote, i, nullptr);
        sound.setProperty (S::playbackRootNote, i, nullptr);
        kit_edit::seedHoldDefaults (sound);
        kit.appendChild (sound, nullptr);
    }

    source.appendChild (kit, nullptr);

    // The touches above took pipeline ids 0 to k - 1, so k is the next one free.
    juce::ValueTree pipeline (TF::PIPELINE, {{TF::pipelineId, k}});
    pipeline.appendChild (
        juce::ValueTree (TF::QUANTIZER, {{TF::grid, 16}, {TF::quantizeCc, false}, {TF::quantizeNoteOff, false}}),
        nullptr);
    pipeline.appendChild (source, nullptr);
    group.appendChild (pipeline, nullptr);
    return group;
}
} // namespace klom
