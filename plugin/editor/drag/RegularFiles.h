#pragma once

#include <juce_core/juce_core.h>

/** Sample paths arrive from peers and presets: only a regular file counts as
    a sample. A FIFO, a socket or a device would block or never end when
    opened, so it reads as missing and is never opened. */
namespace klom
{
/** True for an existing regular file (symbolic links followed). */
bool isRegularFile (const juce::File& file);
} // namespace klom

namespace klom::pad_sections
{
/** The first path of a "sample-file:" description names an existing audio file. */
bool firstSampleIsAudio (const juce::var& description);
} // namespace klom::pad_sections
