/*
 * Pins down how an instrument gets its colour, its pad order and its content fingerprint, using
 * ValueTrees built by hand. A colour is looked for in the stored colour text first, then in the
 * type word, and at last in a hash of the id that picks from the palette. The fingerprint is a
 * hash over the XML text of a stripped copy, so the last test rebuilds it step by step and then
 * checks which edits leave it alone and which change it.
 */
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/palette/Palette.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <functional>

namespace TF = vq_touchfield::IDs;
namespace K = klom::IDs;

namespace
{
juce::ValueTree source (std::initializer_list<juce::NamedValueSet::NamedValue> properties)
{
    return juce::ValueTree (TF::SOUND_SOURCE, properties);
}

// Indexes colours() without a bounds check, so the palette must keep at least 13 entries, and a
// colour past index 12 would count as not found.
bool onPalette (juce::uint32 argb)
{
    for (int i = 0; i < 13; ++i)
        if (klom::palette::colours()[(size_t)i].getARGB() == argb)
            return true;

    return false;
}
} // namespace

TEST (InstrumentModel, Colours)
{
    // The expected values are ARGB. Eight digits carry their own alpha, while six leave it at 0,
    // so "ff0010" gives 0x00ff0010, and "#ff-00-10-20" is read as ff001020 once the other
    // characters are gone.
    const struct
    {
        const char* what;
        juce::ValueTree node;
        juce::uint32 expected;
    } cases[] = {
        {"eight digits as they are", source ({{K::color, "80ff0010"}, {TF::type, "kick"}}), 0x80ff0010u},
        {"six digits: alpha 0", source ({{K::color, "ff0010"}}), 0x00ff0010u},
        {"other characters skipped", source ({{K::color, "#ff-00-10-20"}}), 0xff001020u},
        {"type word with blanks and case", source ({{TF::type, "  Kick "}}), 0xffFD004Bu},
        {"type word with tab and line ends", source ({{TF::type, "\tSHAKER\r\n"}}), 0xffE400FCu},
        {"type word bits", source ({{TF::type, "bits"}}), 0xff955BFFu},
        {"empty colour text falls through to the type", source ({{K::color, ""}, {TF::type, "voice"}}), 0xff80004Fu},
    };

    for (const auto& c : cases)
        EXPECT_EQ (klom::instrumentColour (c.node), c.expected) << c.what;

    // An unknown word and the mere beginning of a known one both give no colour, so the match is
    // on the whole word.
    EXPECT_FALSE (klom::instrumentTypeColour ("samples").has_value());
    EXPECT_FALSE (klom::instrumentTypeColour ("kic").has_value());

    // Without colour or known type: a palette colour that depends only on the id.
    for (const auto* id : {"inst_1", "inst_2", "inst_17", "", "日本"})
    {
        // "loops" has no type colour, so the id decides; leaving the type out must give the same
        // result.
        const auto colour = klom::instrumentColour (source ({{TF::id, id}, {TF::type, "loops"}}));
        EXPECT_TRUE (onPalette (colour)) << id;
        EXPECT_EQ (colour, klom::instrumentColour (source ({{TF::id, id}}))) << id;
        EXPECT_EQ (colour, klom::instrumentHashColour (id)) << id;
        EXPECT_EQ (colour >> 24, 0xffu) << id;
    }

    // The text keeps leading zeros and is lower case. Without the zeros an alpha of 0 would turn
    // into a six-digit text.
    EXPECT_EQ (klom::colourText8 (0x00ff0010u), "00ff0010");
    EXPECT_EQ (klom::colourText8 (0xffFD004Bu), "fffd004b");
}

TEST (InstrumentModel, PadsInStackingOrderAndLookups)
{
    juce::ValueTree group (TF::GROUP);
    // Pairs of widgetId and zOrder; -1 stands for a pad that gets no zOrder property at all.
    const int z[][2] = {{5, 2}, {3, 1}, {1, -1}, {4, 1}, {0, 0}};

    for (const auto& [widget, zOrder] : z)
    {
        juce::ValueTree pad (TF::PAD, {{TF::widgetId, widget}});
        if (zOrder >= 0)
            pad.setProperty (TF::zOrder, zOrder, nullptr);
        group.appendChild (pad, nullptr);
    }

    juce::StringArray order;
    for (const auto& pad : klom::padsOf (group))
        order.add (pad[TF::widgetId].toString());
    // Widget 1 has no zOrder, yet it lands after widget 0, which was appended later, and before
    // the pads at 1. Widgets 3 and 4 share zOrder 1, and 5 with zOrder 2 comes last.
    EXPECT_EQ (order.joinIntoString (","), "0,1,3,4,5");

    juce::ValueTree plugin (TF::PLUGIN);
    juce::ValueTree pipeline (TF::PIPELINE);
    pipeline.appendChild (source ({{TF::id, "inst_2"}}), nullptr);
    group.appendChild (pipeline, nullptr);
    // A loose pad stands before the group, so the lookup has to pass over a child that holds no
    // instrument.
    plugin.appendChild (juce::ValueTree (TF::PAD), nullptr);
    plugin.appendChild (group, nullptr);
    EXPECT_EQ (klom::groupOfInstrument (plugin, "inst_2"), group);
    EXPECT_FALSE (klom::groupOfInstrument (plugin, "inst_").isValid());
}

