#pragma once

#include "bridge/midi/MidiPorts.h"

/** The system's MIDI through JUCE (ALSA's sequencer on Linux). Without a
    sequencer the lists are empty and nothing opens or is created.

    When VQ_MIDI_OUTPUT_FILE names a file, the virtual source is a
    RecordingMidiOutput on that file instead, so the bridge's MIDI can be
    checked end to end on a machine without a sequencer. */
class SystemMidiPorts : public MidiPorts
{
public:
    static constexpr const char* recordingVariable = "VQ_MIDI_OUTPUT_FILE";

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String& name) override;
    /** What the ALSA sequencer device says: missing, closed to this user, or
        there but refusing. */
    juce::String whyNoVirtualOutput() override;
};
