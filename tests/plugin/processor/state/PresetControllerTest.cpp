#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::createInstance;
using klom_test::InstanceRoots;

juce::ValueTree ownPlugin (PluginProcessor& processor)
{
    auto touchfield = processor.getSessionMap().getOrCreateChildWithName (TF::TOUCHFIELD, nullptr);

    if (!processor.ownPluginNode().isValid())
        touchfield.appendChild (juce::ValueTree (TF::PLUGIN, {{TF::peerUuid, processor.getUuid().toString()}}),
                                nullptr);

    return processor.ownPluginNode();
}

/** An instrument tree as a preset's surface holds it. */
juce::ValueTree instrument (const juce::String& anchor, const juce::String& soundSourceId)
{
    juce::ValueTree tree (klom::IDs::KLOM_INSTRUMENT, {{klom::IDs::version, 1}});
    tree.appendChild (juce::ValueTree (klom::IDs::LAYOUT, {{klom::IDs::anchor, anchor}}), nullptr);

    juce::ValueTree group (TF::GROUP, {{TF::groupId, 5}, {"placed", "0 0 1 1 1"}});
    group.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, soundSourceId}, {klom::IDs::cuts, "inst_9"}}),
                       nullptr);
    juce::ValueTree pad (TF::PAD, {{TF::x, 0.1}, {TF::y, 0.2}, {TF::widgetId, 9}});
    juce::ValueTree touch (TF::TOUCH, {{TF::note, 60}, {TF::ccx, 70}, {TF::pipelineId, 4}});
    touch.appendChild (juce::ValueTree (TF::SEND, {{"destination", "sound-source:" + soundSourceId}}), nullptr);
    pad.appendChild (touch, nullptr);
    group.appendChild (pad, nullptr);
    tree.appendChild (group, nullptr);
    return tree;
}
} // namespace

TEST (PresetController, CurrentPresetStatesAreEqualAndIndependent)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);

    auto first = processor->currentPresetState();
    const auto second = processor->currentPresetState();
    EXPECT_TRUE (first.isEquivalentTo (second));
    EXPECT_EQ (first[klom::IDs::pluginVersion].toString(), "1.0.1");
    EXPECT_EQ ((int)first[klom::IDs::presetVersion], 1);
    EXPECT_TRUE (first.getChild (first.getNumChildren() - 1).hasType (klom::IDs::SURFACE));

    first.setProperty ("edited", true, nullptr);
    first.getChildWithName (klom::IDs::SURFACE).setProperty (klom::IDs::bpm, 99.0, nullptr);
    EXPECT_FALSE (second.hasProperty ("edited"));
    EXPECT_FALSE (processor->parameters.state.hasProperty ("edited"));
    EXPECT_TRUE (processor->currentPresetState().isEquivalentTo (second));
}

