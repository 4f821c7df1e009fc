/*
 * Checks how the processor answers changes of the session tree: which edits reach an engine at
 * once, which queue a full load, which mark the preset dirty and which reach the lesson hook. The
 * fixture puts a second plugin element with another peer id beside the own one, so that foreign
 * edits can be told from own ones. Full loads wait for a flush and dirty announcements for the
 * message loop, so the tests run these before they look at the result.
 */
#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom_test::GroupBuilder;
using klom_test::InstanceRoots;

/** Counts the preset controller's "dirty" announcements. */
struct DirtyCounter final : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { count += message == "dirty" ? 1 : 0; }
    int count = 0;
};

/** Runs the message loop until everything posted before this call has been delivered. */
void deliverPosted()
{
    bool reached = false;
    // Posted messages arrive in order, so once this marker has run, the earlier ones have too.
    juce::MessageManager::callAsync ([&] { reached = true; });
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return reached; }));
}

struct SessionStateListening : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running with a null processor.
        ASSERT_NE (processor, nullptr);
        plugin = klom_test::ownPlugin (*processor);
        juce::ValueTree other (TF::PLUGIN, {{TF::pluginId, 1}, {TF::peerUuid, juce::Uuid().toDashedString()}});
        plugin.getParent().appendChild (other, nullptr);
        otherPlugin = other;
    }

    juce::ValueTree add (const GroupBuilder& builder)
    {
        auto group = builder.build();
        plugin.appendChild (group, nullptr);
        processor->handleUpdateNowIfNeeded();
        return group;
    }

    KlomSamplerEngine* engine (const juce::String& id) const
    {
        const auto found = processor->engines.find (id);
        return found != processor->engines.end() ? found->second.get() : nullptr;
    }

    // Declared before the processor, so that it outlives it.
    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor = klom_test::createInstance();
    juce::ValueTree plugin, otherPlugin;
};
} // namespace

TEST_F (SessionStateListening, ASoundPropertyUpdatesOnlyTheEngineOfItsSoundSource)
{
    const auto a = klom_test::writeToneWav (roots.temp / "a.wav");
    const auto b = klom_test::writeToneWav (roots.temp / "b.wav", 0.25f);
    auto first = add (GroupBuilder ("inst_1", 1).sound (a, 60));
    add (GroupBuilder ("inst_2", 2).sound (a, 60));
    // Comparing two trees with == asks whether they are the same node, not whether their contents
    // match. An unequal loadedKit later means that the engine took a new copy, an equal one that
    // it was left alone.
    const auto firstKit = engine ("inst_1")->loadedKit;
    const auto secondKit = engine ("inst_2")->loadedKit;

    klom_test::kitIn (first).getChild (0).setProperty (S::samplePath, b.getFullPathName(), nullptr);

    EXPECT_NE (engine ("inst_1")->loadedKit, firstKit);
    // The path belongs to the SOUND child and must not land on the kit node itself.
    EXPECT_EQ (engine ("inst_1")->loadedKit[S::samplePath], juce::var());
    EXPECT_EQ (engine ("inst_1")->loadedKit.getChild (0)[S::samplePath].toString(), b.getFullPathName());
    EXPECT_EQ (engine ("inst_2")->loadedKit, secondKit) << "the other engine is not visited";
    EXPECT_FALSE (processor->isUpdatePending());

    // A sound source that leaves drops its engine, unless another one carries its id.
    auto twin = add (GroupBuilder ("inst_2", 3).sound (a, 61));
    auto source = klom_test::soundSourceIn (first);
    source.getParent().removeChild (source, nullptr);
    // The engine is gone as soon as the removal returns; no flush is needed.
    EXPECT_EQ (engine ("inst_1"), nullptr);

    auto* second = engine ("inst_2");
    auto twinSource = klom_test::soundSourceIn (twin);
    twinSource.getParent().removeChild (twinSource, nullptr);
    // The original inst_2 group still carries the id, so the engine stays at the same address.
    EXPECT_EQ (engine ("inst_2"), second);

    // A replaced map is loaded at once.
    processor->getSessionMap() = juce::ValueTree (TF::MAP);
    // The new map holds no plugin element, so no engine has a sound source left.
    EXPECT_TRUE (processor->engines.empty());
}

