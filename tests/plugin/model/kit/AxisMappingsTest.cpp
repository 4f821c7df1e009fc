/*
 * Checks what can be read from a pad about its axes, plus pad numbering and the playfield's grid
 * step. Small builders put together PAD, TOUCH, ACTION and SEND nodes, and the tables state what
 * mappingsOf and axisIsMapped answer for them. The two answers are independent: sends can be
 * listed for an axis that is not mapped, and an axis can be mapped without a send. The grid test
 * works on shared values, which it sets before each case and again at the end.
 */
#include "plugin/model/kit/KitNumbering.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace TF = vq_touchfield::IDs;
using namespace klom::pad_mapping;

namespace
{
// The default message makes the send a mapping; passing another one gives a send that uses the
// controller without being a mapping.
juce::ValueTree macroSend (const juce::String& on, const juce::String& message = "set-sampler-macro")
{
    return juce::ValueTree (TF::SEND, {{TF::on, on}, {TF::message, message}, {TF::destination, "sound-source:inst_1"}});
}

/** A pad whose `TOUCH` has the properties and children given. */
juce::ValueTree padWith (std::initializer_list<juce::NamedValueSet::NamedValue> touchProperties,
                         std::initializer_list<juce::ValueTree> touchChildren)
{
    juce::ValueTree touch (TF::TOUCH, touchProperties);

    // A ValueTree node has one parent at a time, so callers must pass nodes that are not yet part
    // of another tree.
    for (const auto& child : touchChildren)
        touch.appendChild (child, nullptr);

    return juce::ValueTree (TF::PAD, {}, {touch});
}

// An empty list gives an ACTION without children, which one case needs in front of the ACTION that
// holds the send.
juce::ValueTree action (std::initializer_list<juce::ValueTree> sends)
{
    juce::ValueTree node (TF::ACTION);

    for (const auto& send : sends)
        node.appendChild (send, nullptr);

    return node;
}
} // namespace

TEST (AxisMappings, AnswerTheTwoQuestionsForEachAxis)
{
    struct Case
    {
        const char* what;
        juce::ValueTree pad;
        Axis axis;
        size_t mappings;
        bool mapped;
    };

    // An axis needs a controller above 0 to be mapped. With ccx 5 and nothing else it is mapped; a
    // slide scale, shake or other send on the controller consumes it, unless a macro send is
    // listed or the switch is on. Take the two ACTION nodes: the first is empty, so no mapping is
    // listed, yet the send in the second still uses ccx and the answer is false.
    const std::vector<Case> cases{
        {"no TOUCH", juce::ValueTree (TF::PAD), Axis::X, 0, false},
        {"no TOUCH, Y", juce::ValueTree (TF::PAD), Axis::Y, 0, false},
        {"invalid tree", {}, Axis::X, 0, false},
        {"ccx 0 with three macro sends: listed, not mapped",
         padWith ({{TF::ccx, 0}}, {action ({macroSend ("ccx"), macroSend ("ccx"), macroSend ("ccx")})}), Axis::X, 3,
         false},
        {"ccx 5, nothing else", padWith ({{TF::ccx, 5}}, {}), Axis::X, 0, true},
        {"ccx 5, switch off, a send on ccx of another message",
         padWith ({{TF::ccx, 5}, {axisX, false}}, {action ({macroSend ("ccx", "set-volume")})}), Axis::X, 0, false},
        {"ccx 5 and a slide scale", padWith ({{TF::ccx, 5}}, {juce::ValueTree (TF::SLIDE_SCALE_X)}), Axis::X, 0, false},
        {"ccx 5, slide scale, switch on",
         padWith ({{TF::ccx, 5}, {axisX, true}}, {juce::ValueTree (TF::SLIDE_SCALE_X)}), Axis::X, 0, true},
        {"ccx 5, slide scale, a macro send",
         padWith ({{TF::ccx, 5}}, {juce::ValueTree (TF::SLIDE_SCALE_X), action ({macroSend ("ccx")})}), Axis::X, 1,
         true},
        {"a macro send under a second ACTION: no mapping, but consumed",
         padWith ({{TF::ccx, 5}}, {action ({}), action ({macroSend ("ccx")})}), Axis::X, 0, false},
        {"exact texts: CCX and a trailing space do not match",
         padWith ({{TF::ccx, 5}}, {action ({macroSend ("CCX"), macroSend ("ccx", "set-sampler-macro ")})}), Axis::X, 0,
         false},
        {"Y reads ccy and its own nodes",
         padWith ({{TF::ccx, 5}, {TF::ccy, 7}}, {juce::ValueTree (TF::SHAKE_X), action ({macroSend ("ccy")})}), Axis::Y,
         1, true},
        {"X of the same pad is consumed by its shake",
         padWith ({{TF::ccx, 5}, {TF::ccy, 7}}, {juce::ValueTree (TF::SHAKE_X), action ({macroSend ("ccy")})}), Axis::X,
         0, false},
        {"Y without a controller", padWith ({{TF::ccx, 5}}, {}), Axis::Y, 0, false},
        {"Y consumed by a CCY node", padWith ({{TF::ccy, 3}}, {juce::ValueTree (TF::CCY)}), Axis::Y, 0, false},
    };

    for (const auto& c : cases)
    {
        const auto before = c.pad.isValid() ? c.pad.toXmlString() : juce::String();
        // From a send, three steps up lead over ACTION and TOUCH to the pad. As trees are compared
        // by node, a copied send would fail the check below.
        const auto sends = mappingsOf (c.pad, c.axis);
        EXPECT_EQ (sends.size(), c.mappings) << c.what;
        EXPECT_EQ (axisIsMapped (c.pad, c.axis), c.mapped) << c.what;

        // The live elements, and nothing written.
        for (const auto& send : sends)
            EXPECT_EQ (send.getParent().getParent().getParent(), c.pad) << c.what;

        EXPECT_EQ (c.pad.isValid() ? c.pad.toXmlString() : juce::String(), before) << c.what;
    }
}

