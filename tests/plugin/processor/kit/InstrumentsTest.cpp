/*
 * Checks what the processor does with instruments already in the map: removing them with their
 * links, stacking them, setting their output bus and taking their fingerprint, and also loading
 * factory presets by name. The fixture builds groups straight into the plugin tree, without files
 * or the library. Tree changes reach the engines through an asynchronous update, so tests that
 * look at engines run it by hand after a change. Set-up edits pass a null undo manager, which
 * keeps them out of the history that the undo checks step through.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/kit/InstrumentModel.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::GroupBuilder;
using klom_test::InstanceRoots;

// Shared set-up for the tests below. A failed ASSERT in SetUp() skips the test body, so the bodies
// can use the processor without checking it again.
struct Instruments : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (48000.0, 64);
        plugin = klom_test::ownPlugin (*processor);
    }

    juce::ValueTree add (const GroupBuilder& builder, juce::ValueTree parent = {})
    {
        auto group = builder.build();
        (parent.isValid() ? parent : plugin).appendChild (group, nullptr);
        // Runs the pending update now instead of waiting for the message loop, so the group's
        // engine can be looked up as soon as add() returns.
        processor->handleUpdateNowIfNeeded();
        return group;
    }

    juce::String sample() const
    {
        return klom_test::writeToneWav (roots.temp.folder.getChildFile ("s.wav")).getFullPathName();
    }

    // Lists id=number pairs in tree order, not in stacking order, with "-" for a group that has no
    // number. With inst_2 at the bottom and inst_1 on top it gives "inst_1=2 inst_2=0 inst_3=1".
    juce::String zOrders() const
    {
        juce::StringArray texts;
        for (const auto& group : plugin)
            if (group.hasType (TF::GROUP))
                texts.add (klom_test::soundSourceIn (group)[TF::id].toString() + "=" +
                           group.getProperty (TF::zOrder, "-").toString());
        return texts.joinIntoString (" ");
    }

    // Members are built in this order and destroyed in reverse, so the roots are there before the
    // processor is created and outlast it.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree plugin;
};

juce::ValueTree sendTo (const juce::String& destination, const juce::String& message)
{
    return juce::ValueTree (TF::SEND, {{TF::on, "note-on"}, {TF::message, message}, {TF::destination, destination}});
}
} // namespace

TEST_F (Instruments, RemovingAnInstrumentTakesItsSendsChokesAndEngine)
{
    const auto path = sample();
    auto kick = add (GroupBuilder ("inst_1", 1).sound (path, 60).pad (1, 0, {60}));
    auto snare = add (GroupBuilder ("inst_2", 2).sound (path, 60).pad (2, 0, {60}));
    auto hat = add (GroupBuilder ("inst_3", 3).sound (path, 60).pad (3, 0, {60}));
    // The snare now chokes both kick and hat. Two targets are needed to see that removing the kick
    // drops its own link and keeps the other.
    processor->rewireInstrumentChokes (plugin, "inst_2", "inst_1", true, nullptr);
    processor->rewireInstrumentChokes (plugin, "inst_2", "inst_3", true, nullptr);

    // A macro send of the hat's pad aimed at the kick, and a loose pad's send.
    juce::ValueTree action (TF::ACTION);
    // The sole send in this action, so taking it out leaves the action empty. The loose pad's
    // action gets two sends and must survive with one.
    action.appendChild (sendTo ("sound-source:inst_1", "set-sampler-macro"), nullptr);
    hat.getChild (0).getChildWithName (TF::TOUCH).appendChild (action, nullptr);
    juce::ValueTree loose (TF::PAD, {{TF::widgetId, 40}});
    juce::ValueTree looseTouch (TF::TOUCH);
    juce::ValueTree looseAction (TF::ACTION);
    looseAction.appendChild (sendTo ("sound-source:inst_1", "note-on"), nullptr);
    looseAction.appendChild (sendTo ("sound-source:inst_3", "note-on"), nullptr);
    looseTouch.appendChild (looseAction, nullptr);
    loose.appendChild (looseTouch, nullptr);
    plugin.appendChild (loose, nullptr);
    // The sends were appended directly to the tree, not through add(), so the update has to be run
    // here.
    processor->handleUpdateNowIfNeeded();
    ASSERT_EQ (processor->engines.count ("inst_1"), 1u);

    // Opens the step that gathers the removal of the group, its chokes and the sends aimed at it,
    // which the single undo() further down relies on.
    processor->undoManager.beginNewTransaction ("Remove");
    EXPECT_TRUE (processor->removeInstrument ("inst_1"));
    processor->handleUpdateNowIfNeeded();

    // The local handle keeps the node alive after its removal, so a missing parent is what shows
    // that it left the map.
    EXPECT_FALSE (kick.getParent().isValid());
    EXPECT_EQ (processor->engines.count ("inst_1"), 0u);
    EXPECT_EQ (processor->instrumentChokeTargets (klom_test::soundSourceIn (snare)), juce::StringArray ("inst_3"));
    EXPECT_FALSE (action.getParent().isValid()); // left empty: gone
    ASSERT_EQ (looseAction.getNumChildren(), 1);
    EXPECT_EQ (looseAction.getChild (0)[TF::destination].toString(), "sound-source:inst_3");
    // False both for an instrument already removed and for an id that was never there.
    EXPECT_FALSE (processor->removeInstrument ("inst_1"));
    EXPECT_FALSE (processor->removeInstrument ("inst_9"));

    // One undo step brings all of it back.
    processor->undoManager.beginNewTransaction();
    EXPECT_TRUE (processor->undoManager.undo());
    processor->handleUpdateNowIfNeeded();
    // Undo puts the same nodes back, so the handles taken before the removal can be used again.
    EXPECT_TRUE (kick.getParent().isValid());
    EXPECT_EQ (processor->engines.count ("inst_1"), 1u);
    EXPECT_EQ (processor->instrumentChokeTargets (klom_test::soundSourceIn (snare)),
               juce::StringArray ({"inst_1", "inst_3"}));
    EXPECT_EQ (looseAction.getNumChildren(), 2);
}

TEST_F (Instruments, ASecondNodeWithTheIdKeepsTheEngine)
{
    const auto path = sample();
    auto first = add (GroupBuilder ("inst_1", 1).sound (path, 60).pad (1, 0, {60}));
    // The same id in a second group, which add() doesn't prevent. Engines are kept by id, so both
    // groups share one entry.
    add (GroupBuilder ("inst_1", 2).sound (path, 60).pad (2, 0, {61}));
    ASSERT_EQ (processor->engines.count ("inst_1"), 1u);

    // Takes a node, not an id, as the id alone would not tell the two groups apart.
    processor->removeSoundSource (first);
    EXPECT_FALSE (first.getParent().isValid());
    // The remaining group still needs the engine, so removing one holder of the id must not drop
    // it.
    EXPECT_EQ (processor->engines.count ("inst_1"), 1u);
    EXPECT_EQ (plugin.getNumChildren(), 1);
}

TEST_F (Instruments, ClearingATree)
{
    const auto path = sample();
    add (GroupBuilder ("inst_1", 1).sound (path, 60).pad (1, 0, {60}));
    // A pad outside any instrument: clearing must take it as well, and undo must bring back both
    // children.
    plugin.appendChild (juce::ValueTree (TF::PAD, {{TF::widgetId, 30}}), nullptr);
    processor->handleUpdateNowIfNeeded();
    processor->undoManager.beginNewTransaction ("Clear");
    processor->clearChildren (plugin);
    processor->handleUpdateNowIfNeeded();
    EXPECT_EQ (plugin.getNumChildren(), 0);
    EXPECT_TRUE (processor->engines.empty());
    processor->undoManager.undo();
    EXPECT_EQ (plugin.getNumChildren(), 2);
}

TEST_F (Instruments, StackingOrder)
{
    for (int i = 1; i <= 3; ++i)
        add (GroupBuilder ("inst_" + juce::String (i), i).pad (i, 0, {60 + i}));

    EXPECT_EQ (processor->instrumentOrder(), juce::StringArray ({"inst_1", "inst_2", "inst_3"}));

    // Steps build on each other: every row starts from the order the row before left, so moving or
    // dropping one changes what the later rows expect. The rows show the commands: 0 to the top, 1
    // one up, 2 one down, 3 to the bottom. Orders read from bottom to top.
    const struct
    {
        const char* what;
        std::function<void (PluginProcessor&)> act;
        const char* order;
        const char* zOrders;
    } steps[] = {
        {"bottom moved down stays", [] (auto& p) { p.restackInstrument ("inst_1", 2); }, "inst_1,inst_2,inst_3",
         "inst_1=0 inst_2=1 inst_3=2"},
        {"to the top", [] (auto& p) { p.restackInstrument ("inst_1", 0); }, "inst_2,inst_3,inst_1",
         "inst_1=2 inst_2=0 inst_3=1"},
        {"one up", [] (auto& p) { p.restackInstrument ("inst_2", 1); }, "inst_3,inst_2,inst_1",
         "inst_1=2 inst_2=1 inst_3=0"},
        {"to the bottom", [] (auto& p) { p.restackInstrument ("inst_1", 3); }, "inst_1,inst_3,inst_2",
         "inst_1=0 inst_2=2 inst_3=1"},
        {"unknown id", [] (auto& p) { p.restackInstrument ("inst_9", 0); }, "inst_1,inst_3,inst_2",
         "inst_1=0 inst_2=2 inst_3=1"},
    };

    for (const auto& step : steps)
    {
        step.act (*processor);
        EXPECT_EQ (processor->instrumentOrder().joinIntoString (","), step.order) << step.what;
        // The order alone would not show a wrong or missing number on a group, so the stored
        // values are compared too.
        EXPECT_EQ (zOrders(), step.zOrders) << step.what;
    }

    EXPECT_FALSE (processor->applyInstrumentOrder ("inst_2", 99)); // on top already, numbers in place
    // Positions out of range are limited to the ends: -5 acts as 0, the bottom, just as 99 above
    // meant the top. The result tells whether anything changed.
    EXPECT_TRUE (processor->applyInstrumentOrder ("inst_2", -5));
    EXPECT_EQ (processor->instrumentOrder().joinIntoString (","), "inst_2,inst_1,inst_3");
    EXPECT_FALSE (processor->applyInstrumentOrder ("nobody", 0));

    // A new instrument at the pending position, which is then cleared; else on top.
    add (GroupBuilder ("inst_4", 4).pad (4, 0, {70}));
    processor->pendingInstrumentStackIndex = 0;
    processor->stackNewInstrument ("inst_4");
    EXPECT_EQ (processor->pendingInstrumentStackIndex, -1);
    EXPECT_EQ (processor->instrumentOrder().joinIntoString (","), "inst_4,inst_2,inst_1,inst_3");
    add (GroupBuilder ("inst_5", 0).pad (5, 0, {71}));
    // The pending position was used up by inst_4, so inst_5 goes on top.
    processor->stackNewInstrument ("inst_5");
    EXPECT_EQ (processor->instrumentOrder().joinIntoString (","), "inst_4,inst_2,inst_1,inst_3,inst_5");
}

TEST_F (Instruments, OutputBusAndSavedFingerprint)
{
    auto group = add (GroupBuilder ("inst_1", 1).pad (1, 0, {60}));
    add (GroupBuilder ("inst_2", 2).pad (2, 0, {61}));
    auto source = klom_test::soundSourceIn (group);

    // Taken before any bus, choke or cuts link is set, so the later comparison covers all three.
    processor->markInstrumentSaved ("inst_1");
    const auto saved = processor->savedInstrumentFingerprints.at ("inst_1");
    EXPECT_EQ (saved, klom::instrumentFingerprint (group));

    // Empties the history first, so canUndo() can be true just because of the bus call that
    // follows.
    processor->undoManager.clearUndoHistory();
    processor->undoManager.beginNewTransaction ("Bus 0");
    processor->setInstrumentOutputBus ("inst_1", 0); // missing counts 0: no change, no step
    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_FALSE (source.hasProperty (klom::IDs::outputBus));

    processor->undoManager.beginNewTransaction ("Bus 2");
    processor->setInstrumentOutputBus ("inst_1", 2);
    EXPECT_EQ ((int)source[klom::IDs::outputBus], 2);
    processor->undoManager.beginNewTransaction ("Bus 2 again");
    processor->setInstrumentOutputBus ("inst_1", "2");
    // The text "2" counts as equal to the stored number 2. A transaction without a change leaves
    // no step, so the last description is still "Bus 2".
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Bus 2");

    // Links to the rest of the map leave the fingerprint alone; a pad does not.
    processor->rewireInstrumentChokes (plugin, "inst_1", "inst_2", true, nullptr);
    source.setProperty (klom::IDs::cuts, "inst_2", nullptr);
    EXPECT_EQ (klom::instrumentFingerprint (group), saved);
    // Moving a pad changes the instrument itself, so it no longer matches its saved form.
    group.getChild (0).setProperty (TF::x, 0.33, nullptr);
    EXPECT_NE (klom::instrumentFingerprint (group), saved);
}

TEST_F (Instruments, FactoryPresetNamesStayInsideTheFolder)
{
    // One preset inside the factory folder, one beside it: reachable only through "..".
    const auto inside = klom::factoryPresetsFolder().getChildFile ("Inside.preset");
    const auto outside = klom::factoryPresetsFolder().getSiblingFile ("Outside.preset");
    ASSERT_TRUE (inside.replaceWithText ("<KLOM/>"));
    ASSERT_TRUE (outside.replaceWithText ("<KLOM/>"));

    // A successful load comes first, so that the name "Inside" can show afterwards that a refused
    // name left the current preset alone.
    processor->loadFactoryPreset ("Inside");
    EXPECT_EQ (processor->presetName(), "Inside");

    // Goes up directly, with a backslash, and through a subfolder x: "x/../../Outside" enters x,
    // returns and then leaves the folder. The last two are the parent folder itself and a plain
    // name without a file.
    for (const auto* name : {"../Outside", "..\\Outside", "x/../../Outside", "..", "Nowhere"})
    {
        processor->loadFactoryPreset (name);
        EXPECT_EQ (processor->presetName(), "Inside") << name;
    }

    // Both presets were written by this test, so it deletes them itself.
    inside.deleteFile();
    outside.deleteFile();
}
