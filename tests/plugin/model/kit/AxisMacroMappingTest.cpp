/*
 * Checks how a pad's axis is linked to a sampler macro: what the mapping writes into the value
 * tree, when it refuses, and how its parts are read back. MappingMap supplies a plugin element,
 * marks controllers as taken and runs the mapping as one undo transaction. The writing tests
 * compare the whole element as XML before and after, so a leftover anywhere in it shows up. The
 * remaining tests feed tables of inputs to the helpers for ids, numbers, scale expressions and
 * macro drags.
 */
#include "plugin/model/kit/AxisMacroMapping.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "vq_touchfield/IDs.h"

#include "plugin/model/kit/PadMapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace pm = klom::pad_mapping;

/** A `PLUGIN` element with one instrument group and its pads. */
struct MappingMap : klom_test::PadMap
{
    /** A pad whose Touch already uses the controllers given as "ccx" (one pad each). */
    void useControllers (std::initializer_list<int> controllers)
    {
        // The offsets keep these pads apart from the ones the tests add by hand: controller 4
        // gives addPad 104 and pipelineId 504, while the tests use pad 1 and pipelineId 7.
        for (const auto cc : controllers)
            addPad (100 + cc).appendChild (
                juce::ValueTree (TF::TOUCH, {{TF::pipelineId, 500 + cc}, {TF::note, 100}, {TF::ccx, cc}}), nullptr);
    }

    juce::ValueTree map (juce::ValueTree pad, pm::Axis axis, int macro, const juce::String& id = "inst_1")
    {
        // A transaction is opened before and after the call, so one undo() takes back the mapping
        // alone and a later edit cannot join it. The {36} is the note list that a pad without a
        // Touch ends up with.
        undo.beginNewTransaction ("Map pad to macro");
        auto send = pm::mapAxisToMacro (pad, plugin, id, axis, macro, {36}, &undo);
        undo.beginNewTransaction();
        return send;
    }
};

TEST (AxisMacroMapping, AMappingOnAPadWithoutTouchWritesTheWholeChainAndOneUndoRemovesIt)
{
    MappingMap m;
    // The gap at 3 matters: a search that took the number above the highest one in use would give
    // 5 and fail below.
    m.useControllers ({1, 2, 4});
    auto pad = m.addPad (1);
    // Taken once the pad exists, so the undo at the end must keep the pad and remove the TOUCH
    // with all that is in it.
    const auto before = m.plugin.toXmlString();

    const auto send = m.map (pad, pm::Axis::X, 5);
    ASSERT_TRUE (send.isValid());

    const auto touch = pad.getChildWithName (TF::TOUCH);
    ASSERT_TRUE (touch.isValid());
    EXPECT_EQ (klom::pad_gesture_edit::gestureNotes (pad, 0), std::vector<int>{36});
    EXPECT_EQ ((int)touch[TF::ccx], 3) << "the smallest controller not in use";

    const auto action = touch.getChildWithName (TF::ACTION);
    ASSERT_TRUE (action.isValid());
    ASSERT_EQ (action.getNumChildren(), 1);
    // ValueTree equality compares the node itself, not its content, so this proves that the
    // returned send is the live child and no copy.
    EXPECT_EQ (action.getChild (0), send);
    // The exact text also fixes the order of properties and arguments: the macro number is the
    // first ARG, the expression the second. A new mapping spans 0 to 1 with a curve of 0.
    EXPECT_EQ (send.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<SEND on=\"ccx\" message=\"set-sampler-macro\" destination=\"sound-source:inst_1\">"
               "<ARG type=\"i\" value=\"5\"/><ARG type=\"f\" value=\"@ scale(ccValue, 0, 127, 0, 1, 0)\"/></SEND>");
    EXPECT_EQ (pm::sendMacroNumber (send), 5);

    EXPECT_TRUE (m.undo.undo());
    EXPECT_EQ (m.plugin.toXmlString(), before);
}

