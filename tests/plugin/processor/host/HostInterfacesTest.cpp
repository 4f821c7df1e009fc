/*
 * Checks what an instance shows to the outside: its answers to the host about buses, programs and
 * MIDI, the track name and colour it passes on to another peer, and the texts it adds to a
 * diagnostic report. Track updates reach the peer only through the message loop, so that test
 * pumps the loop and counts the messages the peer has recorded. The other two tests call the
 * instance directly and compare the results at once.
 */
#include "plugin/processor/BuildRevision.h"
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/messages/PeerContextMessage.h"

#include <gtest/gtest.h>

#include "plugin/processor/peer/BarePeer.h"

namespace
{
using klom_test::BarePeer;
using klom_test::createInstance;
using klom_test::drainQueuedWork;
using klom_test::InstanceRoots;

using Set = juce::AudioChannelSet;

// An empty input list means no input bus at all, which is not the same as one disabled bus; the
// table below uses both.
juce::AudioProcessor::BusesLayout layoutOf (juce::Array<Set> inputs, juce::Array<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = inputs;
    layout.outputBuses = outputs;
    return layout;
}

// Sets both fields, so "no name" is passed as an empty string and "no colour" as transparent
// black.
juce::AudioProcessor::TrackProperties track (const juce::String& name, juce::Colour colour)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    properties.colour = colour;
    return properties;
}
} // namespace

// Each rejected layout breaks one rule: the main output must be stereo, a further output stereo or
// off, and an input may exist only if disabled.
TEST (HostInterfaces, BusLayoutsNeedAStereoMainOutAndNoEnabledInput)
{
    InstanceRoots roots;
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto stereo = Set::stereo(), off = Set::disabled();

    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    };

    const Case cases[]{
        {"stereo, off, stereo, off, off", layoutOf ({}, {stereo, off, stereo, off, off}), true},
        {"all five stereo", layoutOf ({}, {stereo, stereo, stereo, stereo, stereo}), true},
        {"a disabled main input", layoutOf ({off}, {stereo, off, off, off, off}), true},
        {"mono main output", layoutOf ({}, {Set::mono(), off, off, off, off}), false},
        {"5.1 further bus", layoutOf ({}, {stereo, Set::create5point1(), off, off, off}), false},
        {"stereo input", layoutOf ({stereo}, {stereo, off, off, off, off}), false},
        {"disabled main output", layoutOf ({}, {off, stereo, off, off, off}), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (instance->isBusesLayoutSupported (c.layout), c.supported) << c.name;

    // With no programs, both indices are out of range; the names must still come back empty.
    EXPECT_EQ (instance->getNumPrograms(), 0);
    EXPECT_TRUE (instance->getProgramName (0).isEmpty());
    EXPECT_TRUE (instance->getProgramName (3).isEmpty());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_TRUE (instance->hasEditor());

    const auto definition = instance->getPeerDefinition();
    EXPECT_EQ (definition.name, "KLOM");
    EXPECT_EQ (definition.version.major, 1);
    EXPECT_EQ (definition.version.minor, 0);
    EXPECT_EQ (definition.version.patch, 1);
    EXPECT_TRUE (definition.isSessionHolder);
}

// Follows the track context from the host's call to the other peer, with attention to how many
// messages arrive and not only to their content.
TEST (HostInterfaces, TrackUpdatesReachTheRoomOnceAndOnlyWhenTheContextChanges)
{
    InstanceRoots roots;
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    auto peer = std::make_unique<BarePeer>();
    ASSERT_TRUE (peer->meet (*instance));
    // Set up after the peers have met and before the first update, so none of the messages counted
    // below is missed. Declared after the peer, it is also destroyed before it.
    BarePeer::Recorder<vq_networking::PeerContextMessage> contexts (*peer);

    // Counts over everything recorded so far, so the totals grow: one "Beats" after the first
    // round, two after the colour is removed.
    const auto named = [&] (const juce::String& name)
    {
        int n = 0;

        for (const auto& message : contexts.taken())
            n += message.context.trackName == name ? 1 : 0;

        return n;
    };

    // Two updates before the message thread runs: one message with the last.
    instance->updateTrackProperties (track ("Drums", juce::Colours::red));
    instance->updateTrackProperties (track ("Beats", juce::Colour (0xff112233)));
    // Both updates are in before the loop runs, so only the later one may go out. "Drums" is
    // looked for after "Beats" has arrived.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return named ("Beats") == 1; }));
    EXPECT_EQ (named ("Drums"), 0);
    EXPECT_EQ (instance->getPeerContext().trackName, "Beats");
    EXPECT_EQ (instance->getPeerContext().trackColour, std::optional<juce::uint32> (0xff112233));

    // Messages with another track name may be in the record too; only those named "Beats" have to
    // carry the colour.
    for (const auto& message : contexts.taken())
    {
        if (message.context.trackName == "Beats")
        {
            EXPECT_EQ (message.context.trackColour, std::optional<juce::uint32> (0xff112233));
        }
    }

    // The same name and colour again: nothing; then the colour removed (transparent black).
    instance->updateTrackProperties (track ("Beats", juce::Colour (0xff112233)));
    // Lets a message for the repeated update arrive now, if one was sent. It would raise the count
    // to three by the end, where two is expected.
    ASSERT_TRUE (drainQueuedWork (*instance));
    instance->updateTrackProperties (track ("Beats", juce::Colours::transparentBlack));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return named ("Beats") == 2; }));
    // A second drain, so that a duplicate sent late is also counted.
    ASSERT_TRUE (drainQueuedWork (*instance));
    EXPECT_EQ (named ("Beats"), 2);
    // Only the colour has gone: the last message still counts as "Beats", but its colour is an
    // empty optional.
    EXPECT_FALSE (contexts.taken().back().context.trackColour.has_value());

    // An empty name is no name.
    instance->updateTrackProperties (track ({}, juce::Colours::transparentBlack));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->getPeerContext().trackName.isEmpty(); }));
    EXPECT_FALSE (instance->getPeerContext().trackColour.has_value());
}

