/*
 * Checks what a session does with messages from its peers: which are decoded, which sender and
 * target they need, and what happens when a lock is held. Most tests decode a wrapper message and
 * pass it straight to a deliver method, so the result can be read as soon as the call returns. The
 * instrument levels instead go out over TCP, and widget attributes are written on the message
 * thread, so those tests pump until the change shows. RecordingNode stands at the receiving end of
 * sound-source and pipeline actions and keeps what it was handed for comparison.
 */
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/messages/NodeMessages.h"
#include "vq_touchfield/messages/WindowMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using vq_test::TestSession;
using vq_test::uuidOfBytes;
using vq_touchfield::InstrumentLevelsMessage;
using vq_touchfield::SetAttributeMessage;

namespace
{
// A sender that is neither null nor our own, as null senders have their messages dropped.
const juce::Uuid roomPeer = uuidOfBytes (0x42);

/** An endpoint that records the "/set-attribute" messages it is handed. */
struct RecordingNode final : vq_touchfield::PipelineNode
{
    explicit RecordingNode (vq_touchfield::SystemicProcessor& session)
        : PipelineNode (session)
    {
        // Each message is kept as one string, so attribute "colour" with value "red" is recorded
        // as "colour=red" and compared in one go.
        registerActionIn<SetAttributeMessage> (
            [this] (const SetAttributeMessage& m)
            {
                // The handler runs on the delivering thread, which in one test is not the thread
                // that calls taken().
                const std::lock_guard<std::mutex> sl (lock);
                received.add (m.attribute + "=" + m.value);
            });
    }

    // Returns a copy made under the lock, so the caller can compare it while deliveries go on.
    juce::StringArray taken()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received;
    }

    std::mutex lock;
    juce::StringArray received;
};

// Builds a message argument by argument, so a test chooses the types and their number freely,
// including forms that decoding has to refuse.
vq_networking::OSCMessage raw (const char* address, std::initializer_list<juce::OSCArgument> arguments)
{
    vq_networking::OSCMessage message{juce::OSCAddressPattern (address)};

    for (const auto& argument : arguments)
        message.addArgument (argument);

    return message;
}

// Takes the message through Msg::fromMessage, so what is delivered has been decoded as on the
// receiving side. Pass a message that Msg accepts.
template <typename Msg>
Msg received (const vq_networking::OSCMessage& sent)
{
    auto decoded = Msg::fromMessage (sent);
    EXPECT_TRUE (decoded.has_value());
    return *decoded;
}
} // namespace

