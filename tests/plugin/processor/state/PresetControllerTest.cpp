/*
 * Drives a processor instance through loading, importing and capturing presets, and checks the
 * resulting value trees. Fixtures build instrument trees by hand, since a preset's surface is a
 * list of such trees; loading one places it in the instance's own PLUGIN element of the shared
 * session map, with new ids and shifted pads. The capture tests go the other way, from a live
 * group to an instrument tree and its layout texts. ValueTree is a handle to shared data, so trees
 * kept from before a call show what that call changed.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::createInstance;
using klom_test::InstanceRoots;

// Returns this instance's PLUGIN element, first creating it under TOUCHFIELD with the processor's
// uuid if the lookup finds none. Calling it again therefore adds no second element. The edits pass
// no undo manager, so they leave nothing in the undo history.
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
    // The numbers below (group 5, widget 9, note 60, pipeline 4) are deliberately unlike the small
    // ones expected after placing, so a value carried over unchanged is noticed.
    juce::ValueTree tree (klom::IDs::KLOM_INSTRUMENT, {{klom::IDs::version, 1}});
    tree.appendChild (juce::ValueTree (klom::IDs::LAYOUT, {{klom::IDs::anchor, anchor}}), nullptr);

    juce::ValueTree group (TF::GROUP, {{TF::groupId, 5}, {"placed", "0 0 1 1 1"}});
    // The cuts list names inst_9, which no instrument of these surfaces carries, so it can resolve
    // to nothing and has to be gone after placing.
    group.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, soundSourceId}, {klom::IDs::cuts, "inst_9"}}),
                       nullptr);
    juce::ValueTree pad (TF::PAD, {{TF::x, 0.1}, {TF::y, 0.2}, {TF::widgetId, 9}});
    juce::ValueTree touch (TF::TOUCH, {{TF::note, 60}, {TF::ccx, 70}, {TF::pipelineId, 4}});
    // The send repeats the sound source's id inside a text. Renumbering the source has to rewrite
    // this text too, or the pad would address an id that no longer exists.
    touch.appendChild (juce::ValueTree (TF::SEND, {{"destination", "sound-source:" + soundSourceId}}), nullptr);
    pad.appendChild (touch, nullptr);
    group.appendChild (pad, nullptr);
    tree.appendChild (group, nullptr);
    return tree;
}
} // namespace

// Two captures must match in content yet share no nodes. Because copying a ValueTree only copies a
// handle, a capture that returned the live state would let edits to one result leak into the other
// and into the processor.
TEST (PresetController, CurrentPresetStatesAreEqualAndIndependent)
{
    // Declared before the processor, so it is destroyed after it; the other tests keep the same
    // order.
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);

    auto first = processor->currentPresetState();
    const auto second = processor->currentPresetState();
    EXPECT_TRUE (first.isEquivalentTo (second));
    EXPECT_EQ (first[klom::IDs::pluginVersion].toString(), "1.0.1");
    EXPECT_EQ ((int)first[klom::IDs::presetVersion], 1);
    // The surface is expected as the last child of the state.
    EXPECT_TRUE (first.getChild (first.getNumChildren() - 1).hasType (klom::IDs::SURFACE));

    // Edits both the root and a nested child: a copy that was only shallow would pass the root
    // check but still share SURFACE, which the last comparison would reveal.
    first.setProperty ("edited", true, nullptr);
    first.getChildWithName (klom::IDs::SURFACE).setProperty (klom::IDs::bpm, 99.0, nullptr);
    EXPECT_FALSE (second.hasProperty ("edited"));
    EXPECT_FALSE (processor->parameters.state.hasProperty ("edited"));
    EXPECT_TRUE (processor->currentPresetState().isEquivalentTo (second));
}

// Loads a preset over existing content and checks replacement, renumbering, clamping, pad offsets
// and the undo history, then loads an emptied surface to see the defaults. The plugin handle is
// taken before loading and read afterwards, so the element has to be refilled in place, not
// swapped for a new one.
TEST (PresetController, ApplyingAPresetPlacesItsSurfaceWithFreshNumbers)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    auto plugin = ownPlugin (*processor);
    // Something for the load to clear: with this group left in place the later count would be
    // three, not two.
    plugin.appendChild (juce::ValueTree (TF::GROUP, {{"old", true}}), nullptr);

    // Puts a real edit into the history, so that its absence after loading means something.
    processor->undoManager.beginNewTransaction ("edit");
    processor->parameters.state.setProperty ("touched", 1, &processor->undoManager);
    ASSERT_TRUE (processor->undoManager.canUndo());

    juce::ValueTree preset (klom::IDs::KLOM, {{klom::IDs::pluginVersion, "1.0.1"}, {klom::IDs::presetVersion, 1}});
    preset.appendChild (juce::ValueTree (klom::IDs::PARAM, {{klom::IDs::id, "Engine"}, {klom::IDs::value, 1.0}}),
                        nullptr);
    // Both values lie out of range on purpose: 1000 is limited to 400 and 5 to 1.
    juce::ValueTree surface (klom::IDs::SURFACE, {{klom::IDs::bpm, 1000.0}, {klom::IDs::quantizeSpeed, 5}});
    // Both instruments are saved under the same id, inst_3, so keeping saved ids would give two
    // sources one name.
    surface.appendChild (instrument ("0.4 0.6", "inst_3"), nullptr);
    surface.appendChild (instrument ("0.4,0.6", "inst_3"), nullptr); // no blank: no anchor
    // A child of another type is skipped: three children go in and two groups come out.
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
    // Sets merge duplicates, so finding exactly {0, 1} for two groups also proves that the numbers
    // differ.
    std::set<int> notes, widgets, groups;

    for (const auto& group : plugin)
    {
        const auto source = group.getChildWithName (TF::SOUND_SOURCE);
        ids.add (source[TF::id].toString());
        EXPECT_FALSE (source.hasProperty (klom::IDs::cuts));
        EXPECT_TRUE (group.hasProperty ("placed")); // the placed box, written anew
        groups.insert ((int)group[TF::groupId]);

        const auto pad = group.getChildWithName (TF::PAD);
        const auto touch = pad.getChildWithName (TF::TOUCH);
        widgets.insert ((int)pad[TF::widgetId]);
        notes.insert ((int)touch[TF::note]);
        // The send has to name the new id of the source in its own group, not the saved inst_3.
        EXPECT_EQ (touch.getChildWithName (TF::SEND)["destination"].toString(),
                   "sound-source:" + source[TF::id].toString());
    }

    // Sorted because the check is about which ids were given, not about the order of the groups.
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ("inst_1", "inst_2"));
    EXPECT_EQ (groups, (std::set<int>{0, 1}));
    EXPECT_EQ (widgets, (std::set<int>{0, 1}));
    EXPECT_EQ (notes, (std::set<int>{0, 1}));

    // The anchored pad moved by (0.4, 0.6); the other by the map's centre.
    std::set<double> xs;

    for (const auto& group : plugin)
        xs.insert ((double)group.getChildWithName (TF::PAD)[TF::x]);

    // The set is ordered, so its first entry is the anchored pad at 0.1 + 0.4 = 0.5 and its last
    // the other one at 0.1 + 0.5 = 0.6.
    EXPECT_NEAR (*xs.begin(), 0.5, 1e-6);
    EXPECT_NEAR (*xs.rbegin(), 0.6, 1e-6);

    // The preset holds this same surface node, so emptying it here changes what the second load
    // reads. An empty surface still clears the element, sets the tempo to 120 and removes the
    // quantize speed instead of keeping the earlier values.
    surface.removeAllChildren (nullptr);
    surface.removeProperty (klom::IDs::bpm, nullptr);
    surface.removeProperty (klom::IDs::quantizeSpeed, nullptr);
    processor->applyPreset (preset);
    EXPECT_EQ (plugin.getNumChildren(), 0);
    EXPECT_DOUBLE_EQ (processor->ownBpm.load(), 120.0);
    EXPECT_FALSE (plugin.hasProperty (klom::IDs::quantizeSpeed));
}

// Importing turns an embedded path into a library path and writes the bytes to the imported
// samples folder. Two sounds with the same path must share one file, while a path with no stored
// bytes stays as it was.
TEST (PresetController, ImportingTwoSoundsOnOneEmbeddedPathWritesOneFile)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    const juce::String key ("0123456789abcdef0123456789abcdef/hat.flac");
    // The size of 3 leaves out the string's terminating zero, so the file's text compares equal to
    // "hat".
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
    // The kit handle shows the new paths because the import rewrites the preset it is given, not a
    // copy.
    EXPECT_EQ (kit.getChild (0)[TF::samplePath].toString(), "USER_LIB/hat.flac");
    EXPECT_EQ (kit.getChild (1)[TF::samplePath].toString(), "USER_LIB/hat.flac");
    EXPECT_EQ (kit.getChild (2)[TF::samplePath].toString(), "EMBEDDED/ffffffffffffffffffffffffffffffff/x.flac");
}

namespace
{
/** An instrument tree whose sound source carries a cuts list and a choke send
    towards an id of the preset it was saved in. */
