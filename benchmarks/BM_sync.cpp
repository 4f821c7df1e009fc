// Tree sync on a session map of 500 elements.
//
// Received edits: 1000 property edits handled by the synchroniser (clock test,
// bounded apply, clock merge), beside the framework's bare applyChange of the
// same change bytes. Goal: at most twice the bare time.
//
// Digest: the tree digest of the map, beside a byte copy of the map's binary
// form, and beside writing that binary form from the tree. Goal: at least 25%
// of the copy's bytes per second (bytes = the binary form's size in all).
//
// Merge: two concurrent copies of a map of 1000 elements, each with 100
// changes of its own since their common past (property edits, added and
// removed pads), merged by element with the records of one side, beside the
// union merge of the same two trees. Goal: at most three times the union.

#include "MessageThreadMain.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/sync/ChangeHistory.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/UnionMerge.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// The least a Peer needs to be constructed: an empty definition and context. It only serves as the
// owner the synchroniser asks for.
class OfflinePeer final : public vq_networking::Peer
{
public:
    vq_networking::PeerDefinition getPeerDefinition() const override { return {}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
};

// Turns edits of a tree into the framework's encoded change bytes: the JUCE base class listens to
// the tree and calls stateChanged once for each change, so the vector holds the changes in the
// order they were made.
class ChangeRecorder : public juce::ValueTreeSynchroniser
{
public:
    using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;
    // The bytes are copied because the caller's buffer is only valid during the call.
    void stateChanged (const void* data, size_t size) override { changes.emplace_back (data, size); }
    std::vector<juce::MemoryBlock> changes;
};

constexpr int numEdits = 1000;

// MAP > TOUCHFIELD > 10 PLUGINs > 7 PADs > 6 pipeline elements: 500 elements in all.
juce::ValueTree makeMap()
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);
    juce::ValueTree touchfield ("TOUCHFIELD");
    map.appendChild (touchfield, nullptr);
    // MAP and TOUCHFIELD are already counted. A full plugin adds 1 + 7 * 7 = 50 elements, so ten
    // would give 502; the limit of 500 cuts the last pad of the last plugin to four children.
    int count = 2;

    for (int p = 0; p < 10; ++p)
    {
        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("pluginId", p, nullptr).setProperty ("peerUuid", juce::Uuid().toString(), nullptr);
        touchfield.appendChild (plugin, nullptr);
        ++count;

        for (int pad = 0; pad < 7 && count < 500; ++pad)
        {
            juce::ValueTree padElement ("PAD");
            padElement.setProperty ("widgetId", pad, nullptr).setProperty ("x", pad * 0.1, nullptr);
            plugin.appendChild (padElement, nullptr);
            ++count;

            for (int n = 0; n < 6 && count < 500; ++n)
            {
                juce::ValueTree node (n == 0 ? "PIPELINE" : "NOTE");
                node.setProperty ("note", 60 + n, nullptr).setProperty ("channel", 1, nullptr);
                padElement.appendChild (node, nullptr);
                ++count;
            }
        }
    }

    return map;
}

// 1000 property edits spread over the map, as the framework encodes them.
std::vector<juce::MemoryBlock> makeEdits (const juce::ValueTree& map)
{
    // The edits are made on a copy, so the caller's map stays in the state before them. The copy
    // has the same shape, so the child positions encoded in each change lead to the same pads in
    // the map.
    auto source = map.createCopy();
    ChangeRecorder recorder (source);
    juce::Random random (42);

    for (int i = 0; i < numEdits; ++i)
    {
        auto plugin = source.getChild (0).getChild (random.nextInt (10));
        auto pad = plugin.getChild (random.nextInt (plugin.getNumChildren()));
        // The value is new each time, since i only grows; setting an equal value would notify no
        // listener and record fewer than numEdits changes.
        pad.setProperty ("velocity", i, nullptr);
    }

    return recorder.changes;
}

void BM_ReceivedEdits_Bare (benchmark::State& state)
{
    auto map = makeMap();
    const auto edits = makeEdits (map);

    // Later passes replay the same bytes on the map already edited. Property edits move no child,
    // so the encoded positions stay valid.
    for (auto _ : state)
        for (const auto& edit : edits)
            juce::ValueTreeSynchroniser::applyChange (map, edit.getData(), edit.getSize(), nullptr);

    state.SetItemsProcessed (state.iterations() * numEdits);
}

