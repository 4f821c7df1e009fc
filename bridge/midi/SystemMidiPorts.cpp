/*
 * Passes the port calls on to JUCE and wraps each device it opens in a small class behind the
 * bridge's own interfaces. A device that JUCE can't open comes back as null, and the wrappers are
 * made only after that check. Only the virtual output has a second way, a recording file chosen by
 * an environment variable.
 */
#include "bridge/midi/SystemMidiPorts.h"

#include "bridge/midi/RecordingMidiOutput.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
// Owns the JUCE output, which closes when the port is destroyed. The pointer is used without a
// check, so it must not be null.
class JuceOutputPort : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> outputToUse)
        : output (std::move (outputToUse))
    {
    }

    juce::String getName() const override { return output->getName(); }
    juce::String getIdentifier() const override { return output->getIdentifier(); }
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class JuceInputPort : public MidiInputPort
{
public:
    explicit JuceInputPort (std::unique_ptr<juce::MidiInput> inputToUse)
        : input (std::move (inputToUse))
    {
    }

    juce::String getIdentifier() const override { return input->getIdentifier(); }
    // JUCE opens an input stopped: no callback comes before this.
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> SystemMidiPorts::getAvailableInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> SystemMidiPorts::getAvailableOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

// The callback is passed on as a raw pointer and stays the caller's, so it must outlive the port.
std::unique_ptr<MidiInputPort> SystemMidiPorts::openInput (const juce::String& identifier,
                                                           juce::MidiInputCallback* callback)
{
    if (auto input = juce::MidiInput::openDevice (identifier, callback))
        return std::make_unique<JuceInputPort> (std::move (input));

    return {};
}

std::unique_ptr<MidiOutputPort> SystemMidiPorts::openOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return {};
}

juce::String SystemMidiPorts::whyNoVirtualOutput()
{
    constexpr const char* sequencer = "/dev/snd/seq";

    // Existence is checked first, because the check for reading and writing fails on a missing
    // file too and would blame the user's rights.
    if (::access (sequencer, F_OK) != 0)
        return "this computer has no ALSA sequencer (no /dev/snd/seq; the snd-seq module is not loaded)";

    if (::access (sequencer, R_OK | W_OK) != 0)
        return "this user may not open the ALSA sequencer (/dev/snd/seq)";

    return "the ALSA sequencer refused to make it";
}

std::unique_ptr<MidiOutputPort> SystemMidiPorts::createVirtualOutput (const juce::String& name)
{
    // An unset or empty variable means the system's own source. A relative path counts from the
    // working directory, an absolute one is taken as it is. When the file can't be opened the
    // result is null, without falling back to the sequencer.
    if (const char* path = std::getenv (recordingVariable); path != nullptr && *path != 0)
        return RecordingMidiOutput::open (
            name, juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path)));

    if (auto output = juce::MidiOutput::createNewDevice (name))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return {};
}
