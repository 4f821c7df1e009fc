#pragma once

#include "bridge/erae/EraeTouchField.h"
#include "bridge/midi/MidiDeviceListConnection.h"

#include <map>
#include <set>

namespace EraeConnect
{

/** Every Erae surface plugged into this computer: opens their ports as they
    come, gives each a field and a reply number, and routes the SysEx they send
    to their fields.

    Threads: refresh and destruction on the message thread; the input callback
    on MIDI input threads, which meet refresh only at `entries`, under `lock`. */
class EraeTouchFields : private juce::MidiInputCallback
{
public:
    /** Reply numbers run from 1 to this, so at most this many surfaces are served. */
    static constexpr int maxSurfaces = 127;

    struct Entry
    {
        int index = 0;
        std::shared_ptr<EraeTouchField> field;
    };

    struct Info
    {
        juce::Uuid id;
        juce::String name;
        juce::String identifier;
        juce::String model;
        int index = 0;
        std::optional<Erae::ZoneBoundary> zone;
    };

    EraeTouchFields (SurfaceSession& session, MidiPorts& ports,
                     const juce::String& computerName = juce::SystemStats::getComputerName());
    ~EraeTouchFields() override;

    /** Looks at the port lists again: opens new surfaces, drops those gone. */
    void refresh();

    /** One entry per surface, by output identifier. */
    std::vector<Info> getConnected() const;

    /** The surface on this output, if it is served; message thread. */
    std::shared_ptr<EraeTouchField> getField (const juce::String& identifier) const;

    /** Called when a surface came or went, or told its zone. */
    std::function<void()> onChange;

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;
    int lowestFreeIndex() const;

    SurfaceSession& session;
    MidiPorts& ports;
    const juce::String computerName;
    std::map<juce::String, Entry> entries;
    std::map<juce::String, std::unique_ptr<MidiInputPort>> inputs;
    mutable juce::CriticalSection lock;
    std::set<juce::String> refusedIdentifiers;
    std::unique_ptr<MidiDeviceListConnection> deviceListConnection;
};

} // namespace EraeConnect