juce::ValueTree chokingInstrument (const juce::String& id, const juce::String& cuts, const juce::String& sendTo,
                                   float padX)
{
    // Child 0 is the layout and child 1 the group; callers rely on that order when they take
    // getChild (1).
    juce::ValueTree tree (klom::IDs::KLOM_INSTRUMENT, {{klom::IDs::version, 1}});
    tree.appendChild (juce::ValueTree (klom::IDs::LAYOUT, {{klom::IDs::anchor, "0.4 0.6"}}), nullptr);
    juce::ValueTree group (TF::GROUP);
    juce::ValueTree pad (TF::PAD, {{TF::x, padX}, {TF::y, 0.0}, {TF::width, 0.1}, {TF::height, 0.1}});
    pad.appendChild (juce::ValueTree (TF::TOUCH, {{TF::note, 1}, {TF::pipelineId, 2}}), nullptr);
    group.appendChild (pad, nullptr);
    juce::ValueTree pipeline (TF::PIPELINE, {{TF::pipelineId, 3}});

    // Empty arguments leave the send and the cuts property out altogether, so tests can tell an
    // absent entry from an empty one.
    if (sendTo.isNotEmpty())
    {
        juce::ValueTree action (TF::ACTION);
        action.appendChild (
            juce::ValueTree (
                TF::SEND, {{TF::on, "note-on"}, {TF::message, "choke"}, {TF::destination, "sound-source:" + sendTo}}),
            nullptr);
        pipeline.appendChild (action, nullptr);
    }

    juce::ValueTree source (TF::SOUND_SOURCE, {{TF::id, id}});

    if (cuts.isNotEmpty())
        source.setProperty (klom::IDs::cuts, cuts, nullptr);

    // The source sits inside the pipeline, so its group is two parents up, whereas the simpler
    // fixture above puts it directly in the group.
    pipeline.appendChild (source, nullptr);
    group.appendChild (pipeline, nullptr);
    tree.appendChild (group, nullptr);
    return tree;
}

