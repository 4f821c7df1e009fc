/*
 * Checks the child order that the session sync gives to the tree union, and that a union built on
 * it leaves two peers with the same tree. The first test asks for the order mode by element type.
 * The second merges two differing maps once from each side through merged(), compares the digests
 * and then looks at how plug-ins, groups and pipelines were combined.
 */
#include "vq_touchfield/map/SessionSyncOrder.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include "vq_networking/sync/Fnv1a64.h"

#include <gtest/gtest.h>

using vq_networking::ChildOrder;

namespace
{
juce::ValueTree fromXml (const char* xml) { return juce::ValueTree::fromXml (xml); }

// Works on a deep copy, because a plain ValueTree copy shares its node and the union would then
// change local for the next merge. The path starts empty, as the union begins at the root.
juce::ValueTree merged (const juce::ValueTree& local, const juce::ValueTree& remote, bool remoteWins)
{
    auto result = local.createCopy();
    vq_networking::UnionOptions options;
    options.preferRemoteValue = [remoteWins] (const std::vector<int>&, const juce::Identifier&) { return remoteWins; };
    options.childOrder = vq_touchfield::sessionSyncChildOrder;
    options.preferRemoteChildren = remoteWins;
    std::vector<int> path;
    vq_networking::unionIntoAtPath (result, remote, options, path);
    return result;
}
} // namespace

TEST (SessionSyncOrder, ContainersSortPipelinesAreSequencesTheRestUnordered)
{
    struct Case
    {
        const char* type;
        ChildOrder::Mode mode;
    };

    const Case cases[] = {
        {"MAP", ChildOrder::sorted},     {"TOUCHFIELD", ChildOrder::sorted}, {"PLUGIN", ChildOrder::sorted},
        {"KIT", ChildOrder::sorted},     {"PIPELINE", ChildOrder::sequence}, {"SEND", ChildOrder::sequence},
        {"STEPS", ChildOrder::sequence}, {"NOTE", ChildOrder::unordered},    {"CLOCK", ChildOrder::unordered},
    };

    for (const auto& c : cases)
    {
        const auto order = vq_touchfield::sessionSyncChildOrder (juce::ValueTree (c.type));
        EXPECT_EQ (order.mode, c.mode) << c.type;
        // A comparator comes with the sorted mode and is null for sequences and unordered
        // children.
        EXPECT_EQ (order.comesBefore != nullptr, c.mode == ChildOrder::sorted) << c.type;
    }
}

TEST (SessionSyncOrder, TwoConcurrentMapsMergeIntoOneCanonicalMapFromEitherSide)
{
    const auto here = fromXml (R"(<MAP connection="P2P"><TOUCHFIELD>
        <PLUGIN pluginId="2" peerUuid="0123456789abcdef0123456789abcdef" name="two">
          <GROUP groupId="1"/>
          <PIPELINE pipelineId="1"><NOTE note="60"/><SEND target="a"/></PIPELINE>
        </PLUGIN></TOUCHFIELD></MAP>)");
    const auto there = fromXml (R"(<MAP connection="P2P" lightFalloff="0.5"><TOUCHFIELD>
        <PLUGIN pluginId="2" peerUuid="0123456789ABCDEF0123456789ABCDEF" name="two">
          <PIPELINE pipelineId="1"><NOTE note="62"/></PIPELINE>
          <GROUP groupId="2"/>
        </PLUGIN>
        <PLUGIN pluginId="1" peerUuid="fedcba9876543210fedcba9876543210" name="one"/>
        </TOUCHFIELD></MAP>)");

    for (const auto remoteWins : {true, false})
    {
        const auto a = merged (here, there, remoteWins);
        // The other peer holds the same maps with the roles swapped, so the preference is inverted
        // too: with remoteWins true, both merges prefer the values of there.
        const auto b = merged (there, here, !remoteWins);

        EXPECT_EQ (vq_networking::digestOf (a), vq_networking::digestOf (b)) << a.toXmlString() << b.toXmlString();
        EXPECT_TRUE (vq_touchfield::isCanonical (a)) << a.toXmlString();

        const auto touchfield = a.getChild (0);
        // Three PLUGIN elements go in and two come out: the pair with pluginId 2 is matched
        // although its peerUuid differs in letter case.
        ASSERT_EQ (touchfield.getNumChildren(), 2);
        EXPECT_EQ (touchfield.getChild (0)["pluginId"].toString(), "1");

        const auto plugin = touchfield.getChild (1);
        EXPECT_EQ (plugin.getNumChildren(), 3); // both groups, one pipeline
        const auto pipeline = plugin.getChildWithName ("PIPELINE");
        EXPECT_EQ (pipeline.getChild (0)["note"].toString(), remoteWins ? "62" : "60"); // a sequence goes whole
        // The winner's children replace the others: one NOTE from there, or NOTE and SEND from
        // here.
        EXPECT_EQ (pipeline.getNumChildren(), remoteWins ? 1 : 2);
    }
}