TEST (SessionPeerMessages, InstrumentLevelsTravelToTheCellsAndMalformedFormsAreDroppedWhole)
{
    TestSession session;
    // Plugin 1 is ours from here on, so levels sent for plugin 1 count as our own and those for 7
    // as a peer's.
    session.setOurPluginId (1);
    session.hearOwnAnnounce();

    auto& levels = session.getInstrumentLevels();
    // The cells are fetched before anything is sent and before the entries are counted. Note 38
    // and the snare get no cell here, though the last message names both, so an unchanged count
    // shows that writing adds nothing.
    const auto whole = levels.cellFor (7, "kick", -1);
    const auto note = levels.cellFor (7, "kick", 36);
    const auto own = levels.cellFor (1, "kick", -1);
    const auto entries = levels.getNumEntries();

    // Each would write the kick's whole-instrument cell with 0.9, had it been read.
    const std::vector<vq_networking::OSCMessage> malformed{
        raw ("/instrumentLevels",
             {juce::OSCArgument (7), juce::OSCArgument ("kick"), juce::OSCArgument (0.9f), juce::OSCArgument (-1)}),
        raw ("/instrumentLevels",
             {juce::OSCArgument (7), juce::OSCArgument ("kick"), juce::OSCArgument (0.9f), juce::OSCArgument (1),
              juce::OSCArgument (36), juce::OSCArgument (0.9f), juce::OSCArgument (3)}),
        raw ("/instrumentLevels", {juce::OSCArgument (7), juce::OSCArgument ("kick"), juce::OSCArgument (0.9f),
                                   juce::OSCArgument (1), juce::OSCArgument (36)}),
        raw ("/instrumentLevels", {juce::OSCArgument (7), juce::OSCArgument ("kick"), juce::OSCArgument (0.9f)}),
    };

    // Going by the note entries built below (a note and two floats), the forms hold -1 where the
    // note count stands, an integer in place of a note's second float, a note without its floats,
    // and no count at all.
    for (auto message : malformed)
        session.sendTcpToAll (std::move (message));

    // Carries 0.8 for our own plugin id, which must not reach our cell. The message after it has
    // an empty instrument list and must do no harm to those that follow.
    session.sendTcpToAll (InstrumentLevelsMessage (1, {{"kick", 0.8f, {}}}));
    session.sendTcpToAll (InstrumentLevelsMessage (7, {}));
    session.sendTcpToAll (
        InstrumentLevelsMessage (7, {{"kick", 0.5f, {{36, 0.25f, 0.75f}, {38, 1.0f, 1.0f}}}, {"snare", 0.3f, {}}}));

    // The last message travels behind the others on the same connection.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return note->x == 0.25f; }));
    // The instrument's 0.5 lands in x of the -1 cell and leaves y at 0, while the entry {36, 0.25,
    // 0.75} fills x and y of the cell for note 36.
    EXPECT_EQ (whole->x, 0.5f);
    EXPECT_EQ (whole->y, 0.0f);
    EXPECT_EQ (note->y, 0.75f);
    // Comparing the write time with that of a fresh cell shows that no write took place at all,
    // not merely that the value is the same.
    EXPECT_EQ (own->lastWriteMs, vq_touchfield::InstrumentLevels::Cell{}.lastWriteMs) << "own levels are local";
    EXPECT_EQ (levels.getNumEntries(), entries) << "writing creates no entry";
}

TEST (SessionPeerMessages, NullSendersAreDroppedAndOwnMessagesKept)
{
    TestSession session;
    auto& levels = session.getInstrumentLevels();
    const auto cell = levels.cellFor (7, "kick", -1);
    const InstrumentLevelsMessage message (7, {{"kick", 0.5f, {}}});

    // The same message is handled twice and only the sender differs, so the sender alone decides
    // whether 0.5 is written.
    session.handleInstrumentLevels (message, juce::Uuid::null());
    EXPECT_NE (cell->x, 0.5f);
    session.handleInstrumentLevels (message, session.getUuid());
    EXPECT_EQ (cell->x, 0.5f);

    RecordingNode endpoint (session);
    session.registerEndpoint ("abc", &endpoint);
    vq_touchfield::Pipeline pipeline (session, juce::ValueTree ("PIPELINE"), std::nullopt, std::nullopt, std::nullopt,
                                      true, std::nullopt);
    // The pointer is taken before the pipeline moves into the session and is read afterwards, so
    // moving a Pipeline must leave its nodes at their addresses.
    auto* node = pipeline.nodes.add (new RecordingNode (session));
    session.putPipeline (4, std::move (pipeline));

    const SetAttributeMessage inner ("colour", "red");
    session.deliverSoundSourceAction (
        received<vq_touchfield::SoundSourceActionMessage> (vq_touchfield::SoundSourceActionMessage ("abc", inner)),
        juce::Uuid::null());
    session.deliverPipelineAction (
        received<vq_touchfield::PipelineActionMessage> (vq_touchfield::PipelineActionMessage (4, 0, inner)),
        juce::Uuid::null());
    session.putGroupNode (2);
    session.deliverGroupAction (
        received<vq_touchfield::GroupActionMessage> (vq_touchfield::GroupActionMessage (2, inner)), juce::Uuid::null());
    EXPECT_TRUE (endpoint.taken().isEmpty());
    EXPECT_TRUE (static_cast<RecordingNode*> (node)->taken().isEmpty());

    // The same action with our own UUID does arrive, which shows that the endpoint was reachable
    // and that the null sender caused the drop above.
    session.deliverSoundSourceAction (
        received<vq_touchfield::SoundSourceActionMessage> (vq_touchfield::SoundSourceActionMessage ("abc", inner)),
        session.getUuid());
    EXPECT_EQ (endpoint.taken(), juce::StringArray ("colour=red"));

    // The session was given a bare pointer, and endpoint is destroyed before session, so it has to
    // be unregistered first.
    session.removeEndpoint ("abc");
}

