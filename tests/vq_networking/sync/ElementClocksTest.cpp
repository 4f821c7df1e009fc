// The clocks of a whole tree's elements and values, which travel behind the
// tree in its change bytes: they come back as written, readers that know
// nothing of them (the framework's, ours of the older peers, the address
// parser) take the tree as they always did, damaged ones read as none, and a
// synchroniser's whole tree carries them.

#include "SyncRoom.h"

#include "vq_networking/sync/ChangeAddress.h"
#include "vq_networking/sync/ElementClocks.h"
#include "vq_networking/sync/TreeChangeApplier.h"

#include <gtest/gtest.h>

using namespace vq_networking;

namespace
{
class WholeTreeRecorder : public juce::ValueTreeSynchroniser
{
public:
    using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;
    void stateChanged (const void* data, size_t size) override { change = juce::MemoryBlock (data, size); }
    juce::MemoryBlock change;
};

juce::ValueTree sampleMap()
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);
    juce::ValueTree field ("TOUCHFIELD");

    for (int i = 1; i <= 3; ++i)
    {
        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("pluginId", i, nullptr).setProperty ("name", "p" + juce::String (i), nullptr);
        plugin.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", 100 + i, nullptr), nullptr);
        field.appendChild (plugin, nullptr);
    }

    map.appendChild (field, nullptr);
    return map;
}

juce::MemoryBlock wholeTreeOf (juce::ValueTree tree)
{
    WholeTreeRecorder recorder (tree);
    recorder.sendFullSyncCallback();
    return recorder.change;
}

ElementClocks sampleClocks()
{
    const juce::Uuid a, b;
    VectorClock first, second;
    first.set (a, 1);
    second.set (a, 7);
    second.set (b, 300000);

    ElementClocks clocks;
    clocks.additions["/TOUCHFIELD#0/PLUGIN[pluginId=1]/PAD[widgetId=101]"] = first;
    clocks.additions["/TOUCHFIELD#0/PLUGIN[pluginId=2]"] = second;
    clocks.values["/TOUCHFIELD#0/PLUGIN[pluginId=2]\nname"] = second;
    clocks.values["\nconnection"] = first;
    return clocks;
}

juce::MemoryBlock withClocks (const juce::MemoryBlock& change, const ElementClocks& clocks)
{
    auto copy = change;
    appendElementClocks (copy, clocks);
    return copy;
}

void expectSameClocks (const std::map<juce::String, VectorClock>& read,
                       const std::map<juce::String, VectorClock>& written)
{
    ASSERT_EQ (read.size(), written.size());

    for (const auto& [key, clock] : written)
    {
        ASSERT_EQ (read.count (key), 1u) << key;
        EXPECT_EQ (read.at (key).getEntries(), clock.getEntries()) << key;
    }
}
} // namespace

TEST (ElementClocks, ComeBackAsWrittenAndAreNoneWhereNoneWereWritten)
{
    const auto tree = wholeTreeOf (sampleMap());
    const auto written = sampleClocks();
    const auto read = readElementClocks (withClocks (tree, written));
    ASSERT_TRUE (read.has_value());
    expectSameClocks (read->additions, written.additions);
    expectSameClocks (read->values, written.values);

    EXPECT_FALSE (readElementClocks (tree).has_value());
    EXPECT_EQ (withClocks (tree, {}), tree) << "no clocks, nothing appended";
}

// What phones and older peers run: the framework's synchroniser, and the
// readers of changes of our own older peers, which this file leaves as they were.
TEST (ElementClocks, ReadersThatKnowNothingOfThemTakeTheTreeAsItIs)
{
    const auto map = sampleMap();
    const auto change = withClocks (wholeTreeOf (map), sampleClocks());

    juce::ValueTree byFramework ("MAP");
    ASSERT_TRUE (juce::ValueTreeSynchroniser::applyChange (byFramework, change.getData(), change.getSize(), nullptr));
    EXPECT_TRUE (byFramework.isEquivalentTo (map));

    juce::ValueTree byOurs ("MAP");
    ASSERT_TRUE (applyTreeChange (byOurs, change.getData(), change.getSize()).has_value());
    EXPECT_TRUE (byOurs.isEquivalentTo (map));

    const auto addresses = parseChangeAddresses (change.getData(), change.getSize());
    ASSERT_EQ (addresses.size(), 1u);
    EXPECT_EQ (addresses.front().kind, ChangeAddress::Kind::wholeTree);
}

TEST (ElementClocks, DamagedOnesReadAsNone)
{
    const auto tree = wholeTreeOf (sampleMap());
    const auto change = withClocks (tree, sampleClocks());
    const auto footer = change.getSize() - 12;

    // Cut short anywhere, the footer is gone.
    for (size_t size = tree.getSize(); size < change.getSize(); ++size)
        EXPECT_FALSE (readElementClocks (juce::MemoryBlock (change.getData(), size)).has_value()) << size;

    // A footer claiming more than the bytes hold, or nothing.
    for (const juce::uint32 claimed : {0xffffffffu, (juce::uint32)change.getSize(), 0u})
    {
        auto damaged = change;
        damaged.copyFrom (&claimed, (int)footer, 4);
        EXPECT_FALSE (readElementClocks (damaged).has_value()) << claimed;
    }

    // Any one byte of the clocks changed: read or refused, never past the bytes.
    for (auto at = tree.getSize(); at < footer; ++at)
    {
        auto damaged = change;
        static_cast<juce::uint8*> (damaged.getData())[at] ^= 0xff;
        readElementClocks (damaged);
    }
}

TEST (ElementClocks, ASynchronisersWholeTreeCarriesWhenItsElementsAndValuesWereMade)
{
    vq_test::SyncRoom room (2, {}, sampleMap());
    auto plugin = room[0].tree.getChild (0).getChild (1);
    plugin.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", 200, nullptr), nullptr);
    plugin.setProperty ("name", "renamed", nullptr);
    room.queue.clear();

    room[0].sync->handleSyncRequest (room[1].uuid());
    ASSERT_EQ (room.queue.size(), 1u);
    const auto sync = room.queue.front().sync();
    ASSERT_TRUE (sync.has_value());
    const auto clocks = readElementClocks (sync->change);
    ASSERT_TRUE (clocks.has_value());

    const auto self = room[0].uuid();
    const auto addition = clocks->additions.find ("/TOUCHFIELD#0/PLUGIN[pluginId=2]/PAD[widgetId=200]");
    ASSERT_NE (addition, clocks->additions.end());
    EXPECT_EQ (addition->second.get (self), 1);

    const auto value = clocks->values.find ("/TOUCHFIELD#0/PLUGIN[pluginId=2]\nname");
    ASSERT_NE (value, clocks->values.end());
    EXPECT_EQ (value->second.get (self), 2);

    // Elements and values no change here made since the start carry nothing.
    EXPECT_EQ (clocks->additions.size(), 1u);
    EXPECT_EQ (clocks->values.size(), 1u);
}
