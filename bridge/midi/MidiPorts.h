#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** One open MIDI output: the bridge's virtual source, or a surface's port. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual juce::String getName() const = 0;
    virtual juce::String getIdentifier() const = 0;

    /** Sends at once, without time-stamp scheduling: all timing is the caller's. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** One open MIDI input. Its callback runs on the platform's MIDI input thread
    between start and stop. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    virtual juce::String getIdentifier() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

/** The bridge's one seam to the system's MIDI: the port lists, opening ports,
    and creating the virtual source. The program uses the ALSA body of
    SystemMidiPorts; tests plug in ports of their own and stay in-process. */
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;

    /** Null when the port is gone or cannot be opened. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                      juce::MidiInputCallback* callback) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** A new MIDI source that other programs see under this name; null when the
        system cannot make one. */
    virtual std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String& name) = 0;

    /** Why no virtual source can be made here, in words for the user ("this
        computer has no ALSA sequencer ..."); empty when nothing is known. */
    virtual juce::String whyNoVirtualOutput() { return {}; }
};