TEST (AxisMacroMapping, TheActionComesBeforeAQuantizerAndIsSharedBySecondMappings)
{
    MappingMap m;
    auto pad = m.addPad (1);
    // NOTE is child 0 and QUANTIZER child 1. The new ACTION has to go in at 1 and push the
    // quantizer to 2; plain appending would put it last.
    pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::pipelineId, 7}, {TF::note, 3}, {TF::ccy, 9}},
                                      {juce::ValueTree (TF::NOTE, {{TF::note, 36}}), juce::ValueTree (TF::QUANTIZER)}),
                     nullptr);
    const auto touch = pad.getChildWithName (TF::TOUCH);

    ASSERT_TRUE (m.map (pad, pm::Axis::Y, 2).isValid());
    EXPECT_EQ (touch.getChild (1).getType(), TF::ACTION);
    EXPECT_EQ (touch.getChild (2).getType(), TF::QUANTIZER);
    EXPECT_EQ ((int)touch[TF::ccy], 9) << "a controller the axis has is kept";

    // A second macro on the same axis adds a send beside the first one and does not replace it.
    ASSERT_TRUE (m.map (pad, pm::Axis::Y, 3).isValid());
    EXPECT_EQ (touch.getChildWithName (TF::ACTION).getNumChildren(), 2);
    EXPECT_EQ (pm::mappingsOf (pad, pm::Axis::Y).size(), 2u);

    // X has no controller yet, so one is chosen for it. It must differ from the 9 that Y of this
    // same TOUCH holds.
    ASSERT_TRUE (m.map (pad, pm::Axis::X, 4).isValid());
    EXPECT_GT ((int)touch[TF::ccx], 0);
    EXPECT_NE ((int)touch[TF::ccx], 9);
}

TEST (AxisMacroMapping, RefusalsWriteNothing)
{
    struct Case
    {
        const char* name;
        juce::String id;
        bool fullControllers;
    };

    // The first case fails for lack of a controller although its id is good. In the others
    // controllers are free, so the id alone causes the refusal.
    for (const auto& c : {Case{"all 119 controllers in use", "inst_1", true}, Case{"an id with a colon", "a:b", false},
                          Case{"an id with a pattern character", "inst*", false},
                          Case{"an id with a blank", "in st", false}, Case{"an empty id", "", false}})
    {
        SCOPED_TRACE (c.name);
        MappingMap m;

        if (c.fullControllers)
        {
            for (int cc = 1; cc <= 119; ++cc)
                m.useControllers ({cc});
        }

        auto pad = m.addPad (1);
        // The pad has a TOUCH but no ccx, so mapping X depends on finding a free controller; one
        // already set would be kept and the full range would not matter.
        pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::pipelineId, 7}, {TF::note, 3}}), nullptr);
        const auto before = m.plugin.toXmlString();

        EXPECT_FALSE (m.map (pad, pm::Axis::X, 1, c.id).isValid());
        EXPECT_EQ (m.plugin.toXmlString(), before);
    }
}

TEST (AxisMacroMapping, ThePlainTokenRule)
{
    for (const auto* id : {"inst_1", "Kick-2", "a", "0"})
        EXPECT_TRUE (pm::isPlainToken (id)) << id;

    // The text is passed as UTF-8 because of the last entry, which is not ASCII; a plain char
    // pointer given to juce::String is expected to be ASCII.
    for (const auto* id : {"", "a:b", "a b", "a*", "a?", "a[1]", "a/b", "{a}", "a,b", "ä"})
        EXPECT_FALSE (pm::isPlainToken (juce::CharPointer_UTF8 (id))) << id;
}