// Lists the target of each choke send found for a source, in the order found, so expectations can
// be written as plain string lists.
juce::StringArray chokesOf (const juce::ValueTree& source)
{
    juce::StringArray targets;

    for (const auto& send : klom::instrument_chokes::chokeSends (source))
        targets.add (klom::instrument_chokes::chokeSendTarget (send));

    return targets;
}
} // namespace

// Saved cuts and choke sends name ids from the preset, while placing hands out new ones.
// References must be translated through the saved ids of this surface, not matched against
// whatever now carries the same name.
TEST (SurfaceBuilder, ChokesFollowTheNewIds)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    auto plugin = ownPlugin (*processor);

    // Another instance's inst_1 takes the first id; a send of it aimed at the
    // old instrument of this element goes when that is cleared.
    auto touchfield = processor->getSessionMap().getChildWithName (TF::TOUCHFIELD);
    juce::ValueTree other (TF::PLUGIN, {{TF::peerUuid, juce::Uuid().toString()}});
    juce::ValueTree otherGroup (TF::GROUP);
    juce::ValueTree otherPipeline (TF::PIPELINE);
    juce::ValueTree aimed (TF::ACTION);
    aimed.appendChild (juce::ValueTree (TF::SEND, {{TF::message, "choke"}, {TF::destination, "sound-source:old"}}),
                       nullptr);
    otherPipeline.appendChild (aimed, nullptr);
    otherPipeline.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "inst_1"}}), nullptr);
    otherGroup.appendChild (otherPipeline, nullptr);
    other.appendChild (otherGroup, nullptr);
    touchfield.appendChild (other, nullptr);
    // A value tree can have only one parent, so the group is copied out of its instrument tree
    // before it is added here.
    plugin.appendChild (chokingInstrument ("old", {}, {}, 0.0f).getChild (1).createCopy(), nullptr);

    juce::ValueTree surface (klom::IDs::SURFACE, {{klom::IDs::bpm, 10.0}, {klom::IDs::quantizeGrid, 8}});
    // Two instruments saved as inst_3: a cut to inst_3 names the second placed.
    surface.appendChild (chokingInstrument ("inst_3", "inst_3, inst_9", {}, 0.1f), nullptr);
    surface.appendChild (chokingInstrument ("inst_3", {}, "inst_2", 0.3f), nullptr);
    // Its old send names inst_2, which now is the first instrument above.
    surface.appendChild (chokingInstrument ("inst_5", {}, "inst_3", 0.5f), nullptr);
    processor->applyPresetSurface (surface, true);

    EXPECT_EQ (otherPipeline.getChildWithName (TF::ACTION).getNumChildren(), 0);
    // The action is expected to go along with its only send. The count above would be 0 for an
    // emptied action as well, so this is the stricter check.
    EXPECT_FALSE (otherPipeline.getChildWithName (TF::ACTION).isValid());

    const auto sources = klom::instrumentsOf (plugin);
    ASSERT_EQ (sources.size(), 3u);
    std::map<float, juce::ValueTree> byX;

    // Keys each source by its pad's x, which tells the instruments apart without relying on ids or
    // order. With the anchor's 0.4 added, 0.1, 0.3 and 0.5 become 0.5, 0.7 and 0.9.
    for (const auto& source : sources)
        byX[(float)source.getParent().getParent().getChildWithName (TF::PAD)[TF::x]] = source;

    const auto first = byX.begin()->second;
    const auto second = std::next (byX.begin())->second;
    const auto third = byX.rbegin()->second;
    // inst_1 is held by the other instance, so numbering starts at inst_2 and runs on in surface
    // order.
    EXPECT_EQ (first[TF::id].toString(), "inst_2");
    EXPECT_EQ (second[TF::id].toString(), "inst_3");
    EXPECT_EQ (third[TF::id].toString(), "inst_4");
    EXPECT_NEAR ((float)first.getParent().getParent().getChildWithName (TF::PAD)[TF::x], 0.5f, 1e-5f);

    // inst_3 (old) resolves to the second placed; inst_9 is dropped, and so is
    // the second's old send to inst_2, which no instrument of the surface had.
    EXPECT_EQ (chokesOf (first), juce::StringArray ("inst_3"));
    // The cuts list has been turned into choke sends, so the property itself must not remain
    // beside them.
    EXPECT_FALSE (first.hasProperty (klom::IDs::cuts));
    EXPECT_TRUE (chokesOf (second).isEmpty());
    EXPECT_EQ (chokesOf (third), juce::StringArray ("inst_3"));
    EXPECT_TRUE (first.getParent().getParent().hasProperty ("placed"));

    EXPECT_EQ ((int)plugin[klom::IDs::quantizeGrid], 8);
    // The saved tempo of 10 is raised to the lower limit of 20.
    EXPECT_DOUBLE_EQ (processor->ownBpm.load(), 20.0);

    // One undo step takes it all back.
    processor->undoManager.beginNewTransaction();
    EXPECT_TRUE (processor->undoManager.undo());
    // The old instrument is back and the three placed ones are gone; the next line checks that the
    // other instance's send returns in the same step.
    EXPECT_EQ (klom::instrumentsOf (plugin).size(), 1u);
    EXPECT_EQ (otherPipeline.getChildWithName (TF::ACTION).getNumChildren(), 1);
}

