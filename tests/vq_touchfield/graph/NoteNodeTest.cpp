/*
 * Checks how a NoteNode turns the pad's notes into its own, seen from two sides. Its `out` stream
 * comes back from NodeBlocks as text, while ReportedActions collects the actions that the node's
 * SEND children forward to a group endpoint. Comparing both shows which notes are played and also
 * reported: those from the pad stream are, those made by actions sent to the node are only played.
 * The remaining tests cover make-note requests and the number reader behind set-attribute.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/NoteNode.h"
#include "vq_touchfield/map/LeadingInteger.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

#include <vector>

using vq_test::bytes;
using vq_test::NodeBlocks;
using namespace vq_touchfield;

namespace
{
// Builds the whole element first, SEND children included, because the node is constructed from it
// afterwards.
juce::ValueTree noteElement (const std::vector<std::pair<juce::Identifier, juce::var>>& properties)
{
    juce::ValueTree element (IDs::NOTE);

    for (const auto& [name, value] : properties)
        element.setProperty (name, value, nullptr);

    // Reports what the node plays to a group endpoint of this instance.
    for (const auto* on : {"note-on", "note-off"})
    {
        juce::ValueTree send (IDs::SEND);
        send.setProperty (IDs::on, on, nullptr);
        send.setProperty (IDs::message, "@forward", nullptr);
        send.setProperty (IDs::destination, "group:9", nullptr);
        element.appendChild (send, nullptr);
    }

    return element;
}

/** Stands at "group:9" and writes down the actions it gets. */
struct ReportedActions
{
    // The handlers keep `this`, so the object has to stay where it was built for as long as the
    // group node may call them.
    explicit ReportedActions (vq_test::TestSession& session)
    {
        session.putGroupNode (9);
        auto* group = session.groupNode (9);
        group->registerActionIn<NoteOnMessage> ([this] (const NoteOnMessage& m) { add ("on", m); });
        group->registerActionIn<NoteOffMessage> ([this] (const NoteOffMessage& m) { add ("off", m); });
    }

    // `kind` names the message type that arrived, not the status byte. A note-on message with
    // velocity 0 is therefore written as "on", and a release in the form 99 24 00 as "off".
    template <typename Msg>
    void add (const char* kind, const Msg& m)
    {
        texts.add (juce::String (kind) + " " +
                   juce::String::toHexString (m.midi.getRawData(), m.midi.getRawDataSize()) + " @" +
                   juce::String (m.samplePosition));
    }

    juce::StringArray texts;
};
} // namespace

