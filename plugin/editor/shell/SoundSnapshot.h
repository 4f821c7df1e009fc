#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Sound snapshots: a folder of parameter values ("snapshot.json") and twelve
    envelope recordings, which only mark the folder as a snapshot. Dropping one
    on the editor sets the parameters it names. Message thread. */
namespace klom::sound_snapshot
{
/** The twelve recordings a snapshot folder holds beside "snapshot.json". */
const juce::StringArray& envelopeFileNames();

/** An existing folder with "snapshot.json" and every recording, each a file. */
bool isSnapshotFolder (const juce::File& folder);

/** A name ending in ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3" or
    ".m4a", any case; the name alone decides, so a folder can pass. */
bool isAudioFileName (const juce::File& file);

/** Sets each parameter the snapshot names (by parameter ID) to its "value",
    given in the parameter's own range, converted with that range and set so
    that the host hears of it. Unknown IDs and members without a value are
    skipped; an unreadable file changes nothing. Returns how many were set. */
int importParameters (juce::AudioProcessor& processor, const juce::File& folder);
} // namespace klom::sound_snapshot
