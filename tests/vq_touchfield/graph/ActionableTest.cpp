/*
 * Checks how actions are addressed, wrapped, decoded and delivered between endpoints. An
 * Actionable looks up a handler by message address; sendAction either calls a local target
 * directly or wraps the message with the ids of its target and sends it to a peer. The remote
 * tests send to the session's own peer, so the wrapped message comes back and a WrapperCatcher can
 * collect it. Catchers have to exist before the sending starts, and their result is read after it
 * has finished.
 */
#include "vq_touchfield/graph/RecordingEngine.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/messages/ActionWrappers.h"
#include "vq_touchfield/messages/EngineMessages.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

#include <thread>

using vq_networking::OSCMessage;
using vq_test::TestSession;
using namespace vq_touchfield;

namespace
{
/** An endpoint with two "/enable" handlers, of which only the first counts. */
struct TwoHandlers final : Actionable
{
    explicit TwoHandlers (SystemicProcessor& session)
        : Actionable (session)
    {
        // Both handlers register for the same address. The separate counters show which one ran,
        // so a later registration that replaced the first would be noticed.
        registerActionIn<EnableMessage> ([this] (const EnableMessage&) { ++first; });
        registerActionIn<EnableMessage> ([this] (const EnableMessage&) { ++second; });
    }

    int first = 0, second = 0;
};

OSCMessage messageFrom (const OSCMessage& message)
{
    // As a receiver sees it: through the codec.
    return OSCMessage::fromMemoryBlock (message.toMemoryBlock());
}

/** Collects every message of a wrapper class that reaches the session. */
template <typename Wrapper>
struct WrapperCatcher
{
    explicit WrapperCatcher (TestSession& sessionToWatch)
        : session (sessionToWatch)
    {
        // The callback is set before the listener is added to the session, so no message can reach
        // a listener that has nothing to call.
        listener.setMessageCallback (
            [this] (const OSCMessage& message, const vq_networking::Address&, vq_networking::Peer::Protocol)
            {
                if (auto wrapper = Wrapper::fromMessage (message))
                {
                    // Guards the vector because the callback may run on another thread than the
                    // test that copies it.
                    const std::lock_guard<std::mutex> sl (lock);
                    caught.push_back (*wrapper);
                }

                // Comes after the push above, so once ended is true, the wrappers that arrived
                // ahead of the marker are already stored.
                if (message.getAddressPattern().toString() == "/test-end")
                    ended = true;
            });
        session.addOSCMessageListener (&listener);
    }

    // The destructor body runs before the members are destroyed, so the listener is detached while
    // it is still whole. The session is held by reference and must outlive the catcher.
    ~WrapperCatcher() { session.removeOSCMessageListener (&listener); }

    /** Everything sent to this peer before this call. */
    std::vector<Wrapper> all()
    {
        // The marker takes the same route as the messages under test and relies on arriving behind
        // them, which replaces a fixed waiting time. Since ended is never set back to false, call
        // this once per catcher, after everything has been sent.
        session.sendTcp (OSCMessage ("/test-end"), session.getUuid());
        vq_test::pumpUntil ([this] { return ended.load(); });
        const std::lock_guard<std::mutex> sl (lock);
        // The copy is made while the lock is still held, because the guard is released only after
        // the return value exists.
        return caught;
    }

    TestSession& session;
    vq_networking::Peer::OSCMessageListener listener;
    std::mutex lock;
    std::vector<Wrapper> caught;
    std::atomic<bool> ended{false};
};

juce::ValueTree pipelineOfNotes (int count)
{
    // The children carry no properties; the tests need only the number of nodes, which sets the
    // valid indexes.
    juce::ValueTree pipeline (IDs::PIPELINE);

    for (int i = 0; i < count; ++i)
        pipeline.appendChild (juce::ValueTree (IDs::NOTE), nullptr);

    return pipeline;
}
} // namespace

