// A load of the map while notes are in flight: any edit of the map rebuilds
// the pipelines, and a note that waits in a node for a later block (a
// quantizer's, moved to its grid line) must still sound on its sample.

#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/graph/QuantizerNode.h"

#include <gtest/gtest.h>

#include <functional>

namespace load_during_play_test
{
using namespace vq_touchfield;
using vq_test::nodeElement;

constexpr double loadRate = 48000.0;
constexpr int loadBlock = 480;
constexpr int quantizedPipeline = 10;
// At 120 bpm from PPQ 0 a sixteenth is 6000 samples: a note-on at sample 5
// of the first block waits twelve blocks for the grid line at 6000.
constexpr juce::int64 gridLine = 6000;

/** A host transport at 120 bpm, running from PPQ 0. */
struct SteadyPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }

    double ppq = 0.0;
};

/** The instance's own element: a group holding a pad whose notes pass a
    quantizer of sixteenths. */
juce::ValueTree quantizedPlugin()
{
    auto touch = nodeElement (IDs::TOUCH, {{IDs::note, 36}, {IDs::pipelineId, quantizedPipeline}},
                              {nodeElement (IDs::NOTE), nodeElement (IDs::QUANTIZER, {{IDs::grid, 16}})});
    auto pad = nodeElement (IDs::PAD, {{IDs::widgetId, 1}}, {touch});
    return nodeElement (IDs::PLUGIN, {{IDs::pluginId, 0}},
                        {nodeElement (IDs::GROUP, {{IDs::groupId, 0}, {IDs::zOrder, 0}}, {pad})});
}

struct Player
{
    Player()
    {
        session.setSampleRate (loadRate);
        session.prepareToPlay (loadRate, loadBlock);

        const SystemicProcessor::ScopedSessionEdit edit (session);
        session.getSessionMap().appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);
        session.addPluginToSession (quantizedPlugin());
    }

    /** One block; its output as "absolute sample: bytes". */
    juce::StringArray run (juce::MidiBuffer midi = {})
    {
        session.processBlock (midi, loadBlock, &head);
        juce::StringArray out;

        for (const auto metadata : midi)
            out.add (juce::String (clock + metadata.samplePosition) + ": " +
                     juce::String::toHexString (metadata.data, metadata.numBytes));

        clock += loadBlock;
        head.ppq += loadBlock / loadRate * 2.0;
        return out;
    }

    QuantizerNode* quantizer() const
    {
        for (auto* node : session.getPipelines().at (quantizedPipeline).nodes)
            if (auto* found = dynamic_cast<QuantizerNode*> (node))
                return found;

        return nullptr;
    }

    juce::ValueTree group()
    {
        for (const auto& plugin : session.getSessionMap().getChildWithName (IDs::TOUCHFIELD))
            if (plugin.hasType (IDs::PLUGIN))
                return plugin.getChildWithName (IDs::GROUP);

        return {};
    }

    vq_test::TestSession session;
    SteadyPlayHead head;
    juce::int64 clock = 0;
};

struct EditCase
{
    const char* name;
    std::function<void (Player&)> edit;
};

TEST (LoadDuringPlay, ANoteWaitingInAQuantizerSoundsOnItsGridLineAfterTheMapIsLoadedAgain)
{
    const std::vector<EditCase> cases{
        {"an edit beside the pipeline", [] (Player& p) { p.group().setProperty (IDs::zOrder, 1, nullptr); }},
        {"the pad replaced by an equal copy, as the room sends a map anew",
         [] (Player& p)
         {
             auto group = p.group();
             const auto pad = group.getChildWithName (IDs::PAD);
             group.removeChild (pad, nullptr);
             group.appendChild (pad.createCopy(), nullptr);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player p;
        juce::StringArray out;
        juce::MidiBuffer first;
        first.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 5);
        out.addArray (p.run (first));
        out.addArray (p.run());

        const auto* before = p.quantizer();
        ASSERT_NE (before, nullptr);
        ASSERT_FALSE (before->isQuiet()) << "the note waits for its grid line";

        {
            const SystemicProcessor::ScopedSessionEdit edit (p.session);
            c.edit (p);
        }

        ASSERT_NE (p.quantizer(), before) << "the edit loads the map again";

        while (p.clock < gridLine + 2 * loadBlock)
            out.addArray (p.run());

        EXPECT_EQ (out.joinIntoString (" | "), juce::String (gridLine) + ": 90 24 64");
    }
}
} // namespace load_during_play_test
