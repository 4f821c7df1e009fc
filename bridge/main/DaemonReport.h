#pragma once

#include <juce_core/juce_core.h>

/** The bridge's own section of a diagnostic report, "daemon/daemon.txt". */
namespace DaemonReport
{

inline constexpr const char* path = "daemon/daemon.txt";

juce::String text (const juce::String& version, const juce::String& midiDeviceName, const juce::String& midiStatus,
                   bool forwardingMidi, bool sessionRoomsEnabled);

} // namespace DaemonReport
