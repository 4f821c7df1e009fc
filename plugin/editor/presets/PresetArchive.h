#pragma once

#include <juce_data_structures/juce_data_structures.h>

class PresetUiController;

/** A preset with every sample it uses that is not a factory sample, as one
    ZIP file to take to another computer: "preset.xml" (deflated) and one
    stored entry "samples/<digest>/<name>.flac" per sample, all with the time
    the export began. */
namespace klom::preset_archive
{
inline const juce::String extension{".klompreset"};

/** The largest sample entry an import takes, whatever the archive says. */
inline constexpr juce::int64 maxSampleBytes = (juce::int64)256 * 1024 * 1024;

/** The chosen file with the archive's extension in place of any other. */
juce::File exportTarget (const juce::File& chosen);

/** Writes the preset file and its samples to the target through a temporary
    file beside it, which replaces the target only when complete. False when
    the preset cannot be read, is no KLOM preset or the archive cannot be
    written; an existing target then stays as it was. */
bool exportPreset (PresetUiController& controller, const juce::File& presetFile, const juce::File& target);

/** Reads an archive (or a plain preset file), unpacks its samples into the
    folder (an identical file is reused, another of that name gets a
    bracketed number), points the preset's sample references at them and
    stores the preset in the user presets under the file's name (never over
    an existing one). The stored file, or an empty path when the file holds
    no KLOM preset or it could not be stored; samples unpacked stay. */
juce::File importPreset (const PresetUiController& controller, const juce::File& file, const juce::File& samplesFolder);
} // namespace klom::preset_archive