void BM_ReceivedEdits_Synchroniser (benchmark::State& state)
{
    OfflinePeer receiverPeer;
    const juce::Uuid sender;
    auto map = makeMap();
    const auto edits = makeEdits (map);

    vq_networking::ValueTreeSynchroniser synchroniser (receiverPeer, "session-state", map);
    // The first link drops whatever the synchroniser wants to send, and the second names the
    // sender as the only peer, so no network time enters the figure.
    synchroniser.setLinks (
        {[] (vq_networking::OSCMessage&&, const juce::Uuid&) {}, [sender] { return std::vector<juce::Uuid>{sender}; }});

    vq_networking::VectorClock clock;
    // Counts on across passes: the first pass carries 1 to 1000, the second starts at 1001.
    // Starting again at 1 would replay clocks that the synchroniser has already merged.
    int counter = 0;
    std::vector<vq_networking::ValueTreeSyncMessage> messages;

    for (auto _ : state)
    {
        // Building the messages and their clocks is not part of receiving, so it stays outside the
        // timing.
        state.PauseTiming();
        messages.clear();

        for (const auto& edit : edits)
        {
            clock.set (sender, ++counter);
            messages.emplace_back ("session-state", clock, edit.getData(), edit.getSize(), false);
        }

        state.ResumeTiming();

        for (const auto& message : messages)
            synchroniser.handleSyncMessage (message, sender);
    }

    state.SetItemsProcessed (state.iterations() * numEdits);
}

juce::MemoryBlock binaryForm (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

void BM_Digest (benchmark::State& state)
{
    const auto map = makeMap();

    for (auto _ : state)
        benchmark::DoNotOptimize (vq_networking::digestOf (map));

    // The digest writes no bytes itself; the size of the binary form stands in for them, so its
    // rate can be compared with the two benchmarks below.
    state.SetBytesProcessed (state.iterations() * (int64_t)binaryForm (map).getSize());
}

void BM_Digest_ByteCopyOfBinaryTree (benchmark::State& state)
{
    const auto bytes = binaryForm (makeMap());
    // Allocated once, so that the loop times the copy and no allocation.
    std::vector<char> target (bytes.getSize());

    for (auto _ : state)
    {
        std::memcpy (target.data(), bytes.getData(), bytes.getSize());
        // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed (state.iterations() * (int64_t)bytes.getSize());
}

// The binary form written afresh: the same walk over the same tree that
// the digest makes, producing the bytes instead of hashing them.
void BM_Digest_WriteBinaryTree (benchmark::State& state)
{
    const auto map = makeMap();
    const auto size = binaryForm (map).getSize();

    for (auto _ : state)
    {
        // Room for the whole form and a little more is reserved up front, so the stream need not
        // grow and copy itself while the tree is written.
        juce::MemoryOutputStream out (size + 64);
        map.writeToStream (out);
        benchmark::DoNotOptimize (out.getData());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t)size);
}

//==============================================================================
// MAP > TOUCHFIELD > 20 PLUGINs > 7 PADs > 6 pipeline elements: about 1000.
juce::ValueTree makeLargeMap()
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);
    juce::ValueTree touchfield ("TOUCHFIELD");
    map.appendChild (touchfield, nullptr);

    // Each plugin brings 1 + 7 * 7 = 50 elements, so with MAP and TOUCHFIELD the map has 1002.
    for (int p = 0; p < 20; ++p)
    {
        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("pluginId", p, nullptr);
        touchfield.appendChild (plugin, nullptr);

        for (int pad = 0; pad < 7; ++pad)
        {
            juce::ValueTree padElement ("PAD");
            // Unique across the whole map as long as a plugin has fewer than 100 pads: plugin 3,
            // pad 5 gets 305, and the highest is 1906.
            padElement.setProperty ("widgetId", p * 100 + pad, nullptr).setProperty ("x", pad * 0.1, nullptr);
            plugin.appendChild (padElement, nullptr);

            for (int n = 0; n < 6; ++n)
            {
                juce::ValueTree node (n == 0 ? "PIPELINE" : "NOTE");
                node.setProperty ("note", 60 + n, nullptr).setProperty ("channel", 1, nullptr);
                padElement.appendChild (node, nullptr);
            }
        }
    }

    return map;
}

