/*
 * Turns both port lists into one array of strings and compares it with the last one, from a timer
 * or when checkNow is called directly.
 */
#include "bridge/midi/MidiDeviceListConnection.h"

std::unique_ptr<MidiDeviceListConnection> MidiDeviceListConnection::make (MidiPorts& ports,
                                                                          std::function<void()> callback)
{
    return std::unique_ptr<MidiDeviceListConnection> (new MidiDeviceListConnection (ports, std::move (callback)));
}

// ports must be set before lastLists, whose first value is read through it; the declaration order
// of the members sees to that.
MidiDeviceListConnection::MidiDeviceListConnection (MidiPorts& portsToWatch, std::function<void()> callbackToUse)
    : ports (portsToWatch)
    , callback (std::move (callbackToUse))
    , lastLists (currentLists())
{
    startTimer (pollIntervalMs);
}

MidiDeviceListConnection::~MidiDeviceListConnection() { stopTimer(); }

juce::StringArray MidiDeviceListConnection::currentLists() const
{
    juce::StringArray lists;

    // Names count as well as identifiers: a port renamed in place is a change too.
    for (const auto& info : ports.getAvailableInputs())
        lists.add ("in " + info.identifier + " " + info.name);

    for (const auto& info : ports.getAvailableOutputs())
        lists.add ("out " + info.identifier + " " + info.name);

    return lists;
}

void MidiDeviceListConnection::checkNow()
{
    auto lists = currentLists();

    if (lists == lastLists)
        return;

    // Stored before the callback runs, so a checkNow from inside it doesn't report the same change
    // again.
    lastLists = std::move (lists);

    if (callback)
        callback();
}
