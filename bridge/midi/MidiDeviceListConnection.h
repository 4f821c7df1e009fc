#pragma once

#include "bridge/midi/MidiPorts.h"

#include <functional>

/** Calls back on the message thread whenever the system's MIDI port lists
    change, for as long as the handle lives. JUCE 7 has no notification of
    its own on Linux, so this looks at the lists once a second. */
class MidiDeviceListConnection : private juce::Timer
{
public:
    static constexpr int pollIntervalMs = 1000;

    /** The lists as they are now count as known: the callback hears only of
        later changes. Message thread. */
    static std::unique_ptr<MidiDeviceListConnection> make (MidiPorts& ports, std::function<void()> callback);

    ~MidiDeviceListConnection() override;

    /** Compares the lists with the last ones seen now, calling back on a change. */
    void checkNow();

private:
    MidiDeviceListConnection (MidiPorts& ports, std::function<void()> callback);

    void timerCallback() override { checkNow(); }
    juce::StringArray currentLists() const;

    MidiPorts& ports;
    std::function<void()> callback;
    juce::StringArray lastLists;
};