// Tells the merge how the children of a parent are ordered: pads in a plugin by widgetId, the
// elements in a pad as a sequence whose positions matter, and the default for all other parents.
vq_networking::ChildOrder largeMapOrder (const juce::ValueTree& parent)
{
    if (parent.hasType ("PLUGIN"))
        return {vq_networking::ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
                { return (int)a["widgetId"] < (int)b["widgetId"]; }};

    if (parent.hasType ("PAD"))
        return {vq_networking::ChildOrder::sequence, {}};

    return {};
}

// One side's copy with its own changes, each recorded by element.
struct EditedCopy : juce::ValueTree::Listener
{
    EditedCopy (const juce::ValueTree& base, int seed)
        : tree (base.createCopy())
    {
        // Listening starts after the copy is made, so the history holds only the edits below.
        tree.addListener (this);
        juce::Random random (seed);

        for (int i = 0; i < 100; ++i)
        {
            auto plugin = tree.getChild (0).getChild (random.nextInt (tree.getChild (0).getNumChildren()));
            auto pad = plugin.getChild (random.nextInt (plugin.getNumChildren()));

            // Of every ten edits one adds a pad, one removes a pad and eight set a property. Added
            // ids start at 10000 for seed 1 and 20000 for seed 2, so they meet neither each other
            // nor the map's own. The properties are set before the pad is attached, so an addition
            // is one recorded change.
            if (i % 10 == 0)
                plugin.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", seed * 10000 + i, nullptr),
                                    nullptr);
            else if (i % 10 == 1 && plugin.getNumChildren() > 1)
                plugin.removeChild (pad, nullptr);
            else
                pad.setProperty ("velocity", seed * 1000 + i, nullptr);
        }

        tree.removeListener (this);
    }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        // The clock moves on before the change is recorded, here and in the two callbacks below,
        // so each record carries a count of its own.
        clock.increment (self);
        history.recordProperty (tree, node, property, clock);
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        clock.increment (self);
        history.recordChildAdded (tree, parent, child, clock);
    }

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override
    {
        // The child has already left the parent when this is called; index is the place it had.
        clock.increment (self);
        history.recordChildRemoved (tree, parent, child, index, clock);
    }

    // A fresh random id for each copy, so the two sides count under different entries and their
    // clocks are concurrent.
    juce::Uuid self;
    juce::ValueTree tree;
    vq_networking::VectorClock clock;
    vq_networking::ChangeHistory history;
};

void runMerge (benchmark::State& state, bool threeWay)
{
    const auto base = makeLargeMap();
    // Both sides start from the same base, which stays unedited and can serve as the common past;
    // the seeds make their edits differ.
    const EditedCopy local (base, 1), remote (base, 2);

    for (auto _ : state)
    {
        state.PauseTiming();
        // The merge writes into its first argument, so each pass needs an unmerged copy, made
        // outside the timing.
        auto merged = local.tree.createCopy();
        state.ResumeTiming();

        vq_networking::UnionOptions options;
        options.preferRemoteValue = [] (const std::vector<int>&, const juce::Identifier&) { return true; };
        options.childOrder = largeMapOrder;
        options.preferRemoteChildren = true;

        // Declared outside the if block because options keeps a pointer to its content, which must
        // live until the merge returns.
        std::optional<vq_networking::EditsSince> edits;

        if (threeWay)
        {
            // The remote clock has counted only its own side's edits, so all 100 local changes are
            // unseen by it. Collecting them is timed as part of the three-way merge.
            edits = local.history.unseenBy (remote.clock);
            // Assigning a ValueTree shares the tree and copies no elements, so this adds next to
            // nothing to the time.
            edits->commonPast = base;
            options.localEdits = &*edits;
        }

        // Empty at the start, as the merge begins at the root of both trees.
        std::vector<int> path;
        vq_networking::unionIntoAtPath (merged, remote.tree, options, path);
        benchmark::DoNotOptimize (merged.getNumChildren());
    }
}

void BM_Merge_Union (benchmark::State& state) { runMerge (state, false); }
void BM_Merge_ThreeWay (benchmark::State& state) { runMerge (state, true); }
} // namespace

BENCHMARK (BM_Merge_Union)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Merge_ThreeWay)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReceivedEdits_Bare)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReceivedEdits_Synchroniser)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Digest)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Digest_ByteCopyOfBinaryTree)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Digest_WriteBinaryTree)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
