/*
 * Builds the bridge's report section as plain lines of text, each with its own line end, from
 * values the caller passes in; nothing is looked up here.
 */
#include "bridge/main/DaemonReport.h"

namespace DaemonReport
{

juce::String text (const juce::String& version, const juce::String& midiDeviceName, const juce::String& midiStatus,
                   bool forwardingMidi, bool sessionRoomsEnabled)
{
    juce::String report;
    report << "VANTORQUELL v" << version << "\n";
    report << "MIDI port \"" << midiDeviceName << "\": " << midiStatus << "\n";
    report << "Forwarding MIDI: " << (forwardingMidi ? "yes" : "no") << "\n";
    report << "Session rooms: " << (sessionRoomsEnabled ? "enabled" : "disabled") << "\n";
    return report;
}

} // namespace DaemonReport