TEST (Actionable, KeepsTheFirstHandlerAndLooksAddressesUpExactly)
{
    TestSession session;
    TwoHandlers endpoint (session);

    endpoint.actionIn (EnableMessage());
    EXPECT_EQ (endpoint.first, 1);
    EXPECT_EQ (endpoint.second, 0);

    // Neither a difference in case nor a longer address that merely starts with /enable finds the
    // handler, so the count stays at 1.
    endpoint.actionIn (OSCMessage ("/ENABLE"));
    endpoint.actionIn (OSCMessage ("/enable/more"));
    EXPECT_EQ (endpoint.first, 1);

    // A trailing "/" is gone once the address is made; a wrapped action is
    // rebuilt from its last segment.
    endpoint.actionIn (OSCMessage ("/enable/"));
    endpoint.actionIn (
        GroupActionMessage::fromMessage (messageFrom (GroupActionMessage (4, EnableMessage())))->getInnerMessage());
    EXPECT_EQ (endpoint.first, 3);

    // No handler, no call, nothing else.
    endpoint.actionIn (OSCMessage ("/disable"));
    EXPECT_EQ (endpoint.first + endpoint.second, 3);
}

TEST (ActionWrappers, AreBuiltAndReadBack)
{
    const SetSamplerMacroMessage inner (3, 0.5f);

    const auto pipeline = messageFrom (PipelineActionMessage (7, -2, IncrStepMessage (1)));
    // The ids become address segments and the inner address becomes the last one. The amount of 1
    // stays an argument, and the negative node index survives the round trip.
    EXPECT_EQ (pipeline.getAddressPattern().toString(), "/pipeline-action/7/-2/steps-incr");
    const auto pipelineRead = PipelineActionMessage::fromMessage (pipeline);
    // Stops the test here if decoding fails, since the optional is dereferenced below.
    ASSERT_TRUE (pipelineRead.has_value());
    EXPECT_EQ (pipelineRead->pipeline, 7);
    EXPECT_EQ (pipelineRead->node, -2);
    EXPECT_EQ (IncrStepMessage::fromMessage (pipelineRead->getInnerMessage())->amount, 1);

    const auto widget = messageFrom (WidgetActionMessage (2, 9, inner));
    EXPECT_EQ (widget.getAddressPattern().toString(), "/widget-action/2/9/set-sampler-macro");
    EXPECT_EQ (WidgetActionMessage::fromMessage (widget)->plugin, 2);
    EXPECT_EQ (WidgetActionMessage::fromMessage (widget)->widget, 9);

    const auto soundSource = messageFrom (SoundSourceActionMessage ("abc", inner));
    EXPECT_EQ (soundSource.getAddressPattern().toString(), "/sound-source-action/abc/set-sampler-macro");
    const auto soundSourceRead = SoundSourceActionMessage::fromMessage (soundSource);
    ASSERT_TRUE (soundSourceRead.has_value());
    EXPECT_EQ (soundSourceRead->id, "abc");
    const auto macro = SetSamplerMacroMessage::fromMessage (soundSourceRead->getInnerMessage());
    ASSERT_TRUE (macro.has_value());
    EXPECT_EQ (macro->macroIndex, 3);
    EXPECT_FLOAT_EQ (macro->value, 0.5f);

    // Lenient reading of what other peers send.
    const auto odd = PipelineActionMessage::fromMessage (OSCMessage ("/pipeline-action/x/2/note-on"));
    // A segment that is no number reads as 0 and does not reject the message; the node after it is
    // still read as 2.
    EXPECT_EQ (odd->pipeline, 0);
    EXPECT_EQ (odd->node, 2);
    EXPECT_EQ (odd->getInnerMessage().getAddressPattern().toString(), "/note-on");

    // With no inner address, the last segment serves twice: 4 is read as the group and also gives
    // the inner address /4.
    const auto bare = GroupActionMessage::fromMessage (OSCMessage ("/group-action/4"));
    EXPECT_EQ (bare->group, 4);
    EXPECT_EQ (bare->getInnerMessage().getAddressPattern().toString(), "/4");

    const auto huge = PipelineActionMessage::fromMessage (OSCMessage ("/pipeline-action/99999999999/-99999999999/a"));
    // Numbers beyond the range of int are clamped to its ends, not wrapped round: 99999999999
    // becomes 2147483647.
    EXPECT_EQ (huge->pipeline, std::numeric_limits<int>::max());
    EXPECT_EQ (huge->node, std::numeric_limits<int>::min());

    // Reading is lenient about the ids but not about the kind of wrapper: the leading segment must
    // match.
    EXPECT_FALSE (GroupActionMessage::fromMessage (OSCMessage ("/pipeline-action/1/2/a")).has_value());

    // An id travels as one address segment, so "a/b" would split in two and an empty id would
    // leave no segment. The last entry is a non-ASCII letter in UTF-8, which is why the text goes
    // through fromUTF8 and not the plain String constructor.
    for (const auto* id : {"a b", "a/b", "a'b", "a#b", "", "k\xc3\xa9"})
        EXPECT_FALSE (SoundSourceActionMessage::canCarryId (juce::String::fromUTF8 (id))) << id;

    EXPECT_TRUE (SoundSourceActionMessage::canCarryId ("kick-2_x.y"));
}

