// A load of the map while notes are in flight: any edit of the map rebuilds
// the pipelines, and a note that waits in a node for a later block (a
// quantizer's, moved to its grid line) must still sound on its sample.

#include "vq_touchfield/session/TestSession.h"

#include "SteadyPlayHead.h"

#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

#include <functional>

namespace load_during_play_test
{
using namespace vq_touchfield;
using vq_test::nodeElement;

constexpr double loadRate = 48000.0;
constexpr int loadBlock = 480;
constexpr int quantizedPipeline = 10;
constexpr int plainPipeline = 11;
// Past the grid line a note-on at sample 5 of the first block waits for (at
// 120 bpm from PPQ 0 a sixteenth is 6000 samples), and past a made note's
// note-off (100 ms from sample 7).
constexpr juce::int64 playedUntil = 7000;

/** The instance's own element: a group holding a pad whose notes pass a
    quantizer of sixteenths, and a pad that plays its notes as they come. */
juce::ValueTree padsPlugin()
{
    auto quantized = nodeElement (IDs::TOUCH, {{IDs::note, 36}, {IDs::pipelineId, quantizedPipeline}},
                                  {nodeElement (IDs::NOTE), nodeElement (IDs::QUANTIZER, {{IDs::grid, 16}})});
    auto plain =
        nodeElement (IDs::TOUCH, {{IDs::note, 38}, {IDs::pipelineId, plainPipeline}}, {nodeElement (IDs::NOTE)});
    return nodeElement (IDs::PLUGIN, {{IDs::pluginId, 0}},
                        {nodeElement (IDs::GROUP, {{IDs::groupId, 0}, {IDs::zOrder, 0}},
                                      {nodeElement (IDs::PAD, {{IDs::widgetId, 1}}, {quantized}),
                                       nodeElement (IDs::PAD, {{IDs::widgetId, 2}}, {plain})})});
}

struct Player
{
    Player()
    {
        session.setSampleRate (loadRate);
        session.prepareToPlay (loadRate, loadBlock);

        const SystemicProcessor::ScopedSessionEdit edit (session);
        session.getSessionMap().appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);
        session.addPluginToSession (padsPlugin());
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

    std::vector<const PipelineNode*> nodes() const
    {
        std::vector<const PipelineNode*> all;

        for (const auto& [id, pipeline] : session.getPipelines())
            for (auto* node : pipeline.nodes)
                all.push_back (node);

        return all;
    }

    PipelineNode* node (int pipelineId, int index) const { return session.getPipelines().at (pipelineId).nodes[index]; }

    juce::ValueTree group()
    {
        for (const auto& plugin : session.getSessionMap().getChildWithName (IDs::TOUCHFIELD))
            if (plugin.hasType (IDs::PLUGIN))
                return plugin.getChildWithName (IDs::GROUP);

        return {};
    }

    vq_test::TestSession session;
    vq_test::SteadyPlayHead head;
    juce::int64 clock = 0;
};

struct WaitingCase
{
    const char* name;
    std::function<void (Player&, juce::MidiBuffer&)> start; // into the first block
    const char* played;
};

struct EditCase
{
    const char* name;
    std::function<void (Player&)> edit;
};

TEST (LoadDuringPlay, WhatWaitsInAPipelineNodePlaysOnItsSampleAfterTheMapIsLoadedAgain)
{
    const std::vector<WaitingCase> waiting{
        {"a note-on in a quantizer, for its grid line",
         [] (Player&, juce::MidiBuffer& midi)
         { midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 5); },
         "6000: 90 24 64"},
        {"the note-off of a note the pad's input made",
         [] (Player& p, juce::MidiBuffer&) { p.node (plainPipeline, 0)->actionIn (MakeNoteMessage (100, 7, 100)); },
         "7: 90 26 64 | 4807: 80 26 00"},
        {"the note-off of a note the note node made",
         [] (Player& p, juce::MidiBuffer&) { p.node (plainPipeline, 1)->actionIn (MakeNoteMessage (90, 7, 100)); },
         "7: 90 26 5a | 4807: 80 26 00"},
    };

    const std::vector<EditCase> edits{
        {"an edit beside the pipelines", [] (Player& p) { p.group().setProperty (IDs::zOrder, 1, nullptr); }},
        {"the pads replaced by equal copies, as the room sends a map anew",
         [] (Player& p)
         {
             auto group = p.group();

             for (int i = group.getNumChildren(); --i >= 0;)
             {
                 const auto pad = group.getChild (0);
                 group.removeChild (0, nullptr);
                 group.appendChild (pad.createCopy(), nullptr);
             }
         }},
    };

    for (const auto& w : waiting)
    {
        for (const auto& e : edits)
        {
            SCOPED_TRACE (juce::String (w.name) + ", " + e.name);
            Player p;
            juce::MidiBuffer first;
            w.start (p, first);
            auto out = p.run (first);
            out.addArray (p.run());

            const auto before = p.nodes();

            {
                const SystemicProcessor::ScopedSessionEdit edit (p.session);
                e.edit (p);
            }

            const auto after = p.nodes();
            ASSERT_EQ (after.size(), before.size());

            for (size_t i = 0; i < after.size(); ++i)
                ASSERT_NE (after[i], before[i]) << "the edit loads the map again";

            while (p.clock < playedUntil)
                out.addArray (p.run());

            EXPECT_EQ (out.joinIntoString (" | "), juce::String (w.played));
        }
    }
}
} // namespace load_during_play_test
