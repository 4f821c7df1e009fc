/*
 * Writes the trimmed part of the sound's sample to a new file and makes the sound play the whole
 * of that file, as one undo step.
 */
#include "plugin/editor/sound_editing/SoundEditor.h"

#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SampleCrop.h"
#include "plugin/processor/PluginProcessor.h"

void SoundEditor::cropSample()
{
    if (!sound.isValid())
        return;

    const auto path = sound.getProperty ("samplePath").toString();

    if (path.isEmpty())
        return;

    const auto source = processor.sampleFileOf (path);
    const auto cropped = klom::sample_crop::cropToFlac (source, (double)sound.getProperty ("sampleStart", 0.0),
                                                        (double)sound.getProperty ("sampleLengthRatio", 1.0),
                                                        klom::importedSamplesFolder());

    // A default File means the crop gave no result, so path and trim stay as they were.
    if (cropped == juce::File())
        return;

    undo().beginNewTransaction ("Crop sample");
    // The trim goes back to the whole file along with the path; the old start would cut into the
    // new file again.
    sound.setProperty ("sampleStart", 0.0, &undo());
    sound.setProperty ("sampleLengthRatio", 1.0, &undo());
    sound.setProperty ("samplePath", cropped.getFullPathName(), &undo());
    undo().beginNewTransaction();

    waveform.setSound (sound, envelopeGraph.soundSourceId, envelopeGraph.playingNote);
    resized();
    repaint();
}