TEST (EngineMessages, ChokeAndMacroDecode)
{
    // Extra arguments do not matter to a choke; only the address decides.
    EXPECT_TRUE (ChokeMessage::fromMessage (OSCMessage ("/choke", (juce::int32)1, juce::String ("x"))).has_value());
    // The whole address segment has to match: a longer word that begins with it is turned down, as
    // is the shorter one below.
    EXPECT_FALSE (ChokeMessage::fromMessage (OSCMessage ("/choke-all")).has_value());
    EXPECT_FALSE (ChokeMessage::fromMessage (OSCMessage ("/chok")).has_value());
    EXPECT_EQ (ChokeMessage().getAddressPattern().toString(), "/choke");
    EXPECT_EQ (ChokeMessage().size(), 0);

    const SetSamplerMacroMessage built (3, 0.25f);
    ASSERT_EQ (built.size(), 2);
    // Building is strict, an int32 and then a float32, although reading below accepts either
    // numeric type for both.
    EXPECT_TRUE (built[0].isInt32());
    EXPECT_TRUE (built[1].isFloat32());

    struct Case
    {
        OSCMessage message;
        std::optional<std::pair<int, float>> expected;
    };

    // Halves in the index go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. An
    // index too large for int is clamped, so 1.0e20 gives the maximum. Further address segments
    // and extra arguments are accepted, while text in place of a number, a missing argument or a
    // shorter address gives nullopt.
    const std::vector<Case> cases{
        {OSCMessage ("/set-sampler-macro", 2.5f, 0.7f), std::pair{2, 0.7f}},
        {OSCMessage ("/set-sampler-macro", 3.5f, 0.7f), std::pair{4, 0.7f}},
        {OSCMessage ("/set-sampler-macro", -2.5f, 1.0f), std::pair{-2, 1.0f}},
        {OSCMessage ("/set-sampler-macro", (juce::int32)5, (juce::int32)2), std::pair{5, 2.0f}},
        {OSCMessage ("/set-sampler-macro/x", (juce::int32)1, 0.5f, juce::String ("extra")), std::pair{1, 0.5f}},
        {OSCMessage ("/set-sampler-macro", 1.0e20f, 0.5f), std::pair{std::numeric_limits<int>::max(), 0.5f}},
        {OSCMessage ("/set-sampler-macro", juce::String ("1"), 0.5f), std::nullopt},
        {OSCMessage ("/set-sampler-macro", 1.0f), std::nullopt},
        {OSCMessage ("/set-sampler", 1.0f, 0.5f), std::nullopt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getAddressPattern().toString());
        const auto decoded = SetSamplerMacroMessage::fromMessage (messageFrom (c.message));
        // Comparing the two flags first covers the cases that must fail, and makes it sound to
        // dereference both optionals below.
        ASSERT_EQ (decoded.has_value(), c.expected.has_value());

        if (decoded.has_value())
        {
            EXPECT_EQ (decoded->macroIndex, c.expected->first);
            EXPECT_FLOAT_EQ (decoded->value, c.expected->second);
        }
    }
}