// Puts two engines into the instance so that the report has instruments to list, then checks the
// plugin text line by line.
TEST (HostInterfaces, TheReportHasThePluginTextAndTheSettings)
{
    InstanceRoots roots;
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    {
        // The inner block gives the lock back before addDiagnostics() is called.
        const std::lock_guard lock (instance->enginesLock);
        instance->engines["a"] = std::make_unique<KlomSamplerEngine> (*instance);
        instance->engines["b"] = std::make_unique<KlomSamplerEngine> (*instance);
    }

    vq_networking::DiagnosticReport report;
    instance->addDiagnostics (report);

    const auto& entries = report.getEntries();
    // Asserted, not just expected: at() below throws if an entry is missing.
    ASSERT_EQ (entries.count ("klom/plugin.txt"), 1u);
    ASSERT_EQ (entries.count ("klom/settings.xml"), 1u);
    EXPECT_EQ (entries.count ("session/session.txt"), 1u);

    const auto text = entries.at ("klom/plugin.txt").text;
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_EQ (lines[0], "KLOM v1.0.1 (" + klom::buildRevision() + ")");
    EXPECT_EQ (lines[1], "Format: VST3");
    EXPECT_EQ (lines[2], "Host: Unknown");
    EXPECT_TRUE (lines[3].startsWith ("Sample rate: ")) << lines[3];
    EXPECT_TRUE (lines[3].endsWith (", outputs: 2 channels")) << lines[3];
    EXPECT_EQ (lines[4], "Session rooms: disabled");
    EXPECT_EQ (lines[5], "Last room picked on this machine: 1");
    EXPECT_EQ (lines[6], "");
    EXPECT_EQ (lines[7], "Instruments (2):");
    // The order of the engines is not fixed, so either listing passes.
    EXPECT_TRUE (text.endsWith ("):\n  a\n  b\n") || text.endsWith ("):\n  b\n  a\n")) << text;

    const auto settings = entries.at ("klom/settings.xml").text;
    EXPECT_TRUE (settings.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << settings;
    EXPECT_TRUE (settings.contains ("<SETTINGS")) << settings;

    // The engines were constructed with a reference to the instance, so they are removed here
    // while it is still whole, under the lock that also guarded their insertion.
    const std::lock_guard lock (instance->enginesLock);
    instance->engines.clear();
}
