/*
 * Checks how sends to one target are removed from a pad, and when a touch's X or Y controller
 * counts as used. Small gesture trees are put together with `send` and `actionOf`, and the removal
 * results are compared with trees parsed from XML. The two subjects meet in the controller
 * numbers: a removal drops `ccx` or `ccy` once its axis has no other user, and the usage table
 * lists what counts as one.
 */
#include "plugin/model/kit/PadMapping.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace TF = vq_touchfield::IDs;
using namespace klom::pad_mapping;

namespace
{
// `on` is left out when empty instead of being stored as an empty string, because the tree
// comparison looks at properties and the expected choke sends have no such attribute.
juce::ValueTree send (const juce::String& destination, const juce::String& message, const juce::String& on = {})
{
    juce::ValueTree node (TF::SEND, {{TF::destination, destination}, {TF::message, message}});

    if (on.isNotEmpty())
        node.setProperty (TF::on, on, nullptr);

    return node;
}

// A node can have one parent at a time, so the callers pass newly built children.
juce::ValueTree actionOf (std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree action (TF::ACTION);

    for (const auto& child : children)
        action.appendChild (child, nullptr);

    return action;
}

// `kick` is the target whose sends are removed; `snare` is the bystander whose sends must survive.
const juce::String kick = "sound-source:inst_1";
const juce::String snare = "sound-source:inst_2";
} // namespace