TEST (SessionPeerMessages, WrappersDeliverTheInnerMessageFromTheLastAddressSegment)
{
    TestSession session;
    vq_touchfield::Pipeline pipeline (session, juce::ValueTree ("PIPELINE"), std::nullopt, std::nullopt, std::nullopt,
                                      true, std::nullopt);
    auto* first = static_cast<RecordingNode*> (pipeline.nodes.add (new RecordingNode (session)));
    auto* second = static_cast<RecordingNode*> (pipeline.nodes.add (new RecordingNode (session)));
    session.putPipeline (4, std::move (pipeline));

    struct Case
    {
        int pipelineId;
        int node;
        // The expected fields are what this one case adds, not totals.
        int expectedFirst;
        int expectedSecond;
    };

    // The nodes keep all they have received, so the expectations are summed: after the first two
    // cases both counts are 1, and the three remaining cases must leave them there.
    int firstCount = 0, secondCount = 0;

    for (const auto c :
         {Case{4, 0, 1, 0}, Case{4, 1, 0, 1}, Case{4, 2, 0, 0} /* = node count */, Case{4, -1, 0, 0}, Case{5, 0, 0, 0}})
    {
        // Built by hand, as another process puts it on the wire.
        session.deliverPipelineAction (
            received<vq_touchfield::PipelineActionMessage> (raw (
                ("/pipeline-action/" + juce::String (c.pipelineId) + "/" + juce::String (c.node) + "/set-attribute")
                    .toRawUTF8(),
                {juce::OSCArgument ("a"), juce::OSCArgument ("1")})),
            roomPeer);
        firstCount += c.expectedFirst;
        secondCount += c.expectedSecond;
        EXPECT_EQ (first->taken().size(), firstCount) << c.pipelineId << "/" << c.node;
        EXPECT_EQ (second->taken().size(), secondCount) << c.pipelineId << "/" << c.node;
    }

    EXPECT_EQ (first->taken(), juce::StringArray ("a=1"));

    // A sound-source wrapper: "/sound-source-action/abc/set-attribute" hands over "/set-attribute".
    RecordingNode endpoint (session);
    session.registerEndpoint ("abc", &endpoint);
    session.deliverSoundSourceAction (
        received<vq_touchfield::SoundSourceActionMessage> (
            raw ("/sound-source-action/abc/set-attribute", {juce::OSCArgument ("b"), juce::OSCArgument ("2")})),
        roomPeer);
    EXPECT_EQ (endpoint.taken(), juce::StringArray ("b=2"));

    // Taken by another thread: lost, not retried.
    {
        // The lock must be held by another thread, since a recursive mutex would let this one in
        // again. Waiting for held makes sure it is taken before the delivery starts. A delivery
        // that blocked on it would hang the test, because done is set only after the call returns.
        std::atomic<bool> held{false}, done{false};
        std::thread holder (
            [&]
            {
                const std::lock_guard<std::recursive_mutex> sl (session.lockOfEndpoints());
                held = true;
                while (!done)
                    std::this_thread::yield();
            });

        while (!held)
            std::this_thread::yield();

        session.deliverSoundSourceAction (
            received<vq_touchfield::SoundSourceActionMessage> (
                raw ("/sound-source-action/abc/set-attribute", {juce::OSCArgument ("c"), juce::OSCArgument ("3")})),
            roomPeer);
        done = true;
        holder.join();
    }

    EXPECT_EQ (endpoint.taken(), juce::StringArray ("b=2"));
    session.removeEndpoint ("abc");

    // A widget writes the attribute into its element on the message thread.
    juce::ValueTree element (vq_touchfield::IDs::PAD);
    // A ValueTree is a handle to shared data, so a property the session sets on this element is
    // visible through the local variable.
    session.putWidget (3, 9, element);
    session.deliverWidgetAction (
        received<vq_touchfield::WidgetActionMessage> (
            raw ("/widget-action/3/9/set-attribute", {juce::OSCArgument ("colour"), juce::OSCArgument ("red")})),
        roomPeer);
    // Widget 8 was never put, so its "shape" must not end up in the element of widget 9.
    session.deliverWidgetAction (
        received<vq_touchfield::WidgetActionMessage> (
            raw ("/widget-action/3/8/set-attribute", {juce::OSCArgument ("shape"), juce::OSCArgument ("round")})),
        roomPeer);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return element.hasProperty ("colour"); }));
    EXPECT_EQ (element.getProperty ("colour").toString(), "red");
    EXPECT_FALSE (element.hasProperty ("shape"));
}

