#pragma once

#include "bridge/midi/MidiPorts.h"

#include <mutex>

/** A MIDI output that appends every message sent to a text file, one line per
    message: its bytes in lower-case hex, two digits each, single spaces
    between. Each line is handed to the system whole before sendMessageNow
    returns (one write to a file opened for appending, not synced to the disk,
    which would hold the jitter buffer's timer thread up), so a reader of
    the file sees a message as soon as the bridge let it go. */
class RecordingMidiOutput : public MidiOutputPort
{
public:
    /** Null when the file cannot be opened for appending. */
    static std::unique_ptr<RecordingMidiOutput> open (const juce::String& name, const juce::File& file);

    juce::String getName() const override { return name; }
    juce::String getIdentifier() const override;
    void sendMessageNow (const juce::MidiMessage& message) override;

    /** The line written for a message, without its line end. */
    static juce::String lineFor (const juce::MidiMessage& message);

    ~RecordingMidiOutput() override;

private:
    RecordingMidiOutput (const juce::String& name, const juce::File& file, int descriptor);

    const juce::String name;
    const juce::File file;
    std::mutex lock;
    int descriptor = -1;
};
