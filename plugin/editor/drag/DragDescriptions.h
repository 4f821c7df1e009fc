#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Readers of the drag descriptions the playfield takes: sample files
    ("sample-file:" and one path a line), sounds (an object with "klomSound"),
    and instrument files ("klom-instrument:" and an absolute path). */
namespace klom::drag
{
/** The file named on the first line of a "sample-file:" description; an empty file otherwise. */
juce::File firstSampleFile (const juce::var& description);

/** The existing audio files (wav, aif, aiff, flac, ogg, mp3, m4a; any case) a
    "sample-file:" description lists, in order, at most 16. */
juce::Array<juce::File> sampleFilePaths (const juce::var& description);

/** The full paths of sampleFilePaths. */
juce::StringArray sampleFiles (const juce::var& description);

/** True for an object whose "klomSound" is true. */
bool isSoundDrag (const juce::var& description);

/** The instrument file of a "klom-instrument:" description; an empty file for
    anything else, a relative path included (it would resolve against the
    working folder). */
juce::File instrumentIdOf (const juce::var& description);

/** True when the name ends with one of the audio extensions a sample drop takes. */
bool hasSampleExtension (const juce::File& file);

/** "sample-file:" followed by the full paths of the first 16 files, one a line
    (no line break after the last); "sample-file:" alone for no files. */
juce::var sampleFileDescription (const juce::File* files, int count);

/** The gesture numbers (0 to 8) of a "gesture-block:" description, read like
    atoi from each comma-separated token, in order and with repeats; numbers
    out of range are skipped. Empty for anything else. */
std::vector<int> gestureBlockGestures (const juce::var& description);

/** Whether the create zone takes a drag: an audio file first in a
    "sample-file:" description, an existing instrument file, a gesture block
    (with or without axes), a gesture slot or a pad move. */
bool acceptsCreateDrop (const juce::var& description);

/** True for an object whose "padMove" reads true as a bool: a pad dragged out of its block. */
bool isPadMove (const juce::var& description);

/** True for an object whose "klomGestureSlot" reads true as a bool: one sound slot of a pad's gesture. */
bool isGestureSlot (const juce::var& description);
} // namespace klom::drag

namespace klom::drag
{
/** {"klomSound": true, "soundSourceId", "note"}: a sound dragged out of a kit,
    the object isSoundDrag recognises. */
juce::var makeSoundDragDescription (const juce::String& soundSourceId, int note);
} // namespace klom::drag