TEST (SessionPeerMessages, ADeliveryWaitsWhileTheTablesAreReplaced)
{
    TestSession session;
    vq_touchfield::Pipeline pipeline (session, juce::ValueTree ("PIPELINE"), std::nullopt, std::nullopt, std::nullopt,
                                      true, std::nullopt);
    auto* node = static_cast<RecordingNode*> (pipeline.nodes.add (new RecordingNode (session)));
    session.putPipeline (4, std::move (pipeline));

    std::atomic<bool> delivered{false};
    // Declared outside the block so that it can be joined once the lock is gone. Joining while the
    // lock is held would wait for a delivery that itself waits for the lock.
    std::thread network;

    {
        // Holding the mutex exclusively plays the part of a loader replacing the tables. Unlike
        // the endpoint lock, which costs the message, this one only delays it.
        const std::unique_lock<std::shared_mutex> loading (session.lockOfDeliveries());
        network = std::thread (
            [&]
            {
                session.deliverPipelineAction (
                    received<vq_touchfield::PipelineActionMessage> (
                        vq_touchfield::PipelineActionMessage (4, 0, SetAttributeMessage ("a", "1"))),
                    roomPeer);
                delivered = true;
            });

        // However long the loader holds it, nothing gets through.
        for (int i = 0; i < 100; ++i)
            std::this_thread::yield();

        EXPECT_TRUE (node->taken().isEmpty());
    }

    // After the join the delivery has finished, so the flag and the recorded message can be
    // checked without pumping.
    network.join();
    EXPECT_TRUE (delivered);
    EXPECT_EQ (node->taken(), juce::StringArray ("a=1"));
}

TEST (SessionPeerMessages, WindowRequestsTakeOnlyZeroOrOne)
{
    struct Case
    {
        vq_networking::OSCMessage message;
        // Empty when the message must be refused.
        std::optional<int> value;
    };

    // An argument after a valid first one is ignored, so 0 followed by 5 still gives 0. The first
    // must be an integer, which rules out 0.0f, and the address must match in full, which rules
    // out "/windows". The last case encodes hide and reads it back as 1.
    const std::vector<Case> cases{
        {raw ("/window", {juce::OSCArgument (0)}), 0},
        {raw ("/window", {juce::OSCArgument (1)}), 1},
        {raw ("/window", {juce::OSCArgument (0), juce::OSCArgument (5)}), 0},
        {raw ("/window", {juce::OSCArgument (2)}), std::nullopt},
        {raw ("/window", {juce::OSCArgument (-1)}), std::nullopt},
        {raw ("/window", {juce::OSCArgument (0.0f)}), std::nullopt},
        {raw ("/window", {}), std::nullopt},
        {raw ("/windows", {juce::OSCArgument (0)}), std::nullopt},
        {vq_touchfield::WindowMessage (vq_touchfield::WindowMessage::hide), 1},
    };

    for (const auto& c : cases)
    {
        const auto decoded = vq_touchfield::WindowMessage::fromMessage (c.message);
        ASSERT_EQ (decoded.has_value(), c.value.has_value()) << c.message.getAddressPattern().toString();

        if (decoded.has_value())
        {
            EXPECT_EQ (decoded->value, *c.value);
        }
    }
}
