#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace platform
{
/** Registers every audio-file decoder the system reads: WAV, AIFF, FLAC,
    Ogg-Vorbis and MP3 through the framework, m4a through our own reader.
    Everything that opens sample files goes through this one helper, so all of
    them accept the same files. */
void registerAudioFormats (juce::AudioFormatManager& manager);
} // namespace platform
