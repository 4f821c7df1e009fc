#pragma once

#include <juce_core/juce_core.h>

namespace vq_touchfield::midi_kinds
{
/** The kinds of event the pipeline nodes tell apart, read from raw bytes: a
    note-on with velocity 0 is a note-off. Events shorter than their kind
    needs are no event of that kind. */
inline bool isNoteOn (const juce::uint8* bytes, int size) noexcept
{
    return size >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0;
}

inline bool isNoteOff (const juce::uint8* bytes, int size) noexcept
{
    return size >= 3 && ((bytes[0] & 0xf0) == 0x80 || ((bytes[0] & 0xf0) == 0x90 && bytes[2] == 0));
}

/** Note-ons, note-offs and note-ons with velocity 0. */
inline bool isNoteEvent (const juce::uint8* bytes, int size) noexcept
{
    return size >= 3 && (bytes[0] & 0xf0) >= 0x80 && (bytes[0] & 0xf0) <= 0x90;
}

inline bool isController (const juce::uint8* bytes, int size) noexcept
{
    return size >= 3 && (bytes[0] & 0xf0) == 0xb0;
}
} // namespace vq_touchfield::midi_kinds
