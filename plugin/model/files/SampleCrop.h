#pragma once

#include <juce_core/juce_core.h>

namespace klom::sample_crop
{
/** The stem a crop of `source` is named after: the file name without its
    extension, without a trailing "_crop" and the digits after it (so that
    cropping a crop does not pile up suffixes), made a legal file name. */
juce::String stemOf (const juce::File& source);

/** stem + "_crop.flac" in the folder, else stem + "_crop2.flac", "_crop3.flac",
    ... the first name no file uses. */
juce::File freeCropFile (const juce::File& folder, const juce::String& stem);

/** Writes the frames between the fractions `start` and `end` of the source's
    length (clamped: 0 <= start <= end <= 1) as a new FLAC file in the folder,
    24-bit when the source has more than 16 bits or float samples, else 16, at
    the source's rate and channels. Nothing existing is overwritten; the folder
    is created once the source has been opened. Returns the new file, or an
    invalid File (and nothing left behind but the folder) when the source cannot
    be read, keeps no frame, has more than 8 channels, or the writing fails. */
juce::File cropToFlac (const juce::File& source, double start, double end, const juce::File& folder);
} // namespace klom::sample_crop