TEST (SendAction, DeliversLocalPipelineAndGroupActionsDirectly)
{
    TestSession session;
    session.setOurPluginId (2);
    session.putPipeline (
        3, Pipeline (session, pipelineOfNotes (5), std::nullopt, std::nullopt, std::nullopt, true, std::nullopt));
    session.putGroupNode (6);
    // Five nodes mean valid indexes 0 to 4; the calls below use 4 as the last one and 5 as the
    // first beyond the end.
    ASSERT_EQ (session.getPipelines().at (3).nodes.size(), 5);

    // The last node and the group take a choke here, to see it arrive.
    vq_test::RecordingEngine engine (session);
    int lastNodeCalls = 0;
    session.findPipeline (3)->nodes.getLast()->registerActionIn<ChokeMessage> ([&] (const ChokeMessage&)
                                                                               { ++lastNodeCalls; });

    // Plug-in -1 stands for our own, which is 2 here, so the first two calls reach the same node.
    // Index 5, index -1 and the absent pipeline 4 are dropped without a call, which leaves a count
    // of 2.
    engine.sendAction (ChokeMessage(), PipelineNodeAddress{-1, 3, 4});
    engine.sendAction (ChokeMessage(), PipelineNodeAddress{2, 3, 4});
    engine.sendAction (ChokeMessage(), PipelineNodeAddress{-1, 3, 5});
    engine.sendAction (ChokeMessage(), PipelineNodeAddress{-1, 3, -1});
    engine.sendAction (ChokeMessage(), PipelineNodeAddress{-1, 4, 0});
    EXPECT_EQ (lastNodeCalls, 2);

    int groupCalls = 0;
    session.groupNode (6)->registerActionIn<ChokeMessage> ([&] (const ChokeMessage&) { ++groupCalls; });
    engine.sendAction (ChokeMessage(), GroupNodeAddress{-1, 6});
    engine.sendAction (ChokeMessage(), GroupNodeAddress{2, 6});
    // Group 7 was not put into the session, so this choke is dropped and only the two before it
    // count.
    engine.sendAction (ChokeMessage(), GroupNodeAddress{-1, 7});
    EXPECT_EQ (groupCalls, 2);
}

TEST (SendAction, ReachesLocalSoundSourcesOnlyWhenTheirLockIsFree)
{
    TestSession session;
    session.setOurPluginId (2);
    vq_test::RecordingEngine engine (session);
    session.registerEndpoint ("abc", &engine);

    const auto address = *NodeAddress::fromString ("plugin:2:sound-source:abc");
    engine.sendAction (SetSamplerMacroMessage (1, 0.5f), address);
    engine.sendAction (ChokeMessage(), SoundSourceAddress{-1, "abc"});
    // No endpoint is registered as "other", so the message goes nowhere and the engine ends up
    // with two.
    engine.sendAction (ChokeMessage(), SoundSourceAddress{-1, "other"});
    ASSERT_EQ (engine.received().size(), 2u);
    EXPECT_EQ (engine.received()[0].address, "/set-sampler-macro");
    EXPECT_EQ (engine.received()[1].address, "/choke");

    // Held by another thread (the plug-in changing its engines): dropped, not waited for.
    {
        const std::lock_guard<std::recursive_mutex> held (session.lockOfEndpoints());
        // The join happens while this thread still holds the lock, so a sendAction that waited for
        // it would hang the test instead of just failing it.
        std::thread sender ([&] { engine.sendAction (ChokeMessage(), address); });
        sender.join();
    }

    EXPECT_EQ (engine.received().size(), 2u);

    // Held by this same thread (an engine sending while it is being reached):
    // not taken by another thread, so delivered.
    {
        // The mutex is recursive, so the thread that already owns it can take it again. With a
        // plain mutex an engine could not send to an endpoint from inside its own handler.
        const std::lock_guard<std::recursive_mutex> held (session.lockOfEndpoints());
        engine.sendAction (ChokeMessage(), address);
    }

    EXPECT_EQ (engine.received().size(), 3u);

    // Once removed, the id is as unknown as one that was never registered, and the count stays at
    // 3.
    session.removeEndpoint ("abc");
    engine.sendAction (ChokeMessage(), address);
    EXPECT_EQ (engine.received().size(), 3u);
}