TEST (AxisMappings, ControllerInUseCountsTheSwitchOnlyWhenAsked)
{
    // The temporary PAD is gone after this statement while the TOUCH lives on through its own
    // reference, so controllerInUse has to answer from the TOUCH alone.
    const auto touch = padWith ({{TF::ccx, 5}, {axisX, true}}, {}).getChild (0);
    // Nothing but the switch uses controller 5 here, so the last argument decides the answer.
    EXPECT_TRUE (controllerInUse (touch, TF::ccx, true));
    EXPECT_FALSE (controllerInUse (touch, TF::ccx, false));
    EXPECT_EQ (axisProperty (TF::ccx), axisX);
    EXPECT_EQ (axisProperty (TF::ccy), axisY);
    // A name that is neither controller property falls to the Y side.
    EXPECT_EQ (axisProperty ("anything"), axisY);
}

TEST (AxisMappings, PadNumbersFollowTheGroupsPadOrder)
{
    juce::ValueTree group (TF::GROUP);
    // The zOrder values run against the order of insertion, so numbering by child position would
    // swap the two results. The SOUND_SOURCE between them must not take a number.
    juce::ValueTree first (TF::PAD, {{TF::widgetId, 7}, {TF::zOrder, 2}});
    juce::ValueTree second (TF::PAD, {{TF::widgetId, 3}, {TF::zOrder, 1}});
    group.appendChild (first, nullptr);
    group.appendChild (juce::ValueTree (TF::SOUND_SOURCE), nullptr);
    group.appendChild (second, nullptr);

    EXPECT_EQ (klom::kit_edit::padNumberOf (second), 1);
    EXPECT_EQ (klom::kit_edit::padNumberOf (first), 2);
    // Zero means no number: first for a pad without a parent, then for one whose parent is not a
    // GROUP.
    EXPECT_EQ (klom::kit_edit::padNumberOf (juce::ValueTree (TF::PAD)), 0);

    juce::ValueTree notAGroup (TF::PLUGIN);
    juce::ValueTree loose (TF::PAD);
    notAGroup.appendChild (loose, nullptr);
    EXPECT_EQ (klom::kit_edit::padNumberOf (loose), 0);
}