TEST_F (SessionStateListening, AddingAWidgetTriggersOneFullLoadAndRemovingItNone)
{
    // A full load drops an engine whose id the model does not hold.
    const auto plantStaleEngine = [this]
    {
        // The map is shared with rendering, so it is changed under its lock.
        const std::lock_guard lock (processor->enginesLock);
        processor->engines["stale"] = std::make_unique<KlomSamplerEngine> (*processor);
    };

    // Runs a load the fixture may have queued, so that the pending update seen below comes from
    // the widgets.
    processor->handleUpdateNowIfNeeded();
    plantStaleEngine();

    juce::ValueTree widget (TF::TEXT_WIDGET, {{TF::widgetId, 40}});
    plugin.appendChild (widget, nullptr);
    plugin.appendChild (juce::ValueTree (TF::SVG_WIDGET, {{TF::widgetId, 41}}), nullptr);
    // Two widgets were added, but pending updates merge into one.
    EXPECT_TRUE (processor->isUpdatePending());
    EXPECT_EQ (engine ("stale") != nullptr, true) << "the load runs later, once";

    processor->handleUpdateNowIfNeeded();
    EXPECT_EQ (engine ("stale"), nullptr);

    // The stale engine serves as a probe again: this time it has to survive, because removing a
    // widget asks for no load.
    plantStaleEngine();
    plugin.removeChild (widget, nullptr);
    EXPECT_FALSE (processor->isUpdatePending());
    EXPECT_NE (engine ("stale"), nullptr);

    // Another owner for an element: the engines follow at the next full load.
    otherPlugin.setProperty (TF::peerUuid, juce::Uuid().toDashedString(), nullptr);
    EXPECT_TRUE (processor->isUpdatePending());
}

TEST_F (SessionStateListening, EditsOfTheOwnElementMarkThePresetDirtyOnce)
{
    // Clears what the fixture left behind, both the dirty flag and announcements still on their
    // way, before the counter listens.
    processor->handleUpdateNowIfNeeded();
    processor->exchangeDirty (false);
    deliverPosted();

    DirtyCounter counter;
    processor->addActionListener (&counter);

    // With rebuilding set, the edits run while surfaceRebuilding is true.
    struct Case
    {
        const char* what;
        std::function<void()> edit;
        bool rebuilding;
        bool dirty;
    };

    // The order matters: the rebuild case leaves pads in the own element, so the last case is sure
    // to find a child to add to.
    const std::vector<Case> cases{
        {"another instance's element", [&] { otherPlugin.setProperty (TF::x, 1, nullptr); }, false, false},
        {"the map outside any element", [&] { plugin.getParent().setProperty (TF::x, 1, nullptr); }, false, false},
        {"during a surface rebuild", [&] { plugin.appendChild (juce::ValueTree (TF::PAD), nullptr); }, true, false},
        {"the own element", [&] { plugin.setProperty (TF::x, 2, nullptr); }, false, true},
        {"a child added below it", [&] { plugin.getChild (0).appendChild (juce::ValueTree (TF::TOUCH), nullptr); },
         false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset and delivered before each case, so that a late announcement of the previous one is
        // not counted.
        processor->exchangeDirty (false);
        deliverPosted();
        counter.count = 0;

        processor->surfaceRebuilding = c.rebuilding;
        // Edited twice to show that a preset already dirty is not announced again. The last case
        // changes the tree both times; setting a property to the same value again is no change.
        c.edit();
        c.edit();
        processor->surfaceRebuilding = false;
        // The announcement is posted, not called directly, so the count is read only after
        // delivery.
        deliverPosted();

        EXPECT_EQ (processor->isDirty(), c.dirty);
        EXPECT_EQ (counter.count, c.dirty ? 1 : 0);
    }

    // The counter is a local and the processor outlives it, so it has to be taken off the list
    // here.
    processor->removeActionListener (&counter);
}

TEST_F (SessionStateListening, TheLessonCueReachesTheHookAndCompleteIsTakenFirst)
{
    // Both widgets have id 40, so only the element they sit in tells them apart.
    juce::ValueTree own (TF::TEXT_WIDGET, {{TF::widgetId, 40}});
    juce::ValueTree foreign (TF::TEXT_WIDGET, {{TF::widgetId, 40}});
    plugin.appendChild (own, nullptr);
    otherPlugin.appendChild (foreign, nullptr);

    const juce::Identifier cue ("cue");
    juce::StringArray heard;
    std::vector<bool> completedWhenHeard;
    processor->lessonCueHook = [&] (const juce::String& value)
    {
        heard.add (value);
        // Records the flag as the hook sees it, which shows the order of the two steps.
        completedWhenHeard.push_back (processor->lessonCompleted);
    };

    own.setProperty (cue, "hint:Tap the red pad", nullptr);
    foreign.setProperty (cue, "hint:not ours", nullptr);
    // A cue on the plugin element itself, not on a widget in it, is neither heard nor taken as
    // completion.
    plugin.setProperty (cue, "complete", nullptr);
    EXPECT_EQ (heard, juce::StringArray ({"hint:Tap the red pad"}));
    EXPECT_FALSE (processor->lessonCompleted);

    own.setProperty (cue, "complete", nullptr);
    EXPECT_EQ (heard, juce::StringArray ({"hint:Tap the red pad", "complete"}));
    // For "complete" the flag is already true inside the hook, so a hook may rely on it.
    EXPECT_EQ (completedWhenHeard, std::vector<bool> ({false, true}));

    // The hook refers to locals of this test and must not be called once they are gone.
    processor->lessonCueHook = nullptr;
}
