/*
 * Follows MIDI messages from a sink or a direct call to an output, and checks how that output
 * comes to be. The recording output writes to a file that the tests read back, and SystemMidiPorts
 * supplies it in place of a virtual device when its environment variable names a file.
 * FakeMidiPorts takes the system's place where a test has to decide whether creation works or
 * which ports exist. The last test changes the fake's port lists and pumps messages until the
 * connection has called back.
 */
#include "bridge/midi/JuceMidiSink.h"
#include "bridge/midi/MidiDeviceListConnection.h"
#include "bridge/midi/RecordingMidiOutput.h"
#include "bridge/midi/SystemMidiPorts.h"
#include "bridge/midi/VirtualMidiSource.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "bridge/FakeMidiPorts.h"

#include <gtest/gtest.h>

using namespace vq_test;

namespace
{
// Linux offers the ALSA sequencer as this device node. Where it exists a virtual device may well
// be created, so the test that expects failure is skipped.
bool systemHasSequencer() { return juce::File ("/dev/snd/seq").exists(); }
} // namespace

TEST (RecordingMidiOutput, WritesOneLowerCaseHexLinePerMessageAndAppends)
{
    TemporaryFolder folder;
    const auto file = folder / "midi.txt";
    // Text already in the file shows that opening appends and doesn't truncate.
    file.replaceWithText ("earlier\n", false, false, "\n");

    auto output = RecordingMidiOutput::open ("VANTORQUELL", file);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (output->getName(), "VANTORQUELL");

    JuceMidiSink sink (*output);
    // Channel 1 gives status 0x90, 60 is 3c and 100 is 64. The cast picks the overload that takes
    // velocity as a byte, not as a float from 0 to 1.
    sink.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    // Each line is on disk before the call returns.
    EXPECT_EQ (file.loadFileAsString(), "earlier\n90 3c 64\n");

    const juce::uint8 sysex[] = {0xf0, 0x00, 0x21, 0x0a, 0xf7};
    sink.send (juce::MidiMessage (sysex, (int)sizeof (sysex)));
    // Channels count from 1 but the status nibble from 0, so channel 16 becomes bf. Values below
    // 16 keep their leading zero, as in 07.
    sink.send (juce::MidiMessage::controllerEvent (16, 7, 127));
    EXPECT_EQ (file.loadFileAsString(), "earlier\n90 3c 64\nf0 00 21 0a f7\nbf 07 7f\n");
}

TEST (RecordingMidiOutput, IsTheVirtualSourceWhenTheVariableIsSet)
{
    TemporaryFolder folder;
    const auto file = folder / "recorded.txt";
    ScopedEnvironment variable (SystemMidiPorts::recordingVariable, file.getFullPathName().toRawUTF8());

    SystemMidiPorts ports;
    auto source = VirtualMidiSource::create (ports, "VANTORQUELL");
    EXPECT_EQ (source.status, "open");
    ASSERT_NE (source.output, nullptr);

    // Sent without a sink: channel 2 gives 81, note 64 gives 40.
    source.output->sendMessageNow (juce::MidiMessage::noteOff (2, 64, (juce::uint8)0));
    EXPECT_EQ (file.loadFileAsString(), "81 40 00\n");
}

TEST (VirtualMidiSource, WithoutASequencerCouldNotBeCreatedAndSaysSoInTheLog)
{
    if (systemHasSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    TemporaryFolder logs;
    // Null in place of a path keeps recording out of this test. With a file named here, creation
    // would end in "open", as in the test above.
    ScopedEnvironment variable (SystemMidiPorts::recordingVariable, nullptr);
    vq_networking::Diagnostics::initialise ("VANTORQUELL", logs.folder);
    // The log has to be on before create is called, because the failure is looked for in it below.
    vq_networking::Diagnostics::setEnabled (true);

    SystemMidiPorts ports;
    EXPECT_TRUE (ports.getAvailableOutputs().isEmpty());
    EXPECT_EQ (ports.openOutput ("anything"), nullptr);

    auto source = VirtualMidiSource::create (ports, "VANTORQUELL");
    EXPECT_EQ (source.status, "couldn't be created");
    EXPECT_EQ (source.output, nullptr);

    const auto files = vq_networking::Diagnostics::getLogFiles();
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (
        files[0].loadFileAsString().contains ("MainComponent: failed to create virtual MIDI device 'VANTORQUELL'"));
}

TEST (VirtualMidiSource, StartsNotOpenYetAndOpensThroughTheSeam)
{
    EXPECT_EQ (VirtualMidiSource().status, "not open yet");

    FakeMidiPorts ports;
    auto source = VirtualMidiSource::create (ports, "VANTORQUELL");
    EXPECT_EQ (source.status, "open");
    ASSERT_NE (source.output, nullptr);
    EXPECT_EQ (source.output->getName(), "VANTORQUELL");
    EXPECT_EQ (ports.getAvailableOutputs().size(), 1);

    // Switches the fake to refusing, which gives the same status as a missing sequencer on any
    // machine.
    ports.virtualOutputsWork = false;
    EXPECT_EQ (VirtualMidiSource::create (ports, "VANTORQUELL").status, "couldn't be created");
}

TEST (MidiDeviceListConnection, CallsBackOnTheMessageThreadForEachChangeOfEitherList)
{
    FakeMidiPorts ports;
    // Added before the connection is made, so it belongs to the lists the connection starts with.
    ports.addInput ("Keys", "in-1");

    int calls = 0;
    auto connection =
        MidiDeviceListConnection::make (ports,
                                        [&]
                                        {
                                            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                                            ++calls;
                                        });

    // The lists it started with are known, not a change.
    connection->checkNow();
    EXPECT_EQ (calls, 0);

    ports.addOutput ("Erae Touch MIDI", "out-1");
    // Each change is waited for before the next is made, so one callback can't stand for both. An
    // output is added first and an input removed next, which covers both lists.
    ASSERT_TRUE (pumpUntil ([&] { return calls == 1; }));

    ports.removePort ("in-1");
    ASSERT_TRUE (pumpUntil ([&] { return calls == 2; }));

    connection->checkNow();
    EXPECT_EQ (calls, 2);
}
