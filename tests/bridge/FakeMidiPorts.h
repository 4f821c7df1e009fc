/*
 * Stands in for the system's MIDI ports with lists held in memory. Opening a port hands out a
 * small object that refers back to this one: an output appends what it sends to a record kept by
 * identifier, and an input registers a callback that play() later calls. One mutex guards the
 * lists, records and open inputs, and is released before a callback or hook runs. The port objects
 * use their owner even in their destructors, so the owner must outlive them.
 */
#pragma once

#include "bridge/midi/MidiPorts.h"

#include <map>
#include <mutex>
#include <vector>

namespace vq_test
{

/** In-process MIDI ports: tests add and remove ports, read back what was sent
    on each output (also after it closed) and play messages into open inputs. */
class FakeMidiPorts : public MidiPorts
{
public:
    // What happened on one output identifier, added up over every time it was opened; closing the
    // output clears only the open flag.
    struct OutputRecord
    {
        std::vector<juce::MidiMessage> sent;
        int opens = 0;
        bool open = false;
    };

    /** Called with the output's identifier for every message sent, after it
        was recorded; outside the ports' lock. */
    std::function<void (const juce::String&, const juce::MidiMessage&)> onSend;

    // Set to false to make createVirtualOutput() return null.
    bool virtualOutputsWork = true;
    /** What the ports say when a virtual output cannot be made. */
    juce::String virtualOutputFailure;

    void addInput (const juce::String& name, const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        inputs.add ({name, identifier});
    }

    void addOutput (const juce::String& name, const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        outputs.add ({name, identifier});
    }

    // Takes the port out of the lists only. An input already open can still be played into, and
    // the records of an output stay readable.
    void removePort (const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        inputs.removeIf ([&] (const auto& info) { return info.identifier == identifier; });
        outputs.removeIf ([&] (const auto& info) { return info.identifier == identifier; });
    }

    std::vector<juce::MidiMessage> sentOn (const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // An identifier never opened gets an empty record here, so the answer is an empty list and
        // not an error.
        return records[identifier].sent;
    }

    OutputRecord recordOf (const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return records[identifier];
    }

    bool inputIsOpen (const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The count is checked first because operator[] would add an entry, and openInput() would
        // then refuse that identifier as already open.
        return openInputs.count (identifier) > 0 && openInputs[identifier].started;
    }

    /** Plays a message into an open, started input, as its MIDI thread would.
        False when no such input listens. */
    bool play (const juce::String& identifier, const juce::MidiMessage& message)
    {
        // The callback is fetched under the lock but called after it is released: the mutex is not
        // recursive, so a callback that sends on an output or asks for the ports would otherwise
        // deadlock.
        juce::MidiInputCallback* callback = nullptr;
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto found = openInputs.find (identifier);

            if (found == openInputs.end() || !found->second.started)
                return false;

            callback = found->second.callback;
        }
        callback->handleIncomingMidiMessage (nullptr, message);
        return true;
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        return inputs;
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        return outputs;
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback* callback) override
    {
        const std::lock_guard<std::mutex> guard (lock);

        // An input can be open only once at a time: a second attempt gets null until the first
        // port object is destroyed. Outputs have no such limit.
        if (!contains (inputs, identifier) || openInputs.count (identifier) > 0)
            return {};

        // Open but not started, so play() returns false until start() is called on the port.
        openInputs[identifier] = {callback, false};
        return std::make_unique<Input> (*this, identifier);
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& info : outputs)
            if (info.identifier == identifier)
                return makeOutput (info);

        return {};
    }

    std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String& name) override
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (!virtualOutputsWork)
            return {};

        // The running number keeps identifiers apart when names repeat: two outputs named "Synth"
        // made first become "virtual:Synth:1" and "virtual:Synth:2".
        juce::MidiDeviceInfo info{name, "virtual:" + name + ":" + juce::String (++virtualCount)};
        // Listed like any other output from now on, and still listed after the port object is
        // gone, until removePort() takes it out.
        outputs.add (info);
        return makeOutput (info);
    }

    juce::String whyNoVirtualOutput() override { return virtualOutputFailure; }

private:
    struct OpenInput
    {
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
    };

    class Output : public MidiOutputPort
    {
    public:
        Output (FakeMidiPorts& o, juce::MidiDeviceInfo i)
            : owner (o)
            , info (std::move (i))
        {
        }

        ~Output() override
        {
            const std::lock_guard<std::mutex> guard (owner.lock);
            owner.records[info.identifier].open = false;
        }

        juce::String getName() const override { return info.name; }
        juce::String getIdentifier() const override { return info.identifier; }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            std::function<void (const juce::String&, const juce::MidiMessage&)> hook;
            {
                const std::lock_guard<std::mutex> guard (owner.lock);
                owner.records[info.identifier].sent.push_back (message);
                // Copied under the lock and called outside it, so the hook may call sentOn() and
                // already find this message there.
                hook = owner.onSend;
            }

            if (hook)
                hook (info.identifier, message);
        }

    private:
        FakeMidiPorts& owner;
        juce::MidiDeviceInfo info;
    };

    class Input : public MidiInputPort
    {
    public:
        Input (FakeMidiPorts& o, juce::String id)
            : owner (o)
            , identifier (std::move (id))
        {
        }

        ~Input() override
        {
            const std::lock_guard<std::mutex> guard (owner.lock);
            // Frees the identifier, so that openInput() can succeed on it again.
            owner.openInputs.erase (identifier);
        }

        juce::String getIdentifier() const override { return identifier; }
        void start() override { setStarted (true); }
        void stop() override { setStarted (false); }

    private:
        void setStarted (bool started)
        {
            const std::lock_guard<std::mutex> guard (owner.lock);
            // The entry made by openInput() exists as long as this port object does, so this
            // changes it and adds none.
            owner.openInputs[identifier].started = started;
        }

        FakeMidiPorts& owner;
        juce::String identifier;
    };

    static bool contains (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier)
    {
        for (const auto& info : list)
            if (info.identifier == identifier)
                return true;

        return false;
    }

    // The caller must already hold the lock; taking it here again would deadlock. Reopening an
    // identifier continues its old record, with opens one higher and the earlier messages kept.
    std::unique_ptr<MidiOutputPort> makeOutput (const juce::MidiDeviceInfo& info)
    {
        auto& record = records[info.identifier];
        ++record.opens;
        record.open = true;
        return std::make_unique<Output> (*this, info);
    }

    // Guards the lists, both maps and the counter below.
    std::mutex lock;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    std::map<juce::String, OutputRecord> records;
    std::map<juce::String, OpenInput> openInputs;
    int virtualCount = 0;
};

} // namespace vq_test
