/*
 * Plays a sample file or an instrument file on one separate engine, and renders blocks offline
 * while the audio path is off. Loading replaces the engine's kit and sets two flags:
 * auditionLoaded says that a kit is ready, auditionFileLoaded that it came from a plain file.
 * Starting and stopping only queue MIDI for the render to pick up, so neither touches the engine
 * directly.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/EmbeddedSamples.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/model/placement/InstrumentFile.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace S = klom::SoundIDs;

// Wraps one file in a kit with a single sound whose range is note 0 alone, the note that
// stopAudition releases. The tree is temporary, so its properties are set without an undo manager.
juce::ValueTree fileAuditionKit (const juce::File& file)
{
    juce::ValueTree sound (S::SOUND);
    sound.setProperty (S::soundId, 1, nullptr);
    sound.setProperty (S::name, file.getFileNameWithoutExtension(), nullptr);
    sound.setProperty (S::samplePath, file.getFullPathName(), nullptr);
    sound.setProperty (S::minNote, 0, nullptr);
    sound.setProperty (S::maxNote, 0, nullptr);
    sound.setProperty (S::playbackRootNote, 0, nullptr);
    sound.setProperty (S::gainEnvTrigger, false, nullptr);
    sound.setProperty (S::gainAttack, 1.0, nullptr);
    sound.setProperty (S::gainDecay, 0.0, nullptr);
    sound.setProperty (S::gainSustain, 1.0, nullptr);
    sound.setProperty (S::gainRelease, 15.0, nullptr);
    sound.setProperty (S::gainDb, -6.0, nullptr);

    juce::ValueTree kit (S::KIT);
    kit.appendChild (sound, nullptr);
    kit.setProperty (S::numVoices, 1, nullptr);
    kit.setProperty (S::voiceStealing, true, nullptr);
    return kit;
}
} // namespace

// Doubles the grid up to 96 for a positive speed and halves it, rounding up, down to 2 for a
// negative one: 16 becomes 32 or 8, 64 becomes 96, and 5 becomes 3. Zero and negative grids pass
// through unchanged, because callers use them as special values.
int PluginProcessor::auditionGridWithSpeed (int grid) const
{
    if (grid <= 0)
        return grid;

    const int speed = surfaceQuantizeSpeed();

    if (speed > 0)
        return juce::jmin (grid * 2, 96);

    if (speed < 0)
        return juce::jmax ((grid + 1) / 2, 2);

    return grid;
}

void PluginProcessor::makeAuditionSound (const juce::String& path)
{
    if (auditionEngine == nullptr)
        return;

    // A relative path becomes an empty File and so ends in the branch below, which unloads
    // whatever was there.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (path.isEmpty() || file == juce::File() || !file.existsAsFile())
    {
        auditionFileLoaded = false;
        auditionLoaded = false;
        auditionEngine->clear();
        return;
    }

    const auto kit = fileAuditionKit (file);
    auditionFileLoaded = true;
    auditionDefaultGrid = 0;
    auditionLoaded = false;
    auditionEngine->loadKit (kit, {});
    auditionLoaded = true;
}

void PluginProcessor::loadAuditionSampler (const juce::File& instrumentFile)
{
    auditionFileLoaded = false;

    if (auditionEngine == nullptr)
        return;

    const auto contents = klom::instrument_file::read (instrumentFile);
    const auto source = contents.ok
                            ? klom::findChildOfTypeRecursively (contents.group, vq_touchfield::IDs::SOUND_SOURCE)
                            : juce::ValueTree();
    // Looking up a child of an invalid tree gives an invalid tree, so the one check below covers a
    // failed read, an instrument without a sound source and a source without a kit.
    const auto kit = source.getChildWithName (S::KIT);

    if (!kit.isValid())
    {
        auditionLoaded = false;
        auditionEngine->clear();
        return;
    }

    int grid = 0;

    if (!quantizeForcedOff())
    {
        // A grid stored on the source wins over the surface's, even when it is 0. Speed is applied
        // to either: a stored 16 at positive speed gives 32.
        grid = source.hasProperty (klom::IDs::quantizeGrid) ? klom::treeInt (source[klom::IDs::quantizeGrid], 0)
                                                            : surfaceQuantizeGrid();
        grid = auditionGridWithSpeed (grid);
    }

    auditionDefaultGrid = grid;
    // Stays down until the kit, the macro definitions and all eight macro values are in the
    // engine.
    auditionLoaded = false;

    // Runs before loadKit, so that what it restores is in place when the engine loads the kit.
    klom::embedded_samples::restoreMissing (kit, embeddedSamples, klom::sessionSamplesFolder());

    auditionEngine->loadKit (kit, {});
    auditionEngine->setMacros (source.getChildWithName (klom::IDs::MACROS));

    for (int n = 1; n <= 8; ++n)
        auditionEngine->setMacro (n, klom::macros::macroValue (source, n));

    auditionLoaded = true;
}

void PluginProcessor::startAudition (int note, int grid)
{
    if (note < 0 || note > 127)
        return;

    // A negative grid is passed on as -1 even when quantizing is forced off; only grids from 0 up
    // are then replaced by 0.
    if (grid < 0)
        grid = -1;
    else if (quantizeForcedOff())
        grid = 0;
    else
        grid = auditionGridWithSpeed (grid);

    // Stored before the note is queued, so that whoever takes the note from the queue finds its
    // grid already there.
    auditionNoteGrid[(size_t)note].store (grid);
    auditionQueue.enqueue (juce::MidiMessage::noteOn (1, note, (juce::uint8)127));
}

void PluginProcessor::stopAudition()
{
    // Only a plain file gets a note-off, on channel 1 for note 0; with an instrument loaded this
    // does nothing.
    if (auditionFileLoaded)
        auditionQueue.enqueue (juce::MidiMessage (0x80, 0, 0));
}

void PluginProcessor::silenceAudition()
{
    // With both flags down the render leaves the engine alone and drops the
    // queue, so nothing it holds sounds again; the next load replaces its voices.
    auditionFileLoaded = false;
    auditionLoaded = false;
}

void PluginProcessor::renderOffline (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Rendering beside the live audio thread would share its buffers and queues
    // and move its output to the first pair: only while the audio path is off.
    if (audioActive.load() || getMaxHostBlock() <= 0)
    {
        buffer.clear();
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    const int outputs = getTotalNumOutputChannels();

    for (int c = getTotalNumInputChannels(); c < juce::jmin (outputs, buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    mainBusOnly = true;

    if (buffer.getNumChannels() == outputs)
    {
        renderHostBlock (buffer, midi);
    }
    else
    {
        // The caller's buffer has another width than the outputs, so the render goes to a scratch
        // buffer, resized only when the shape changes. At most the first two channels come back:
        // with 16 outputs a mono buffer receives channel 0.
        const int length = buffer.getNumSamples();

        if (offlineBuffer.getNumChannels() != outputs || offlineBuffer.getNumSamples() != length)
            offlineBuffer.setSize (outputs, length);

        offlineBuffer.clear();
        renderHostBlock (offlineBuffer, midi);

        for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        {
            if (c < outputs)
                buffer.copyFrom (c, 0, offlineBuffer, c, 0, length);
            else
                buffer.clear (c, 0, length);
        }
    }

    mainBusOnly = false;

    // The engines moved on here, not in the audio thread's render: its next
    // block asks them again.
    countSoundWakeup (soundWakeups);
}