TEST (SendAction, WrapsRemoteActionsForTheOwnerOfThePlugin)
{
    TestSession session;
    session.setOurPluginId (1);
    // Plug-in 2 belongs to this very peer here, so what is sent to its owner
    // comes back through the own receive path, where the test sees it.
    session.setPluginPeer (2, session.getUuid());
    vq_test::RecordingEngine engine (session);

    // Each catcher sees all the traffic of the session but keeps only messages its own wrapper
    // class can decode, so the three kinds are counted separately.
    WrapperCatcher<SoundSourceActionMessage> soundSources (session);
    WrapperCatcher<PipelineActionMessage> pipelines (session);
    WrapperCatcher<GroupActionMessage> groups (session);

    engine.sendAction (SetSamplerMacroMessage (3, 0.5f), *NodeAddress::fromString ("plugin:2:sound-source:abc"));
    // An id with a space cannot be an address segment, so nothing is sent for it. Together with
    // the unowned plug-in 3 below, that leaves one message of the three.
    engine.sendAction (ChokeMessage(), *NodeAddress::fromString ("plugin:2:sound-source:\"a b\""));
    engine.sendAction (ChokeMessage(), *NodeAddress::fromString ("plugin:3:sound-source:abc")); // no owner known
    engine.sendAction (IncrStepMessage (2), PipelineNodeAddress{2, 7, 1});
    engine.sendAction (EnableMessage(), GroupNodeAddress{2, 5});

    const auto sent = soundSources.all();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].getAddressPattern().toString(), "/sound-source-action/abc/set-sampler-macro");
    EXPECT_EQ (sent[0].id, "abc");
    EXPECT_EQ (SetSamplerMacroMessage::fromMessage (sent[0].getInnerMessage())->macroIndex, 3);

    const auto sentToPipelines = pipelines.all();
    ASSERT_EQ (sentToPipelines.size(), 1u);
    EXPECT_EQ (sentToPipelines[0].getAddressPattern().toString(), "/pipeline-action/7/1/steps-incr");

    const auto sentToGroups = groups.all();
    ASSERT_EQ (sentToGroups.size(), 1u);
    EXPECT_EQ (sentToGroups[0].getAddressPattern().toString(), "/group-action/5/enable");
    // Remote actions must not also be delivered locally to the engine that sent them.
    EXPECT_TRUE (engine.received().empty());
}

TEST (SendAction, WidgetActionsAlwaysGoThroughTheOwnPeer)
{
    TestSession session;
    session.setOurPluginId (4);
    vq_test::RecordingEngine engine (session);
    WrapperCatcher<WidgetActionMessage> widgets (session);

    // On the way out, -1 is replaced by our own plug-in id, so the receiver reads 4 and not a
    // value that would mean itself.
    engine.sendAction (SetAttributeMessage ("value", "1"), WidgetNodeAddress{-1, 9});
    // No peer was set for plug-in 6, yet the message still arrives. Widget actions do not look up
    // an owner, unlike the sound source action for plug-in 3 in the test before.
    engine.sendAction (EnableMessage(), WidgetNodeAddress{6, 3});

    const auto sent = widgets.all();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].getAddressPattern().toString(), "/widget-action/4/9/set-attribute");
    EXPECT_EQ (SetAttributeMessage::fromMessage (sent[0].getInnerMessage())->value, "1");
    EXPECT_EQ (sent[1].getAddressPattern().toString(), "/widget-action/6/3/enable");
}