TEST (NoteNode, PlaysThePadNotesAsItsOwn)
{
    struct Case
    {
        const char* name;
        // Held by value: a list's backing array would end with the braces that made it.
        std::vector<std::pair<juce::Identifier, juce::var>> properties;
        std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> input;
        std::function<void (NoteNode&)> beforeBlock1;
        juce::StringArray expectedOut;
        juce::StringArray expectedActions;
    };

    // In hex, 36 is 24, 60 is 3c and 62 is 3e. The attribute " +62xyz" reads as 62 but only
    // affects the next note-on; the held 60 is released as 60. With two notes held, the note-offs
    // release the latest first: 40 (28), then 36. On channel 10 an incoming note-on with velocity
    // 0 counts as a release and keeps that form, 99 24 00, while a made note ends with a real
    // note-off, 89.
    const std::vector<Case> cases{
        {"36 becomes 60",
         {{IDs::note, 60}},
         {{0, {{bytes (0x90, 36, 100), 5}, {bytes (0x90, 37, 100), 6}, {bytes (0xb0, 1, 2), 7}}},
          {1, {{bytes (0x80, 36, 0), 3}}}},
         {},
         {"0@5 90 3c 64", "1@3 80 3c 00"},
         {"on 90 3c 64 @5", "off 80 3c 00 @3"}},
        {"a new note between note-on and note-off still releases the old one",
         {{IDs::note, 60}},
         {{0, {{bytes (0x90, 36, 100), 0}}}, {1, {{bytes (0x80, 36, 0), 0}}}, {2, {{bytes (0x90, 36, 100), 0}}}},
         [] (NoteNode& node) { node.actionIn (SetAttributeMessage ("note", " +62xyz")); },
         {"0@0 90 3c 64", "1@0 80 3c 00", "2@0 90 3e 64"},
         {"on 90 3c 64 @0", "off 80 3c 00 @0", "on 90 3e 64 @0"}},
        {"velocity 0 plays a silent note-on that still reports as one",
         {{IDs::velocity, 0}},
         {{0, {{bytes (0x90, 36, 100), 1}}}},
         {},
         {"0@1 90 24 00"},
         {"on 90 24 00 @1"}},
        {"channel 10",
         {{IDs::channel, 10}},
         {{0, {{bytes (0x90, 36, 100), 0}}}, {1, {{bytes (0x90, 36, 0), 0}}}},
         [] (NoteNode& node) { node.actionIn (MakeNoteMessage (70, 9, 0)); },
         {"0@0 99 24 64", "1@0 99 24 00", "1@9 99 24 46", "1@9 89 24 00"},
         {"on 99 24 64 @0", "off 99 24 00 @0"}},
        {"channel 17 plays on the nearest, 16",
         {{IDs::channel, 17}},
         {{0, {{bytes (0x90, 36, 100), 0}, {bytes (0x80, 36, 0), 4}}}},
         [] (NoteNode& node) { node.actionIn (MakeNoteMessage (70, 9, 0)); },
         {"0@0 9f 24 64", "0@4 8f 24 00", "1@9 9f 24 46", "1@9 8f 24 00"},
         {"on 9f 24 64 @0", "off 8f 24 00 @4"}},
        {"two note-ons: the first note-off takes the second's note",
         {},
         {{0, {{bytes (0x90, 36, 100), 0}}}, {1, {{bytes (0x80, 36, 0), 2}, {bytes (0x80, 36, 0), 3}}}},
         [] (NoteNode& node) { node.actionIn (NoteOnMessage (juce::MidiMessage (0x90, 40, 30), 0)); },
         {"0@0 90 24 64", "1@0 90 28 1e", "1@2 80 28 00", "1@3 80 24 00"},
         {"on 90 24 64 @0", "off 80 28 00 @2", "off 80 24 00 @3"}},
        {"actions sent to it are stamped and played at their position",
         {{IDs::note, 50}, {IDs::channel, 2}},
         {},
         [] (NoteNode& node)
         {
             // Position 600 is pulled to the last sample, 511, and -3 to 0. The buffer is ordered
             // by position, so the note-off comes out first although it was sent second. The
             // velocity 30 (1e) is kept; note and channel become the node's own.
             node.actionIn (NoteOnMessage (juce::MidiMessage (0x90, 40, 30), 600));
             node.actionIn (NoteOffMessage (juce::MidiMessage (0x80, 40, 0), -3));
         },
         {"1@0 81 32 00", "1@511 91 32 1e"},
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vq_test::TestSession session;
        session.setOurPluginId (0);
        // Listens before the node exists, so that no report is missed.
        ReportedActions actions (session);
        NoteNode node (session, noteElement (c.properties), 36);
        NodeBlocks blocks (node);
        blocks.input = c.input;

        // An empty function must be skipped here: calling one throws std::bad_function_call.
        if (c.beforeBlock1)
            blocks.before[1] = [&] { c.beforeBlock1 (node); };

        const auto [in, out] = blocks.run (3);
        EXPECT_EQ (out, c.expectedOut);
        EXPECT_EQ (actions.texts, c.expectedActions);
    }
}

TEST (NoteNode, MakeNoteNeedsANoteAndWaitsForItsNoteOff)
{
    vq_test::TestSession session;
    NoteNode withoutNote (session, juce::ValueTree (IDs::NOTE), std::nullopt);
    withoutNote.actionIn (MakeNoteMessage (100, 0, 0));
    // With neither a note attribute nor a pad note there is no number to play, so the request
    // leaves nothing in `out`.
    EXPECT_TRUE (NodeBlocks (withoutNote).run (1).second.isEmpty());

    NoteNode node (session, juce::ValueTree (IDs::NOTE), 36);
    NodeBlocks blocks (node);
    node.actionIn (MakeNoteMessage (100, 10, 500));
    node.actionIn (MakeNoteMessage (100, 20, 500));
    // The first note ends at 10 + 24000 = 24010, which is sample 458 of block 46, so 47 blocks
    // just reach it. The request at sample 20 falls while that note-off is still pending and is
    // dropped.
    EXPECT_EQ (blocks.run (47).second, juce::StringArray ({"0@10 90 24 64", "46@458 80 24 00"}));
}

TEST (NoteNode, ReadsNumbersLikeAtoiButSaturates)
{
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit; without digits the result is 0. Values outside the int range stop at its ends.
    // The lowest int is written as a subtraction because 2147483648 does not fit an int.
    const std::vector<std::pair<const char*, int>> cases{{"62", 62},
                                                         {"  -7", -7},
                                                         {"+5x", 5},
                                                         {"x5", 0},
                                                         {"", 0},
                                                         {"99999999999", 2147483647},
                                                         {"-99999999999", -2147483647 - 1},
                                                         {"\t12 3", 12}};

    for (const auto& [text, value] : cases)
        EXPECT_EQ (leadingIntegerOf (text, LeadingIntegerRule::likeAtoi), value) << text;
}