TEST (PresetController, ApplyingAPresetPlacesItsSurfaceWithFreshNumbers)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    auto plugin = ownPlugin (*processor);
    plugin.appendChild (juce::ValueTree (TF::GROUP, {{"old", true}}), nullptr);

    processor->undoManager.beginNewTransaction ("edit");
    processor->parameters.state.setProperty ("touched", 1, &processor->undoManager);
    ASSERT_TRUE (processor->undoManager.canUndo());

    juce::ValueTree preset (klom::IDs::KLOM, {{klom::IDs::pluginVersion, "1.0.1"}, {klom::IDs::presetVersion, 1}});
    preset.appendChild (juce::ValueTree (klom::IDs::PARAM, {{klom::IDs::id, "Engine"}, {klom::IDs::value, 1.0}}),
                        nullptr);
    juce::ValueTree surface (klom::IDs::SURFACE, {{klom::IDs::bpm, 1000.0}, {klom::IDs::quantizeSpeed, 5}});
    surface.appendChild (instrument ("0.4 0.6", "inst_3"), nullptr);
    surface.appendChild (instrument ("not numbers", "inst_3"), nullptr);
    surface.appendChild (juce::ValueTree ("SOMETHING_ELSE"), nullptr);
    preset.appendChild (surface, nullptr);

    processor->applyPreset (preset);

    EXPECT_EQ (processor->parameters.state.getNumChildren(), 0); // no PARAM: no parameters
    EXPECT_EQ (processor->parameters.state[klom::IDs::pluginVersion].toString(), "1.0.1");
    EXPECT_FALSE (processor->parameters.state.hasProperty ("touched"));
    // Earlier edits are gone; only the loading itself can be undone.
    EXPECT_EQ (processor->undoManager.getUndoDescriptions(), juce::StringArray ("Load preset"));
    EXPECT_DOUBLE_EQ (processor->ownBpm.load(), 400.0);
    EXPECT_EQ ((int)plugin[klom::IDs::quantizeSpeed], 1);

    ASSERT_EQ (plugin.getNumChildren(), 2);
    juce::StringArray ids;
    std::set<int> notes, widgets, groups;

    for (const auto& group : plugin)
    {
        const auto source = group.getChildWithName (TF::SOUND_SOURCE);
        ids.add (source[TF::id].toString());
        EXPECT_FALSE (source.hasProperty (klom::IDs::cuts));
        EXPECT_FALSE (group.hasProperty ("placed"));
        groups.insert ((int)group[TF::groupId]);

        const auto pad = group.getChildWithName (TF::PAD);
        const auto touch = pad.getChildWithName (TF::TOUCH);
        widgets.insert ((int)pad[TF::widgetId]);
        notes.insert ((int)touch[TF::note]);
        EXPECT_EQ (touch.getChildWithName (TF::SEND)["destination"].toString(),
                   "sound-source:" + source[TF::id].toString());
    }

    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ("inst_1", "inst_2"));
    EXPECT_EQ (groups, (std::set<int>{0, 1}));
    EXPECT_EQ (widgets, (std::set<int>{0, 1}));
    EXPECT_EQ (notes, (std::set<int>{0, 1}));

    // The anchored pad moved by (0.4, 0.6); the other by the map's centre.
    std::set<double> xs;

    for (const auto& group : plugin)
        xs.insert ((double)group.getChildWithName (TF::PAD)[TF::x]);

    EXPECT_NEAR (*xs.begin(), 0.5, 1e-6);
    EXPECT_NEAR (*xs.rbegin(), 0.6, 1e-6);

    surface.removeAllChildren (nullptr);
    surface.removeProperty (klom::IDs::bpm, nullptr);
    surface.removeProperty (klom::IDs::quantizeSpeed, nullptr);
    processor->applyPreset (preset);
    EXPECT_EQ (plugin.getNumChildren(), 0);
    EXPECT_DOUBLE_EQ (processor->ownBpm.load(), 120.0);
    EXPECT_FALSE (plugin.hasProperty (klom::IDs::quantizeSpeed));
}

TEST (PresetController, ImportingTwoSoundsOnOneEmbeddedPathWritesOneFile)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    const juce::String key ("0123456789abcdef0123456789abcdef/hat.flac");
    processor->embeddedSamples.put (key, juce::MemoryBlock ("hat", 3));

    juce::ValueTree preset (klom::IDs::KLOM);
    juce::ValueTree kit (TF::KIT);
    kit.appendChild (juce::ValueTree (TF::SOUND, {{TF::samplePath, "EMBEDDED/" + key}}), nullptr);
    kit.appendChild (juce::ValueTree (TF::SOUND, {{TF::samplePath, "EMBEDDED/" + key}}), nullptr);
    kit.appendChild (
        juce::ValueTree (TF::SOUND, {{TF::samplePath, "EMBEDDED/ffffffffffffffffffffffffffffffff/x.flac"}}), nullptr);
    preset.appendChild (kit, nullptr);

    processor->importPresetSamples (preset);

    const auto library = klom::importedSamplesFolder();
    EXPECT_EQ (library.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (library.getChildFile ("hat.flac").loadFileAsString(), "hat");
    EXPECT_EQ (kit.getChild (0)[TF::samplePath].toString(), "USER_LIB/hat.flac");
    EXPECT_EQ (kit.getChild (1)[TF::samplePath].toString(), "USER_LIB/hat.flac");
    EXPECT_EQ (kit.getChild (2)[TF::samplePath].toString(), "EMBEDDED/ffffffffffffffffffffffffffffffff/x.flac");
}