// When called off the message thread, placing has to wait for the message loop, and the element
// must stay unchanged until that loop runs.
TEST (SurfaceBuilder, DeferredFromAnotherThread)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    auto plugin = ownPlugin (*processor);
    juce::ValueTree surface (klom::IDs::SURFACE);
    surface.appendChild (chokingInstrument ("inst_1", {}, {}, 0.1f), nullptr);

    std::thread caller ([&] { processor->applyPresetSurface (surface, true); });
    // Joining first keeps this thread's read of the tree from overlapping the call; the element is
    // still empty because no messages have been dispatched yet.
    caller.join();
    EXPECT_EQ (plugin.getNumChildren(), 0);

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    // Dispatches in 20 ms slices until the group appears, giving up after 20 seconds so that a
    // lost call fails the test instead of hanging it.
    while (plugin.getNumChildren() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (plugin.getNumChildren(), 1);
    // Another 300 ms of dispatching shows that the count stays at one.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (plugin.getNumChildren(), 1);
}

TEST (SurfaceCapture, InstrumentTreesAndNumberTexts)
{
    using namespace klom::instrument_placement;

    // Texts have at most five decimals, no trailing zeros and no exponent. The edge cases are
    // -0.000004, which rounds to "0" without a minus sign, and 0.000005, which rounds up to
    // "0.00001".
    const std::pair<double, const char*> numbers[] = {{0.5, "0.5"},          {2.0, "2"},     {0.123456, "0.12346"},
                                                      {-0.25, "-0.25"},      {0.0, "0"},     {-0.000004, "0"},
                                                      {0.000005, "0.00001"}, {-1.5, "-1.5"}, {100.0, "100"}};

    for (const auto& [value, text] : numbers)
        EXPECT_EQ (numberText (value), text) << value;

    EXPECT_EQ (pointText (0.35, 0.6), "0.35 0.6");

    // The worked example: pads at x 0.2 and 0.4, width 0.1, y 0.5, height 0.2.
    juce::ValueTree group (TF::GROUP, {{"slot", 1}, {"slotSquare", 1}, {"slotBox", "x"}, {"placed", "y"}});
    group.appendChild (juce::ValueTree (TF::PAD, {{TF::x, 0.2}, {TF::y, 0.5}, {TF::width, 0.1}, {TF::height, 0.2}}),
                       nullptr);
    group.appendChild (juce::ValueTree (TF::PAD, {{TF::x, 0.4}, {TF::y, 0.5}, {TF::width, 0.1}, {TF::height, 0.2}}),
                       nullptr);
    const auto before = group.createCopy();
    // The pads span x 0.2 to 0.5 and y 0.5 to 0.7, which gives the centre 0.35 0.6 as anchor and
    // 0.3 0.2 as bounds. The group passed in must stay unchanged.
    auto tree = makeInstrumentTree (group);
    EXPECT_TRUE (group.isEquivalentTo (before));
    EXPECT_EQ ((int)tree[klom::IDs::version], 1);
    auto layout = tree.getChild (0);
    EXPECT_EQ (layout[klom::IDs::origin].toString(), "center");
    EXPECT_EQ (layout[klom::IDs::anchor].toString(), "0.35 0.6");
    EXPECT_EQ (layout[klom::IDs::bounds].toString(), "0.3 0.2");
    EXPECT_EQ (layout[klom::IDs::padRef].toString(), "0.1 0.2");
    auto copy = tree.getChild (1);
    EXPECT_FALSE (copy.hasProperty ("slot") || copy.hasProperty ("slotSquare") || copy.hasProperty ("slotBox") ||
                  copy.hasProperty ("placed"));
    // Pads are stored relative to the anchor: 0.2 - 0.35 = -0.15, 0.4 - 0.35 = 0.05 and 0.5 - 0.6
    // = -0.1.
    EXPECT_DOUBLE_EQ ((double)copy.getChild (0)[TF::x], -0.15);
    EXPECT_DOUBLE_EQ ((double)copy.getChild (1)[TF::x], 0.05);
    EXPECT_DOUBLE_EQ ((double)copy.getChild (0)[TF::y], -0.1);

    // Reading it back places the pads where they stood.
    const auto contents = klom::instrument_file::parse (tree);
    ASSERT_TRUE (contents.hasAnchor);
    EXPECT_FLOAT_EQ (contents.anchor.x, 0.35f);

    // Pads without a size count 1 by 1; the median of four widths; one pad.
    juce::ValueTree four (TF::GROUP);

    for (const auto width : {0.1, 0.4, 0.1, 0.2})
        four.appendChild (juce::ValueTree (TF::PAD, {{TF::width, width}, {TF::height, 0.1}}), nullptr);

    four.appendChild (juce::ValueTree (TF::PAD), nullptr);
    // With the unsized pad the widths sort to 0.1, 0.1, 0.2, 0.4, 1, whose middle is 0.2. Once it
    // is removed, the two middle values are averaged: (0.1 + 0.2) / 2 = 0.15.
    EXPECT_EQ (makeInstrumentTree (four).getChild (0)[klom::IDs::padRef].toString(), "0.2 0.1");
    four.removeChild (4, nullptr);
    EXPECT_EQ (makeInstrumentTree (four).getChild (0)[klom::IDs::padRef].toString(), "0.15 0.1");

    juce::ValueTree single (TF::GROUP);
    single.appendChild (juce::ValueTree (TF::PAD, {{TF::x, 0.1234567}, {TF::width, 0.2}}), nullptr);
    tree = makeInstrumentTree (single);
    // The centre is 0.1234567 + 0.2 / 2 = 0.2234567, written as 0.22346. The pad's offset still
    // comes out as minus half its width, undisturbed by the shortened text.
    EXPECT_TRUE (tree.getChild (0)[klom::IDs::anchor].toString().startsWith ("0.22346 "));
    EXPECT_DOUBLE_EQ ((double)tree.getChild (1).getChild (0)[TF::x], -0.1);

    // No pads: only the origin; reading it back gives no anchor.
    tree = makeInstrumentTree (juce::ValueTree (TF::GROUP));
    EXPECT_EQ (tree.getChild (0).getNumProperties(), 1);
    EXPECT_FALSE (klom::instrument_file::parse (tree).hasAnchor);
}

