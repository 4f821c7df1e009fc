/*
 * Fixes how node addresses are read from text and written back, and how the map schema sorts
 * element types and handles peer ids. An address holds its plug-in number first, -1 when the text
 * has no plugin: prefix, followed by the numbers or the id of its kind. Texts that are no address
 * give an empty optional, so callers must check before using the result.
 */
#include "vq_touchfield/map/NodeAddress.h"
#include "vq_touchfield/map/MapSchema.h"

#include <gtest/gtest.h>

using vq_touchfield::GroupNodeAddress;
using vq_touchfield::NodeAddress;
using vq_touchfield::PipelineNodeAddress;
using vq_touchfield::SoundSourceAddress;
using vq_touchfield::WidgetNodeAddress;

namespace
{
// Lets a failed row show the address that was read in its text form, or "(none)" when there was
// none.
std::string describe (const std::optional<NodeAddress>& address)
{
    return address.has_value() ? address->toString().toStdString() : "(none)";
}
} // namespace

// Reading is lenient about numbers and strict about words. A missing or unreadable number becomes
// 0 and further segments are ignored, but the kind must match exactly, with case and without
// leading spaces, and a sound source needs an id that is not empty.
TEST (NodeAddress, ReadsEveryFormFromText)
{
    struct Case
    {
        const char* text;
        std::optional<NodeAddress> expected;
    };

    // For example, "pipeline:12abc:-4" reads as pipeline 12, node -4. In "plugin::group:1" the
    // prefix is there but its number is empty, so the plug-in is 0, not -1. A colon inside quotes
    // does not split, and the quotes stay in the id. The plugin: prefix is taken once; a second
    // one is no kind of address.
    const Case cases[] = {
        {"plugin:2:pipeline:3:1", PipelineNodeAddress{2, 3, 1}},
        {"pipeline:3:1", PipelineNodeAddress{-1, 3, 1}},
        {"pipeline:3", PipelineNodeAddress{-1, 3, 0}},
        {"pipeline", PipelineNodeAddress{-1, 0, 0}},
        {"pipeline:x:1", PipelineNodeAddress{-1, 0, 1}},
        {"pipeline:12abc:-4", PipelineNodeAddress{-1, 12, -4}},
        {"pipeline:3:1:extra", PipelineNodeAddress{-1, 3, 1}},
        {"plugin:2:group:5", GroupNodeAddress{2, 5}},
        {"group:-1", GroupNodeAddress{-1, -1}},
        {"plugin:x:group:1", GroupNodeAddress{0, 1}},
        {"plugin::group:1", GroupNodeAddress{0, 1}},
        {"widget:7", WidgetNodeAddress{-1, 7}},
        {"plugin:0:widget:7", WidgetNodeAddress{0, 7}},
        {"sound-source:kick", SoundSourceAddress{-1, "kick"}},
        {"plugin:3:sound-source:Kick 2", SoundSourceAddress{3, "Kick 2"}},
        {"sound-source:\"a:b\"", SoundSourceAddress{-1, "\"a:b\""}},
        {"sound-source:kick:extra", SoundSourceAddress{-1, "kick"}},
        {"sound-source:", std::nullopt},
        {"sound-source", std::nullopt},
        {"plugin:1:sound-source", std::nullopt},
        {"", std::nullopt},
        {":group:1", std::nullopt},
        {"plugin", std::nullopt},
        {"plugin:2", std::nullopt},
        {"plugin:1:plugin:2:group:3", std::nullopt},
        {"Pipeline:1:2", std::nullopt},
        {"GROUP:1", std::nullopt},
        {"node:1", std::nullopt},
        {" group:1", std::nullopt},
    };

    for (const auto& c : cases)
    {
        const auto address = NodeAddress::fromString (c.text);
        EXPECT_EQ (address, c.expected) << "\"" << c.text << "\" gave " << describe (address);
    }
}

TEST (NodeAddress, TextFormReadsBackTheSameAddress)
{
    const NodeAddress addresses[] = {
        PipelineNodeAddress{-1, 7, 2},  PipelineNodeAddress{4, -3, 0}, GroupNodeAddress{-1, -1},
        GroupNodeAddress{15, 2},        WidgetNodeAddress{0, 9},       SoundSourceAddress{-1, "kick"},
        SoundSourceAddress{2, "snare"},
    };

    for (const auto& address : addresses)
    {
        EXPECT_EQ (NodeAddress::fromString (address.toString()), address) << address.toString();
    }

    // Exact texts are needed besides the round trip, which would still pass if writer and reader
    // changed their format together.
    EXPECT_EQ (NodeAddress (PipelineNodeAddress{2, 7, 1}).toString(), "plugin:2:pipeline:7:1");
    EXPECT_EQ (NodeAddress (GroupNodeAddress{-1, -1}).toString(), "group:-1");
    EXPECT_EQ (NodeAddress (SoundSourceAddress{-1, "kick"}).toString(), "sound-source:kick");
    EXPECT_EQ (NodeAddress (WidgetNodeAddress{3, 4}).getPlugin(), 3);
}

// The classes overlap in one way only: each gesture type listed is also a pipeline element, while
// no widget type is. STEPS, the holder of STEP elements, belongs to none of them.
TEST (MapSchema, ElementClasses)
{
    namespace IDs = vq_touchfield::IDs;

    struct Case
    {
        juce::Identifier type;
        bool widget, gesture, pipeline;
    };

    const Case cases[] = {
        {IDs::PAD, true, false, false},      {IDs::SVG_WIDGET, true, false, false},
        {IDs::PROGRESS, true, false, false}, {IDs::TEXT_WIDGET, true, false, false},
        {IDs::TOUCH, false, true, true},     {IDs::TOP, false, true, true},
        {IDs::BOTTOM, false, true, true},    {IDs::LEFT, false, true, true},
        {IDs::RIGHT, false, true, true},     {IDs::PIPELINE, false, false, true},
        {IDs::STEP, false, false, true},     {IDs::UP, false, false, true},
        {IDs::DOWN, false, false, true},     {IDs::GROUP, false, false, false},
        {IDs::PLUGIN, false, false, false},  {IDs::STEPS, false, false, false},
        {IDs::SHAKE_X, false, false, false}, {IDs::SOUND_SOURCE, false, false, false},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (vq_touchfield::isWidgetType (c.type), c.widget) << c.type.toString();
        EXPECT_EQ (vq_touchfield::isGestureType (c.type), c.gesture) << c.type.toString();
        EXPECT_EQ (vq_touchfield::isPipelineElementType (c.type), c.pipeline) << c.type.toString();
    }
}

// One peer id can arrive dashed, in braces or in upper case, so ids must be compared after
// reading, not as text. Writing gives 32 lower-case hex digits.
TEST (MapSchema, PeerUuidIsWrittenUndashedAndReadInAnyForm)
{
    const juce::Uuid uuid{"0123456789abcdef0123456789abcdef"};

    EXPECT_EQ (vq_touchfield::peerUuidText (uuid), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (vq_touchfield::readPeerUuid ("0123456789abcdef0123456789abcdef"), uuid);
    EXPECT_EQ (vq_touchfield::readPeerUuid ("01234567-89AB-CDEF-0123-456789ABCDEF"), uuid);
    EXPECT_EQ (vq_touchfield::readPeerUuid ("{01234567-89ab-cdef-0123-456789abcdef}"), uuid);
}
