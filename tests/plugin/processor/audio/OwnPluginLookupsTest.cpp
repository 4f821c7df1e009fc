/*
 * Builds a small session tree by hand and checks how an instance finds its own PLUGIN element and
 * the sound sources below it. An element belongs to the instance when its peerUuid matches, and
 * the lookups then depend on a node's place beneath it.
 */
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::createInstance;
using klom_test::InstanceRoots;
} // namespace

TEST (OwnPluginLookups, TheInstanceFindsItsOwnElementAndSoundSources)
{
    InstanceRoots roots;
    auto processor = createInstance();
    ASSERT_NE (processor, nullptr);
    auto& map = processor->getSessionMap();
    // Removes whatever the new instance put into the map, so the lookups see only the nodes added
    // here.
    map.removeAllChildren (nullptr);

    EXPECT_FALSE (processor->ownPluginNode().isValid()); // no TOUCHFIELD yet
    EXPECT_TRUE (processor->hasDistinctInstrumentZOrders());

    juce::ValueTree touchfield (TF::TOUCHFIELD);
    map.appendChild (touchfield, nullptr);
    juce::ValueTree other (TF::PLUGIN, {{TF::peerUuid, juce::Uuid().toString()}});
    // A peerUuid that cannot be parsed must simply not match.
    juce::ValueTree broken (TF::PLUGIN, {{TF::peerUuid, "not a uuid"}});
    touchfield.appendChild (other, nullptr);
    touchfield.appendChild (broken, nullptr);
    EXPECT_FALSE (processor->ownPluginNode().isValid());

    juce::ValueTree own (TF::PLUGIN, {{TF::peerUuid, processor->getUuid().toDashedString()}});
    juce::ValueTree source (TF::SOUND_SOURCE, {{TF::id, "7"}});
    juce::ValueTree nested (TF::SOUND_SOURCE, {{TF::id, "8"}});
    juce::ValueTree group (TF::GROUP, {{TF::zOrder, 1}});
    // ValueTree handles share their node, so children added to source afterwards still appear
    // under the group.
    group.appendChild (source, nullptr);
    source.appendChild (nested, nullptr);
    source.appendChild (juce::ValueTree (TF::SOUND_SOURCE), nullptr); // no id: not visited
    own.appendChild (group, nullptr);
    other.appendChild (juce::ValueTree (TF::SOUND_SOURCE, {{TF::id, "9"}}), nullptr);
    touchfield.appendChild (own, nullptr);

    EXPECT_EQ (processor->ownPluginNode(), own);
    EXPECT_TRUE (processor->isOwnPluginNode (own));
    EXPECT_FALSE (processor->isOwnPluginNode (broken));
    EXPECT_TRUE (processor->isUnderOwnPlugin (source));
    EXPECT_FALSE (processor->isUnderOwnPlugin (own)); // the node itself does not count
    EXPECT_FALSE (processor->isUnderOwnPlugin (other.getChild (0)));

    juce::StringArray visited;
    processor->forEachSoundSourceNode ([&] (const juce::ValueTree& node) { visited.add (node["id"].toString()); });
    // The walk goes through the group to 7 and on to 8 nested inside it. Source 9 belongs to the
    // other plugin and is left out.
    EXPECT_EQ (visited, juce::StringArray ({"7", "8"}));
    EXPECT_TRUE (processor->hasDistinctInstrumentZOrders());
}