TEST (AxisMacroMapping, NumbersAreWrittenShortAndAlwaysFinite)
{
    // Numbers keep at most four decimals, so 1/3 becomes 0.3333. The value -0.00001 rounds to zero
    // and must lose its sign as well, giving "0" and not "-0".
    const std::pair<float, const char*> cases[] = {{0.0f, "0"},
                                                   {1.0f, "1"},
                                                   {0.5f, "0.5"},
                                                   {-0.75f, "-0.75"},
                                                   {1.0f / 3.0f, "0.3333"},
                                                   {-0.00001f, "0"},
                                                   {std::numeric_limits<float>::quiet_NaN(), "0"},
                                                   {std::numeric_limits<float>::infinity(), "0"}};

    for (const auto& [value, text] : cases)
        EXPECT_EQ (pm::scaleNumberText (value), text) << value;

    EXPECT_EQ (pm::scaleExpression (0.25f, 0.75f, -0.5f), "@ scale(ccValue, 0, 127, 0.25, 0.75, -0.5)");
}

TEST (AxisMacroMapping, ReadingTheExpressionBackTakesOnlyFiniteNumbersInRange)
{
    using R = pm::ScaleRange;
    // The last three wanted numbers are fields four to six; a seventh field is ignored. Finite
    // values out of range are clamped, so -3, 1e9 and 7 become 0, 1 and 1. A missing or empty
    // field, a missing bracket, nan, inf or trailing letters such as "0.2x" reject the whole text.
    const std::pair<const char*, std::optional<R>> cases[] = {
        {"@ scale(ccValue, 0, 127, 0.2, 0.8, -0.5)", R{0.2f, 0.8f, -0.5f}},
        {"@ scale(ccValue, 0, 127, 0.2, 0.8, -0.5, 9)", R{0.2f, 0.8f, -0.5f}},
        {"@ scale(ccValue, 0, 127, -3, 1e9, 7)", R{0.0f, 1.0f, 1.0f}},
        {"@ scale(ccValue, 0, 127, 0.2, 0.8)", std::nullopt},
        {"@ scale(ccValue)", std::nullopt},
        {"@ scale(ccValue, 0, 127)", std::nullopt},
        {"@ scale(ccValue, 0, 127, , 0.8, 0)", std::nullopt},
        {"@ scale ccValue, 0, 127, 0.2, 0.8, 0", std::nullopt},
        {"@ scale(ccValue, 0, 127, nan, 0.8, 0)", std::nullopt},
        {"@ scale(ccValue, 0, 127, 0.2, inf, 0)", std::nullopt},
        {"@ scale(ccValue, 0, 127, 0.2x, 0.8, 0)", std::nullopt},
    };

    for (const auto& [text, expected] : cases)
    {
        const auto read = pm::readScaleExpression (text);
        EXPECT_EQ (read.has_value(), expected.has_value()) << text;

        // Both must hold a value before they are dereferenced; a mismatch has already been
        // reported by the check above.
        if (read && expected)
        {
            EXPECT_EQ (*read, *expected) << text;
        }
    }
}

TEST (AxisMacroMapping, MacroDragReaders)
{
    juce::DynamicObject::Ptr drag = new juce::DynamicObject();
    drag->setProperty ("klomMacro", true);
    drag->setProperty ("macroId", 3);
    drag->setProperty ("soundSourceId", "inst_1");
    const juce::var macro (drag.get());

    EXPECT_TRUE (pm::isMacroDrag (macro));
    EXPECT_EQ (pm::dragMacroId (macro), 3);
    EXPECT_EQ (pm::dragSoundSourceId (macro), "inst_1");

    // Three near misses: an empty var, a string equal to the marker's name, and an object without
    // the marker. The readers must fall back to 0 and an empty id.
    for (const auto& other : {juce::var(), juce::var ("klomMacro"), juce::var (new juce::DynamicObject())})
    {
        EXPECT_FALSE (pm::isMacroDrag (other));
        EXPECT_EQ (pm::dragMacroId (other), 0);
        EXPECT_EQ (pm::dragSoundSourceId (other), "");
    }

    // Neither an invalid tree nor a SEND without arguments has a macro number, and 0 stands for
    // that.
    EXPECT_EQ (pm::sendMacroNumber ({}), 0);
    EXPECT_EQ (pm::sendMacroNumber (juce::ValueTree (TF::SEND)), 0);
}
} // namespace
