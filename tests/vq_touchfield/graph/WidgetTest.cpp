/*
 * Checks what a Widget writes to its element and which pipeline actions it sends when the
 * element's visible property changes. An attribute message becomes a queued property write; a
 * change of visible then sends an enable or disable for each gesture pipeline to the peer of the
 * plug-in. The tests make the session that peer, so the actions come back to it and
 * PipelineActions records them. Writes and actions arrive later than the call that causes them, so
 * the tests wait with pumpUntil() or settle() before they look.
 */
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Widget.h"
#include "vq_touchfield/messages/ActionWrappers.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vq_touchfield;

namespace
{
/** A pad with three gestures, one without a pipeline. */
juce::ValueTree padElement()
{
    juce::ValueTree pad (IDs::PAD);
    pad.setProperty (IDs::widgetId, 4, nullptr);

    // TOUCH gets no pipelineId and so must yield no action: the expected lists name pipelines 11
    // and 12 alone, in child order.
    juce::ValueTree touch (IDs::TOUCH);
    juce::ValueTree left (IDs::LEFT);
    left.setProperty (IDs::pipelineId, 11, nullptr);
    juce::ValueTree top (IDs::TOP);
    top.setProperty (IDs::pipelineId, 12, nullptr);
    pad.appendChild (touch, nullptr);
    pad.appendChild (left, nullptr);
    pad.appendChild (top, nullptr);
    return pad;
}

/** What reaches the session as pipeline actions, from the network thread. */
struct PipelineActions
{
    explicit PipelineActions (vq_test::TestSession& sessionToUse)
        : session (sessionToUse)
        , listener (session,
                    [this] (const PipelineActionMessage& m, const juce::Uuid&)
                    {
                        // The test thread reads texts through get() while further messages may
                        // still arrive.
                        const std::lock_guard<std::mutex> sl (lock);
                        texts.add (juce::String (m.pipeline) + "/" + juce::String (m.node) + " " +
                                   m.getInnerMessage().getAddressPattern().toString());
                    })
    {
        session.addOSCMessageListener (&listener);
    }

    // Unregistering comes first, while the lock and the texts that the callback uses still exist.
    ~PipelineActions() { session.removeOSCMessageListener (&listener); }

    juce::StringArray get()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return texts;
    }

    vq_test::TestSession& session;
    std::mutex lock;
    juce::StringArray texts;
    // Declared last, so that the lock and texts its callback uses are built before it and
    // destroyed after it.
    vq_networking::Peer::OSCMessageListenerT<PipelineActionMessage> listener;
};
} // namespace

TEST (Widget, HidingItDisablesEachGesturePipelineOfItsOwner)
{
    vq_test::TestSession session;
    session.hearOwnAnnounce();
    // Without a known peer for the plug-in nothing would be sent, as the next test shows with
    // plug-in 3.
    session.setPluginPeer (2, session.getUuid());
    PipelineActions actions (session);

    auto pad = padElement();
    Widget widget (session, pad, 2, 4);

    // As a SEND on the audio thread would deliver it.
    std::thread ([&] { widget.actionIn (SetAttributeMessage ("visible", "0")); }).join();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return pad.hasProperty (IDs::visible); }));
    EXPECT_EQ (pad.getProperty (IDs::visible).toString(), "0");
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return actions.get().size() >= 2; }));

    // Removing the property counts as shown again.
    pad.removeProperty (IDs::visible, nullptr);
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return actions.get().size() >= 4; }));
    EXPECT_EQ (actions.get(), juce::StringArray ({"11/0 /disable", "12/0 /disable", "11/0 /enable", "12/0 /enable"}));
}

TEST (Widget, OnlyValidNamesAndItsOwnVisibilityCount)
{
    vq_test::TestSession session;
    session.hearOwnAnnounce();
    session.setPluginPeer (2, session.getUuid());
    PipelineActions actions (session);

    auto pad = padElement();
    Widget widget (session, pad, 2, 4);
    // This widget has the LEFT gesture as its own element and belongs to plug-in 3, which is given
    // no peer. The single write to LEFT further down therefore tests both silent cases.
    Widget unowned (session, pad.getChild (1), 3, 5);

    // A ValueTree handle shares its data, so a plain copy of pad would follow the later writes;
    // createCopy() keeps the state from before them.
    const auto before = pad.createCopy();

    for (const auto* name : {"a b", "", "1st", "x<y"})
        widget.actionIn (SetAttributeMessage (name, "1"));

    // A valid name sent last: once it has arrived, a write queued earlier for one of the rejected
    // names would be there too.
    widget.actionIn (SetAttributeMessage ("colour", "ff00ff00"));
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return pad.hasProperty (IDs::colour); }));

    auto expected = before.createCopy();
    expected.setProperty (IDs::colour, "ff00ff00", nullptr);
    EXPECT_TRUE (pad.isEquivalentTo (expected));

    // A gesture's own `visible`, and a widget whose plug-in has no known peer:
    // nothing is sent. A last change that is sent shows the queue is drained.
    pad.getChild (1).setProperty (IDs::visible, false, nullptr);
    // The pad was never hidden, but the property was absent until now, so setting it to true is a
    // change and sends the enables.
    pad.setProperty (IDs::visible, true, nullptr);
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return actions.get().size() >= 2; }));
    EXPECT_EQ (actions.get(), juce::StringArray ({"11/0 /enable", "12/0 /enable"}));
}

TEST (Widget, DestroyingItDropsQueuedWrites)
{
    vq_test::TestSession session;
    auto pad = padElement();

    {
        Widget widget (session, pad, 2, 4);
        widget.actionIn (SetAttributeMessage ("colour", "1"));
    }

    // Unless the queue has been drained, the missing property proves nothing, so the test stops
    // here on failure.
    ASSERT_TRUE (session.settle());
    EXPECT_FALSE (pad.hasProperty (IDs::colour));
}
