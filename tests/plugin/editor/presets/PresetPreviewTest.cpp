/*
 * Checks how a preset's surface is summed up as a preview with instrument names, colours, a pad
 * count, a tempo and content. The fixture gives each instrument the same source id and numbers its
 * pads from 1, so the scratch map has to hand out ids of its own before two instruments can share
 * it.
 */
#include "plugin/editor/presets/PresetPreview.h"
#include "ui_toolkit/look/Tokens.h"

#include "PresetRoomFixture.h"

TEST (PresetPreview, TwoInstrumentsAtOneOriginBecomeTwoDistinctGroupsAndChipsInOrder)
{
    juce::ValueTree surface (klom::IDs::SURFACE);
    surface.setProperty (klom::IDs::bpm, 98.5, nullptr);
    surface.appendChild (PresetRoomFixture::instrument ("Drums", "drums", "ff112233", 3), nullptr);
    // A child that isn't an instrument has to be passed over, leaving the two instruments next to
    // each other in the result.
    surface.appendChild (juce::ValueTree ("NOTE"), nullptr);
    surface.appendChild (PresetRoomFixture::instrument ("", "bass", "", 2), nullptr);

    const auto preview = klom::preset_preview::build (surface);
    ASSERT_EQ (preview.instruments.size(), 2u);
    EXPECT_EQ (preview.instruments[0].name, "DRUMS");
    EXPECT_EQ (preview.instruments[0].colour.getARGB(), 0xff112233u);
    EXPECT_EQ (preview.instruments[1].name, "BASS") << "a nameless one by its type word";
    EXPECT_EQ (preview.instruments[1].colour.getARGB(), klomui::tokens::tones[8]) << "no colour: tone 8";
    EXPECT_EQ (preview.pads, 5) << "from the instruments' own groups";
    EXPECT_EQ (preview.bpm, 98.5);
    EXPECT_EQ (preview.content.getNumChildren(), 5);

    const auto plugin = klom::preset_preview::scratchMap (surface).getChild (0).getChild (0);
    ASSERT_EQ (plugin.getNumChildren(), 2);
    const auto a = plugin.getChild (0), b = plugin.getChild (1);
    EXPECT_EQ (a.getChildWithName ("SOUND_SOURCE")["id"].toString(), "preview1");
    EXPECT_EQ (b.getChildWithName ("SOUND_SOURCE")["id"].toString(), "preview2");
    EXPECT_NE (a["groupId"], b["groupId"]) << "distinct group ids";

    std::set<int> widgets;

    for (const auto& group : plugin)
        for (const auto& pad : group)
            if (pad.hasType ("PAD"))
                widgets.insert ((int)pad["widgetId"]);

    // The fixture's own numbers are 1, 2, 3 and 1, 2. If they were kept, the set would hold 3 ids
    // instead of 5.
    EXPECT_EQ (widgets.size(), 5u) << "distinct widget ids";
}

TEST (PresetPreview, AnInvalidSurfaceIsEmpty)
{
    const auto preview = klom::preset_preview::build ({});
    EXPECT_TRUE (preview.instruments.empty());
    EXPECT_EQ (preview.pads, 0);
    EXPECT_EQ (preview.bpm, 0.0);
    EXPECT_EQ (preview.content.getNumChildren(), 0);
}