TEST (PadMapping, RemovingSendsToATarget)
{
    const struct
    {
        const char* what;
        std::function<juce::ValueTree()> make;
        // Describes the gesture node without the PAD around it. Switches appear as 0 or 1.
        const char* expectedXml;
    } cases[] = {
        {"a choke send goes with its now empty action",
         []
         {
             juce::ValueTree touch (TF::TOUCH);
             touch.appendChild (actionOf ({send (kick, "choke")}), nullptr);
             return touch;
         },
         "<TOUCH/>"},
        {"an action holding a note or another send stays",
         []
         {
             juce::ValueTree touch (TF::TOUCH);
             touch.appendChild (actionOf ({send (kick, "choke"), juce::ValueTree (TF::NOTE)}), nullptr);
             // An action goes when the removal leaves it empty. Here the snare send keeps it, as
             // the NOTE does in the action before.
             touch.appendChild (actionOf ({send (snare, "choke"), send (kick, "choke")}), nullptr);
             return touch;
         },
         "<TOUCH><ACTION><NOTE/></ACTION><ACTION><SEND destination=\"sound-source:inst_2\" "
         "message=\"choke\"/></ACTION></TOUCH>"},
        {"two sends in one action: both go, and the action with the second",
         []
         {
             juce::ValueTree touch (TF::TOUCH);
             // Two neighbours with different messages: the target decides, not the message. A
             // forward loop that removes by index would skip the second one.
             touch.appendChild (actionOf ({send (kick, "choke"), send (kick, "note-on")}), nullptr);
             return touch;
         },
         "<TOUCH/>"},
        {"an X axis send frees ccx when nothing else uses X",
         []
         {
             // `axisX` is present but false, so it does not count as a use and `ccx` goes. `ccy`
             // is not concerned, since the removed send names the X axis.
             juce::ValueTree touch (TF::TOUCH, {{TF::ccx, 5}, {TF::ccy, 6}, {axisX, false}});
             touch.appendChild (actionOf ({send (kick, "set-sampler-macro", "ccx")}), nullptr);
             touch.appendChild (juce::ValueTree (TF::CCY), nullptr);
             return touch;
         },
         "<TOUCH ccy=\"6\" axisX=\"0\"><CCY/></TOUCH>"},
        {"an X axis send keeps ccx while the X switch is on",
         []
         {
             juce::ValueTree touch (TF::TOUCH, {{TF::ccx, 5}, {axisX, true}});
             touch.appendChild (actionOf ({send (kick, "set-sampler-macro", "ccx")}), nullptr);
             return touch;
         },
         "<TOUCH ccx=\"5\" axisX=\"1\"/>"},
        {"a Y axis send keeps ccy while another Y send remains",
         []
         {
             // The kick send goes, but the snare send still works on `ccy`, so 7 stays reserved.
             juce::ValueTree touch (TF::TOUCH, {{TF::ccy, 7}});
             touch.appendChild (
                 actionOf ({send (kick, "set-sampler-macro", "ccy"), send (snare, "set-sampler-macro", "ccy")}),
                 nullptr);
             return touch;
         },
         "<TOUCH ccy=\"7\"><ACTION><SEND destination=\"sound-source:inst_2\" message=\"set-sampler-macro\" "
         "on=\"ccy\"/></ACTION></TOUCH>"},
        {"a macro send outside a TOUCH never touches the controllers",
         []
         {
             // `ccx` stays 5 although its last send is gone: numbers are freed on a TOUCH, not on
             // an edge.
             juce::ValueTree left (TF::LEFT, {{TF::ccx, 5}});
             left.appendChild (actionOf ({send (kick, "set-sampler-macro", "ccx")}), nullptr);
             return left;
         },
         "<LEFT ccx=\"5\"/>"},
        {"a send on something else is removed like any other",
         []
         {
             // Nothing else uses X here either, but the removed send names no axis, so `ccx` is
             // left as it was.
             juce::ValueTree touch (TF::TOUCH, {{TF::ccx, 5}});
             touch.appendChild (actionOf ({send (kick, "set-sampler-macro", "touch"), juce::ValueTree (TF::NOTE)}),
                                nullptr);
             return touch;
         },
         "<TOUCH ccx=\"5\"><ACTION><NOTE/></ACTION></TOUCH>"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree pad (TF::PAD);
        // This handle still refers to the node once it hangs under the pad, so the result can be
        // read from it below.
        auto gesture = c.make();
        pad.appendChild (gesture, nullptr);
        // `createCopy` copies deeply; plain assignment would share the node and follow the edits.
        const auto before = pad.createCopy();

        juce::UndoManager undo;
        removeSendsTo (pad, kick, &undo);

        auto expected = juce::ValueTree::fromXml (c.expectedXml);
        ASSERT_TRUE (expected.isValid());
        // Attributes parsed from XML are strings, but `var` compares them by value, so "5" equals
        // the int 5 set in code.
        EXPECT_TRUE (gesture.isEquivalentTo (expected)) << gesture.toXmlString();

        // One undo step brings everything back.
        EXPECT_TRUE (undo.undo());
        EXPECT_TRUE (pad.isEquivalentTo (before));
    }

    // The tree itself is not examined.
    auto lone = send (kick, "choke");
    removeSendsTo (lone, kick, nullptr);
    EXPECT_TRUE (lone.isValid());
}

TEST (PadMapping, AxisInUse)
{
    const struct
    {
        const char* what;
        juce::ValueTree gesture;
        // `x` and `y` are the answers with the axis switch counted as a use, `xWithoutSwitch` the
        // one with it ignored. They differ in the "switches" row alone.
        bool x, xWithoutSwitch, y;
    } cases[] = {
        {"nothing", juce::ValueTree (TF::TOUCH, {{TF::ccx, 1}, {TF::ccy, 2}}), false, false, false},
        {"switches", juce::ValueTree (TF::TOUCH, {{axisX, true}, {axisY, false}}), true, false, false},
        {"shake X",
         []
         {
             juce::ValueTree t (TF::TOUCH);
             t.appendChild (juce::ValueTree (TF::SHAKE_X), nullptr);
             return t;
         }(),
         true, true, false},
        {"slide scale Y",
         []
         {
             juce::ValueTree t (TF::TOUCH);
             t.appendChild (juce::ValueTree (TF::SLIDE_SCALE_Y), nullptr);
             return t;
         }(),
         false, false, true},
        {"CCX node",
         []
         {
             juce::ValueTree t (TF::TOUCH);
             t.appendChild (juce::ValueTree (TF::CCX), nullptr);
             return t;
         }(),
         true, true, false},
        {"a Y send in an action",
         []
         {
             // The message is "choke", not a macro: what makes it a Y use is the `on` property.
             juce::ValueTree t (TF::TOUCH);
             t.appendChild (actionOf ({send (kick, "choke", "ccy")}), nullptr);
             return t;
         }(),
         false, false, true},
        {"a send not in an action",
         []
         {
             // The same kind of send directly under TOUCH, without an ACTION around it, does not
             // count.
             juce::ValueTree t (TF::TOUCH);
             t.appendChild (send (kick, "choke", "ccx"), nullptr);
             return t;
         }(),
         false, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (controllerInUse (c.gesture, TF::ccx, true), c.x);
        EXPECT_EQ (controllerInUse (c.gesture, TF::ccx, false), c.xWithoutSwitch);
        EXPECT_EQ (controllerInUse (c.gesture, TF::ccy, true), c.y);
    }

    EXPECT_EQ (axisProperty (TF::ccx), axisX);
    EXPECT_EQ (axisProperty (TF::ccy), axisY);
    // Even `note`, which is neither controller, is answered with the Y switch.
    EXPECT_EQ (axisProperty (TF::note), axisY);
}
