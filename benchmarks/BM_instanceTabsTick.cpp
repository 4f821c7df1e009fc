// The instance tabs' quiet 33 ms tick (the flash step over a field of 64 pads,
// and the list check every eighth tick, in a room of 16 instances), beside a
// bare copy of the 64 render records under their locks. Goal: at most 3 times
// the bare copy. Opens the instance's sockets: run it through
// scripts/private-net under a virtual display.

#include "MessageThreadMain.h"
#include "plugin/editor/rooms/InstanceTabs.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"
#include "tests/vq_touchfield/view/ViewSession.h"

#include <benchmark/benchmark.h>

#include <memory>

// Declared outside the unnamed namespace, so that it names the plug-in's global factory function
// and not a local one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
namespace IDs = vq_touchfield::IDs;

// The folder comes first because both variables take their paths from it. Members go in reverse
// order, so the folder is the last to be destroyed.
struct Roots
{
    vq_test::TemporaryFolder temp{"klom-bench"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
};

/** An instance in a room of 16 instances, 64 pads of its own on a field, and
    the tabs over that field, shown. */
struct Room
{
    Room()
    {
        // JUCE hands this type to the next processor constructed, so it must be set before the
        // factory call.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        // The wait comes before any edit of the session map, and the lambda reads the flag anew
        // each time it is called.
        vq_test::pumpUntil ([&] { return processor->sessionJoined.load(); });

        {
            // The edit lasts to the end of this block, so it covers every change to the map and is
            // over before the field loads it.
            const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (*processor);
            auto touchField = processor->getSessionMap().getOrCreateChildWithName (IDs::TOUCHFIELD, nullptr);
            auto own = processor->ownPluginNode();

            if (!own.isValid())
            {
                own = juce::ValueTree (IDs::PLUGIN);
                own.setProperty (IDs::pluginId, 0, nullptr);
                own.setProperty (IDs::peerUuid, processor->getUuid().toDashedString(), nullptr);
                touchField.appendChild (own, nullptr);
            }

            // Whatever the bootstrap put there gives way to exactly 64 pads.
            own.removeAllChildren (nullptr);

            // Eight columns and eight rows: pad 10 has id 110 and starts at 0.25, 0.125. The steps
            // of 0.125 are wider than the 0.1 of a pad, so pads do not overlap.
            for (int i = 0; i < 64; ++i)
                own.appendChild (vq_test::widgetElement (IDs::PAD, 100 + i,
                                                         {(float)(i % 8) / 8.0f, (float)(i / 8) / 8.0f, 0.1f, 0.1f}),
                                 nullptr);

            // Ids 0 to 15 without the instance's own: if that is 0, nodes 1 to 15 are added and
            // make 16 with it. Each gets a random uuid, so that it counts as another peer.
            for (int id = 0; id < 16; ++id)
            {
                if (id == (int)own.getProperty (IDs::pluginId))
                    continue;

                juce::ValueTree other (IDs::PLUGIN);
                other.setProperty (IDs::pluginId, id, nullptr);
                other.setProperty (IDs::peerUuid, juce::Uuid().toDashedString(), nullptr);
                touchField.appendChild (other, nullptr);
            }
        }

        // The lambda keeps its own shared pointer to the log, and all widgets it makes write to
        // that one log.
        field = std::make_unique<vq_touchfield::TouchField> (
            *processor,
            [log = log] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin,
                         int widget) -> std::unique_ptr<vq_touchfield::WidgetComponent>
            { return std::make_unique<vq_test::RecordingWidget> (p, e, plugin, widget, log); });
        field->setSize (1000, 600);
        field->loadMap();
        tabs = std::make_unique<InstanceTabs> (*processor, *field);
        // With the timer stopped, ticks come only from the benchmark's direct calls and none slips
        // in from the message loop.
        tabs->stopTimer();
        // Adding the tabs this way does not show them. Whether they are visible is left to their
        // own code, and the benchmark checks it before timing.
        field->addChildComponent (*tabs);
        tabs->refreshList();
    }

    // The order of the members matters. The data folders are in place before the processor is
    // created, and on destruction the tabs go first, then the field, then the processor they were
    // built on.
    Roots roots;
    std::unique_ptr<PluginProcessor> processor;
    std::shared_ptr<juce::StringArray> log = std::make_shared<juce::StringArray>();
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<InstanceTabs> tabs;
};

Room& room()
{
    static Room made;
    return made;
}

void BM_instanceTabsTick (benchmark::State& state)
{
    auto& r = room();

    // The figure means something only for shown tabs, 64 pads and 16 instances; otherwise the run
    // is skipped with the three values found.
    if (!r.tabs->isVisible() || r.field->copyRenderWidgets().size() != 64 || r.tabs->getTabs().size() != 16)
    {
        const auto why = "the room was not set up: visible " + std::to_string (r.tabs->isVisible()) + ", pads " +
                         std::to_string (r.field->copyRenderWidgets().size()) + ", tabs " +
                         std::to_string (r.tabs->getTabs().size());
        state.SkipWithError (why.c_str());
        return;
    }

    // One pass is one tick, so work that is done only on some ticks is spread over the average.
    for (auto _ : state)
        r.tabs->timerCallback();

    state.counters["flashes"] = (double)r.tabs->getFlashes().size();
}
BENCHMARK (BM_instanceTabsTick)->Unit (benchmark::kMicrosecond);

void BM_bareRecordCopy (benchmark::State& state)
{
    auto& r = room();
    std::vector<vq_touchfield::RenderRecord> records;
    records.reserve (64);

    for (auto _ : state)
    {
        // Clearing keeps the reserved capacity, so the vector does not allocate its storage again
        // in each pass.
        records.clear();

        for (const auto& slot : r.field->copyRenderWidgets())
        {
            // Each lock is held for one record's copy only and released before the next slot.
            const juce::SpinLock::ScopedLockType sl (slot->lock);
            records.push_back (slot->record);
        }

        benchmark::DoNotOptimize (records.data());
    }
}
BENCHMARK (BM_bareRecordCopy)->Unit (benchmark::kMicrosecond);
} // namespace

// The port is set before the room is first built, as that happens inside a benchmark. The final 0
// keeps a value already given in the environment.
int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27723", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
