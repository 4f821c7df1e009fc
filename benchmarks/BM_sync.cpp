// Tree sync on a session map of 500 elements.
//
// Received edits: 1000 property edits handled by the synchroniser (clock test,
// bounded apply, clock merge), beside the framework's bare applyChange of the
// same change bytes. Goal: at most twice the bare time.
//
// Digest: the tree digest of the map, beside a byte copy of the map's binary
// form, and beside writing that binary form from the tree. Goal: at least 25%
// of the copy's bytes per second (bytes = the binary form's size in all).

#include "vq_networking/peer/Peer.h"
#include "MessageThreadMain.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
class OfflinePeer final : public vq_networking::Peer
{
public:
    vq_networking::PeerDefinition getPeerDefinition() const override { return {}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
};

class ChangeRecorder : public juce::ValueTreeSynchroniser
{
public:
    using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;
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
    auto source = map.createCopy();
    ChangeRecorder recorder (source);
    juce::Random random (42);

    for (int i = 0; i < numEdits; ++i)
    {
        auto plugin = source.getChild (0).getChild (random.nextInt (10));
        auto pad = plugin.getChild (random.nextInt (plugin.getNumChildren()));
        pad.setProperty ("velocity", i, nullptr);
    }

    return recorder.changes;
}

void BM_ReceivedEdits_Bare (benchmark::State& state)
{
    auto map = makeMap();
    const auto edits = makeEdits (map);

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
    synchroniser.setLinks (
        {[] (vq_networking::OSCMessage&&, const juce::Uuid&) {}, [sender] { return std::vector<juce::Uuid>{sender}; }});

    vq_networking::VectorClock clock;
    int counter = 0;
    std::vector<vq_networking::ValueTreeSyncMessage> messages;

    for (auto _ : state)
    {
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

    state.SetBytesProcessed (state.iterations() * (int64_t)binaryForm (map).getSize());
}

void BM_Digest_ByteCopyOfBinaryTree (benchmark::State& state)
{
    const auto bytes = binaryForm (makeMap());
    std::vector<char> target (bytes.getSize());

    for (auto _ : state)
    {
        std::memcpy (target.data(), bytes.getData(), bytes.getSize());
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
        juce::MemoryOutputStream out (size + 64);
        map.writeToStream (out);
        benchmark::DoNotOptimize (out.getData());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t)size);
}
} // namespace

BENCHMARK (BM_ReceivedEdits_Bare)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReceivedEdits_Synchroniser)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Digest)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Digest_ByteCopyOfBinaryTree)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Digest_WriteBinaryTree)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return vq_bench::runOnTheMessageThread (argc, argv);
}