TEST (PlayfieldGrid, StepsToggleAndTextAsTheBoxShowsThem)
{
    namespace pf = klom::playfield;

    struct Case
    {
        const char* what;
        float step, last;
        std::function<void()> act;
        float expectedStep, expectedLast;
        const char* text;
    };

    // While the grid is off, a step starts from the remembered value: 0 with 0.1 remembered goes
    // finer to 0.05 and turns the grid on. Switching off at 0.2 stores 0.2 over the older 0.025,
    // so the next toggle brings 0.2 back. A value of 0.3 matches no entry and counts as 0.0125,
    // hence 0.025 as the next coarser one, while 0.1009 is near enough to 0.1 to go on to 0.2.
    const std::vector<Case> cases{
        {"finer at the finest end", 0.0125f, 0.0125f, [] { pf::stepGrid (-1); }, 0.0125f, 0.0125f, "1.25"},
        {"coarser at the coarsest end", 0.8f, 0.8f, [] { pf::stepGrid (1); }, 0.8f, 0.8f, "80"},
        {"off, finer from the remembered 0.1", 0.0f, 0.1f, [] { pf::stepGrid (-1); }, 0.05f, 0.05f, "5"},
        {"toggle off at 0.2", 0.2f, 0.025f, [] { pf::toggleGrid(); }, 0.0f, 0.2f, "OFF"},
        {"toggle on again", 0.0f, 0.2f, [] { pf::toggleGrid(); }, 0.2f, 0.2f, "20"},
        {"coarser from 2.5", 0.025f, 0.025f, [] { pf::stepGrid (1); }, 0.05f, 0.05f, "5"},
        {"a step off the table counts as the first entry", 0.3f, 0.3f, [] { pf::stepGrid (1); }, 0.025f, 0.025f, "2.5"},
        {"within the tolerance", 0.1009f, 0.1f, [] { pf::stepGrid (1); }, 0.2f, 0.2f, "20"},
    };

    for (const auto& c : cases)
    {
        // Both values are set for each case, so no case depends on what the one before it left
        // behind.
        pf::gridStep = c.step;
        pf::lastGridStep = c.last;
        c.act();
        EXPECT_FLOAT_EQ (pf::gridStep.load(), c.expectedStep) << c.what;
        EXPECT_FLOAT_EQ (pf::lastGridStep.load(), c.expectedLast) << c.what;
        EXPECT_EQ (pf::gridStepText (pf::gridStep), juce::String (c.text)) << c.what;
    }

    // The text is a percentage with at most two decimals: 0.12345 is 12.345 and shows as 12.35. A
    // tiny step that rounds to nothing shows "0", which is different from the "OFF" of a step of
    // zero.
    EXPECT_EQ (pf::gridStepText (0.025f), "2.5");
    EXPECT_EQ (pf::gridStepText (0.4f), "40");
    EXPECT_EQ (pf::gridStepText (0.00004f), "0");
    EXPECT_EQ (pf::gridStepText (0.12345f), "12.35");

    // The values outlive this test; without this the 0.2 of the last case would carry over to
    // later tests in the same process.
    pf::gridStep = 0.025f;
    pf::lastGridStep = 0.025f;
}

TEST (AxisMappings, EachActionChildIsTheMappingOfOneAxisAtMost)
{
    // Node type, controller name and message must all fit. A NOTE with the right properties fails
    // on its type, and a SEND without a message fails too.
    const struct
    {
        juce::ValueTree child;
        std::optional<Axis> axis;
    } cases[] = {
        {macroSend ("ccx"), Axis::X},
        {macroSend ("ccy"), Axis::Y},
        {macroSend ("ccz"), std::nullopt},
        {macroSend ("ccx", "set-volume"), std::nullopt},
        {juce::ValueTree (TF::SEND, {{TF::on, "ccx"}}), std::nullopt},
        {juce::ValueTree (TF::NOTE, {{TF::on, "ccx"}, {TF::message, "set-sampler-macro"}}), std::nullopt},
        {juce::ValueTree(), std::nullopt},
    };

    for (const auto& c : cases)
        EXPECT_EQ (mappingAxisOf (c.child), c.axis) << c.child.toXmlString();

    // The children it names are exactly those mappingsOf gives, in order.
    const auto pad = padWith ({{TF::ccx, 1}, {TF::ccy, 2}},
                              {action ({macroSend ("ccy"), macroSend ("ccx"), macroSend ("ccx", "other"),
                                        macroSend ("ccx"), macroSend ("ccy")})});

    // Of the five sends, X owns those at 1 and 3 and Y those at 0 and 4; the one with the other
    // message belongs to neither. The size check keeps two empty lists from passing as equal.
    for (const auto axis : {Axis::X, Axis::Y})
    {
        std::vector<juce::ValueTree> named;

        for (const auto& child : pad.getChildWithName (TF::TOUCH).getChildWithName (TF::ACTION))
            if (mappingAxisOf (child) == axis)
                named.push_back (child);

        EXPECT_EQ (named, mappingsOf (pad, axis));
        EXPECT_EQ (named.size(), 2u);
    }
}