// Captures the instance's own element: nothing is recorded before it exists, and afterwards tempo
// and quantize values are brought into their stored form.
TEST (SurfaceCapture, PresetSurfaceOfTheOwnElement)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->makePresetSurface().getNumProperties(), 0);

    auto plugin = ownPlugin (*processor);
    processor->currentBpm.store (123.456);
    plugin.setProperty (klom::IDs::quantizeSpeed, -3, nullptr);
    plugin.appendChild (chokingInstrument ("inst_1", {}, {}, 0.1f).getChild (1).createCopy(), nullptr);
    // A bare pad outside a group is no instrument, so the surface is expected to have one child,
    // not two.
    plugin.appendChild (juce::ValueTree (TF::PAD), nullptr);

    auto surface = processor->makePresetSurface();
    // The tempo is rounded to two decimals, the speed of -3 is limited to -1, and the grid, which
    // was not set, is written as 16.
    EXPECT_DOUBLE_EQ ((double)surface[klom::IDs::bpm], 123.46);
    EXPECT_EQ ((int)surface[klom::IDs::quantizeSpeed], -1);
    EXPECT_EQ ((int)surface[klom::IDs::quantizeGrid], 16);
    ASSERT_EQ (surface.getNumChildren(), 1);
    EXPECT_TRUE (surface.getChild (0).hasType (klom::IDs::KLOM_INSTRUMENT));

    // A speed of 0 is stored by leaving the property out, not by writing a zero.
    plugin.setProperty (klom::IDs::quantizeSpeed, 0, nullptr);
    EXPECT_FALSE (processor->makePresetSurface().hasProperty (klom::IDs::quantizeSpeed));
}