TEST (InstrumentModel, FingerprintIgnoresLinksButNotContent)
{
    juce::ValueTree plugin (TF::PLUGIN);

    // Two groups that differ in the id alone, so that there is a second instrument to link to
    // further down.
    for (const auto* id : {"inst_1", "inst_2"})
    {
        juce::ValueTree group (TF::GROUP, {{TF::groupId, 1}});
        juce::ValueTree pad (TF::PAD, {{TF::widgetId, 0}, {TF::x, 0.1}});
        pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, 3}}), nullptr);
        group.appendChild (pad, nullptr);
        juce::ValueTree pipeline (TF::PIPELINE);
        auto s = source ({{TF::id, id}});
        juce::ValueTree kit (klom::SoundIDs::KIT);
        kit.appendChild (juce::ValueTree (klom::SoundIDs::SOUND, {{klom::SoundIDs::name, "Kick"}}), nullptr);
        s.appendChild (kit, nullptr);
        pipeline.appendChild (s, nullptr);
        group.appendChild (pipeline, nullptr);
        plugin.appendChild (group, nullptr);
    }

    const auto group = plugin.getChild (0);
    const auto base = klom::instrumentFingerprint (group);
    // The fingerprint is a signed 64-bit number in decimal, which may be negative after wrapping.
    ASSERT_TRUE (base.containsOnly ("-0123456789"));
    EXPECT_EQ (base, klom::instrumentFingerprint (group.createCopy()));
    EXPECT_EQ (klom::instrumentFingerprint ({}), "");

    // The hash as the text defines it, with wrapping.
    auto copy = group.createCopy();
    // Links are removed before hashing, and on a copy, since stripping changes the tree it is
    // given.
    klom::stripInstrumentLinks (copy);
    // Each character is added after multiplying by 101, so "ab" would give 97 * 101 + 98 = 9895.
    // The sum runs in uint64 because signed overflow is undefined in C++.
    juce::int64 expected = 0;
    const auto copyText = copy.toXmlString();
    for (auto p = copyText.getCharPointer(); !p.isEmpty();)
        expected = (juce::int64) ((juce::uint64)expected * 101u + (juce::uint64)p.getAndAdvance());
    EXPECT_EQ (base, juce::String (expected));
    // The XML header and the CRLF line ends are part of the hashed text, so another output format
    // would change the fingerprints.
    EXPECT_TRUE (copy.toXmlString().startsWith ("<?xml"));
    EXPECT_TRUE (copy.toXmlString().contains ("\r\n"));

    // s refers to the node inside group and is no copy, so the properties set here do reach the
    // fingerprinted tree.
    auto s = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
    klom::instrument_chokes::rewire (plugin, "inst_1", "inst_2", true, nullptr);
    s.setProperty (K::cuts, "inst_2", nullptr).setProperty (K::outputBus, 3, nullptr);
    s.setProperty (K::cutBlock, 1, nullptr);
    EXPECT_EQ (klom::instrumentFingerprint (group), base);

    // A ValueTree passed by value still shares its node, so these edits act on the caller's tree.
    const std::function<void (juce::ValueTree)> edits[] = {
        [] (juce::ValueTree g) { g.getChild (0).setProperty (TF::x, 0.2, nullptr); },
        [] (juce::ValueTree g) { g.getChild (0).getChild (0).setProperty (TF::note, 4, nullptr); },
        [] (juce::ValueTree g) {
            klom::findChildOfTypeRecursively (g, klom::SoundIDs::SOUND)
                .setProperty (klom::SoundIDs::name, "Kick 2", nullptr);
        },
    };

    for (const auto& edit : edits)
    {
        // A fresh copy for each edit keeps one difference from hiding behind another.
        auto changed = group.createCopy();
        edit (changed);
        EXPECT_NE (klom::instrumentFingerprint (changed), base);
    }
}
