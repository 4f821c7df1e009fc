/*
 * Runs MIDI events through an ActionNode, a SoundSourceNode and a whole pad pipeline, and checks
 * both what stays in the buffers and what gets reported elsewhere. ActionNode reports travel from
 * the SEND children of its element to group node 9, where Reports turns them into text lines.
 * Sound source notes travel to a RecordingEngine registered with the session under the id the
 * element names. The receiver, group or engine, has to be in place before the block is processed,
 * since the checks read what it collected.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/graph/RecordingEngine.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Nodes.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <gtest/gtest.h>

using vq_test::bytes;
using vq_test::NodeBlocks;
using namespace vq_touchfield;

namespace
{
/** "/ccx" or "/ccy" as a SEND forwards it: MIDI bytes, time, sample position.
    Only SENDs take them in the room, so the test reads the fields itself. */
template <const char* address>
struct AxisReport : vq_networking::OSCMessage
{
    // Copies the message without checking it. Go through fromMessage, since the accessors below
    // rely on the argument types it has tested.
    explicit AxisReport (const vq_networking::OSCMessage& m)
        : vq_networking::OSCMessage (m)
    {
    }

    static const vq_networking::FixedAddress& fixedAddress()
    {
        // Each instantiation of the template has its own static, so the /ccx and /ccy reports do
        // not share an address object.
        static const vq_networking::FixedAddress fixed (address);
        return fixed;
    }

    static std::optional<AxisReport> fromMessage (const vq_networking::OSCMessage& m)
    {
        // The size is tested before any argument is indexed, so a short message is turned down
        // without reading past its end. The type of argument 1, the time, is left unchecked
        // because no accessor here reads it.
        if (m.getAddressPattern().toString() != address || m.size() != 3 || !m[0].isBlob() || !m[2].isInt32())
            return std::nullopt;

        return AxisReport (m);
    }

    juce::MidiMessage midi() const
    {
        const auto& blob = (*this)[0].getBlob();
        return juce::MidiMessage (blob.getData(), (int)blob.getSize());
    }

    int samplePosition() const { return (*this)[2].getInt32(); }
};

// A string literal cannot be a template argument, so the addresses are named arrays with static
// storage that AxisReport can take by pointer.
constexpr char ccxAddress[] = "/ccx";
constexpr char ccyAddress[] = "/ccy";

/** An ACTION element whose SENDs forward each report to "group:9". */
juce::ValueTree actionElement (std::optional<bool> passthru)
{
    juce::ValueTree element (IDs::ACTION);

    // An empty optional leaves the property off the element altogether, which is different from
    // writing false: the first table case depends on it to reach the node's default.
    if (passthru.has_value())
        element.setProperty (IDs::passthru, *passthru, nullptr);

    for (const auto* on : {"note-on", "note-off", "ccx", "ccy"})
    {
        // A tree node can have only one parent, so each pass builds a new SEND instead of changing
        // and appending the same one again.
        juce::ValueTree send (IDs::SEND);
        send.setProperty (IDs::on, on, nullptr);
        send.setProperty (IDs::message, "@forward", nullptr);
        send.setProperty (IDs::destination, "group:9", nullptr);
        element.appendChild (send, nullptr);
    }

    return element;
}

struct Reports
{
    // The handlers capture this, so the object must stay where it was built, and nothing may be
    // sent to group 9 once it is gone.
    explicit Reports (vq_test::TestSession& session)
    {
        session.putGroupNode (9);
        auto* group = session.groupNode (9);
        group->registerActionIn<NoteOnMessage> ([this] (const auto& m) { add ("/note-on", m); });
        group->registerActionIn<NoteOffMessage> ([this] (const auto& m) { add ("/note-off", m); });
        group->registerActionIn<AxisReport<ccxAddress>> ([this] (const auto& m) { addAxis ("/ccx", m); });
        group->registerActionIn<AxisReport<ccyAddress>> ([this] (const auto& m) { addAxis ("/ccy", m); });
    }

