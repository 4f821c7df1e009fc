#pragma once

#include <juce_core/juce_core.h>

/** True when the bytes are exactly one whole MIDI message: a status byte
    first, then as many data bytes as that status has (SysEx: data bytes up
    to a closing F7), and nothing else. "/midi" from the room is forwarded to
    the DAW only when it is one. */
bool isCompleteMidiMessage (const juce::uint8* bytes, size_t size);
