// Rebuilding the runtime session of a full room: 16 PLUGINs of known peers
// with 32 pads each, every pad a gesture pipeline with a NOTE and a
// SOUND_SOURCE, beside the validity check of the same map alone. Goal: the
// load stays under 5 ms, so that the audio thread, which skips its graph while
// the load holds it, misses at most one 512-sample block at 48 kHz.
// Opens sockets: run it through scripts/private-net.

#include "MessageThreadMain.h"
#include "vq_networking/messages/DefinitionMessage.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <benchmark/benchmark.h>

namespace IDs = vq_touchfield::IDs;

namespace
{
constexpr int plugins = 16;
constexpr int padsPerPlugin = 32;

class BenchSession final : public vq_touchfield::SystemicProcessor
{
public:
    BenchSession()
    {
        stopMaintenanceTimers();
        getAloneTimer().stopTimer();
    }

    ~BenchSession() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"KLOM", {1, 0, 1}, true}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    void meet (const juce::Uuid& other)
    {
        handleDefinitionReply (vq_networking::DefinitionMessage ({"KLOM", {1, 0, 1}, true}, getRoom()), other);
        const auto end = juce::Time::getMillisecondCounter() + 5000;

        while (getPeerDefinitions().count (other) == 0 && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};

juce::ValueTree pluginElement (int pluginId)
{
    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::pluginId, pluginId, nullptr);

    for (int pad = 0; pad < padsPerPlugin; ++pad)
    {
        juce::ValueTree note (IDs::NOTE);
        note.setProperty (IDs::note, 36 + pad, nullptr);
        juce::ValueTree soundSource (IDs::SOUND_SOURCE);
        soundSource.setProperty (IDs::id, "pad" + juce::String (pad), nullptr);

        juce::ValueTree touch (IDs::TOUCH);
        touch.setProperty (IDs::pipelineId, pad, nullptr);
        touch.setProperty (IDs::note, 36 + pad, nullptr);
        touch.appendChild (note, nullptr);
        touch.appendChild (soundSource, nullptr);

        juce::ValueTree padElement (IDs::PAD);
        padElement.setProperty (IDs::widgetId, pad, nullptr);
        padElement.setProperty (IDs::x, pad % 8, nullptr);
        padElement.setProperty (IDs::y, pad / 8, nullptr);
        padElement.appendChild (touch, nullptr);
        plugin.appendChild (padElement, nullptr);
    }

    return plugin;
}

/** The session with its full room, built once. */
BenchSession& fullRoom()
{
    static auto* session = []
    {
        auto* s = new BenchSession();
        s->setPlaybackFormat (48000.0, 512);
        const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (*s);
        s->addPluginToSession (pluginElement (0));
        auto touchField = s->getSessionMap().getChildWithName (IDs::TOUCHFIELD);

        for (int id = 1; id < plugins; ++id)
        {
            const juce::Uuid peer;
            s->meet (peer);
            auto plugin = pluginElement (id);
            plugin.setProperty (IDs::peerUuid, vq_touchfield::peerUuidText (peer), nullptr);
            touchField.appendChild (plugin, nullptr);
        }

        return s;
    }();

    return *session;
}

void BM_loadSessionState (benchmark::State& state)
{
    auto& session = fullRoom();

    for (auto _ : state)
        session.loadSessionState();

    state.counters["pipelines"] = (double)session.getPipelines().size();
    state.counters["plugin peers"] = (double)session.getPluginPeers().size();
    state.counters["graph nodes"] = (double)session.getProcessingGraph().getNodes().size();
}

void BM_mapValidityAlone (benchmark::State& state)
{
    auto& session = fullRoom();

    for (auto _ : state)
        benchmark::DoNotOptimize (session.findMapValidityProblems (session.getSessionMap()));
}

BENCHMARK (BM_loadSessionState)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_mapValidityAlone)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