    template <typename Msg>
    void addAxis (const char* address, const Msg& m)
    {
        // Kept in a local because midi() builds a new message on each call and getRawData points
        // into that message.
        const auto midi = m.midi();
        texts.add (juce::String (address) + " " + juce::String::toHexString (midi.getRawData(), midi.getRawDataSize()) +
                   " @" + juce::String (m.samplePosition()));
    }

    template <typename Msg>
    void add (const char* address, const Msg& m)
    {
        texts.add (juce::String (address) + " " +
                   juce::String::toHexString (m.midi.getRawData(), m.midi.getRawDataSize()) + " @" +
                   juce::String (m.samplePosition));
    }

    juce::StringArray texts;
};
} // namespace

TEST (ActionNode, ReportsThePadAndLetsThroughAsToldTable)
{
    struct Case
    {
        const char* name;
        std::optional<bool> passthru;
        // An empty value means the pad has no such note or controller. For the note that widens
        // the match to all notes, for ccx and ccy it switches the report off.
        std::optional<int> note, ccx, ccy;
        juce::StringArray expectedIn;
        juce::StringArray expectedReports;
    };

    // Each text is block, sample offset, then the bytes in hex: "0@0 90 24 64" is block 0, sample
    // 0, a note-on for note 36 (0x24) with velocity 100 (0x64).
    const juce::StringArray everything{"0@0 90 24 64", "0@1 90 25 64", "0@2 b0 01 40",
                                       "0@3 b0 02 41", "0@4 b0 07 42", "0@5 80 24 00"};

    // With passthru off, the events that were reported disappear, here offsets 0, 2, 3 and 5,
    // leaving note 37 and controller 7. When ccx and ccy are both 2, controller 2 is reported once
    // as /ccx, and controller 1 matches nothing and stays.
    const std::vector<Case> cases{
        {"passthru by default reports and changes nothing",
         std::nullopt,
         36,
         1,
         2,
         everything,
         {"/note-on 90 24 64 @0", "/ccx b0 01 40 @2", "/ccy b0 02 41 @3", "/note-off 80 24 00 @5"}},
        {"passthru off removes what it reported",
         false,
         36,
         1,
         2,
         {"0@1 90 25 64", "0@4 b0 07 42"},
         {"/note-on 90 24 64 @0", "/ccx b0 01 40 @2", "/ccy b0 02 41 @3", "/note-off 80 24 00 @5"}},
        {"passthru on, as the element says",
         true,
         36,
         std::nullopt,
         std::nullopt,
         everything,
         {"/note-on 90 24 64 @0", "/note-off 80 24 00 @5"}},
        {"ccx equal to ccy reports as ccx only",
         false,
         36,
         2,
         2,
         {"0@1 90 25 64", "0@2 b0 01 40", "0@4 b0 07 42"},
         {"/note-on 90 24 64 @0", "/ccx b0 02 41 @3", "/note-off 80 24 00 @5"}},
        {"without a pad note every note reports",
         true,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         everything,
         {"/note-on 90 24 64 @0", "/note-on 90 25 64 @1", "/note-off 80 24 00 @5"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new session for each case keeps reports of one case out of the next.
        vq_test::TestSession session;
        Reports reports (session);
        ActionNode node (session, actionElement (c.passthru), c.note, c.ccx, c.ccy);
        NodeBlocks blocks (node);
        // Note 37 and controller 7 belong to no pad in the table; they show that strangers pass
        // untouched.
        blocks.input[0] = {{bytes (0x90, 36, 100), 0}, {bytes (0x90, 37, 100), 1}, {bytes (0xb0, 1, 64), 2},
                           {bytes (0xb0, 2, 65), 3},   {bytes (0xb0, 7, 66), 4},   {bytes (0x80, 36, 0), 5}};

        const auto [in, out] = blocks.run (1);
        EXPECT_EQ (in, c.expectedIn);
        EXPECT_TRUE (out.isEmpty());
        EXPECT_EQ (reports.texts, c.expectedReports);
    }
}

TEST (SoundSourceNode, ForwardsNotesAndControllersAndKeepsTheRest)
{
    vq_test::TestSession session;
    vq_test::RecordingEngine kick (session);
    session.registerEndpoint ("kick", &kick);

    juce::ValueTree element (IDs::SOUND_SOURCE);
    element.setProperty (IDs::id, "kick", nullptr);
    SoundSourceNode node (session, element);

    juce::MidiBuffer in, out;
    // Sits in the other stream to show that the node takes its notes from out and leaves in alone.
    in.addEvent (bytes (0x90, 1, 1), 0);
    out.addEvent (bytes (0x90, 60, 100), 3);
    out.addEvent (bytes (0xb0, 7, 10), 4);
    // A pitch wheel event is neither note nor controller, so it is the one that must remain.
    out.addEvent (bytes (0xe0, 0, 64), 5);
    // A note-on with velocity 0 counts as a note-off in MIDI. It arrives as /note-off below, with
    // its 0x90 status byte unchanged.
    out.addEvent (bytes (0x90, 60, 0), 6);
    node.processBlock (in, out, 512, nullptr);

    juce::StringArray left;

    for (const auto event : out)
        left.add (vq_test::eventText (0, event));

    EXPECT_EQ (left, juce::StringArray ({"0@5 e0 00 40"}));
    EXPECT_EQ (in.getNumEvents(), 1);

    // The engine takes no controllers; the two notes reach it.
    const auto received = kick.received();
    // An ASSERT, because the lines below index the vector and must not run on a shorter one.
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[0].address, "/note-on");
    EXPECT_EQ (received[0].midi, (std::vector<juce::uint8>{0x90, 60, 100}));
    EXPECT_EQ (received[0].samplePosition, 3);
    EXPECT_EQ (received[1].address, "/note-off");
    EXPECT_EQ (received[1].midi, (std::vector<juce::uint8>{0x90, 60, 0}));
    EXPECT_EQ (received[1].samplePosition, 6);
}

TEST (SoundSourceNode, APadPipelineDeliversItsNoteToTheEngine)
{
    vq_test::TestSession session;
    session.setOurPluginId (0);
    vq_test::RecordingEngine kick (session);
    session.registerEndpoint ("kick", &kick);

    juce::ValueTree touch (IDs::TOUCH);
    touch.setProperty (IDs::pipelineId, 1, nullptr);
    touch.setProperty (IDs::note, 36, nullptr);
    juce::ValueTree note (IDs::NOTE);
    note.setProperty (IDs::note, 60, nullptr);
    juce::ValueTree soundSource (IDs::SOUND_SOURCE);
    soundSource.setProperty (IDs::id, "kick", nullptr);
    touch.appendChild (note, nullptr);
    touch.appendChild (soundSource, nullptr);

    Pipeline pipeline (session, touch, 36, std::nullopt, std::nullopt, true, 4);
    // Two child elements give three nodes, so the chain holds one more node than the element has
    // children.
    ASSERT_EQ (pipeline.nodes.size(), 3);

    // The nodes of one chain share the two streams, in order.
    juce::MidiBuffer in, out;
    in.addEvent (bytes (0x90, 36, 100), 12);

    for (auto* node : pipeline.nodes)
    {
        node->prepareToPlay (48000.0, 512);
        node->processBlock (in, out, 512, nullptr);
    }

    const auto received = kick.received();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].address, "/note-on");
    // The pad's note 36 has become 60 (0x3c) on its way through the chain, while velocity 100
    // (0x64) and offset 12 are kept.
    EXPECT_EQ (received[0].midi, (std::vector<juce::uint8>{0x90, 0x3c, 0x64}));
    EXPECT_EQ (received[0].samplePosition, 12);
    // The sound source node takes the note it forwards out of the stream, so nothing is left to
    // play a second time.
    EXPECT_TRUE (out.isEmpty());
}
