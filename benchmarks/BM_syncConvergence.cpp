// A room of 8 or 16 sync probes (vq_peer_probe --sync, each its own process)
// holding one session map of about 1000 elements: 100 edits made at once,
// spread over the probes (pads added, values overwritten, new properties),
// then the time until every probe shows one digest. Goals: 8 probes within
// 2 s, 16 within 3 s, and no whole tree sent once they agree.
//
// Counters: wholeTrees and requests until agreement, and wholeTreesAfter,
// those sent in the three seconds after it (all from the probes' once-a-second
// log lines). The time is taken from the moment each probe printed its last
// digest, so polling the probes adds nothing to it; the probes look at their
// tree every 100 ms.
// VQ_SYNC_KEEP_LOGS=DIR keeps the probes' logs (see below).
// Opens sockets: run it through scripts/private-net.

#include "tests/vq_networking/ProbeProcess.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

namespace
{
constexpr int pluginsInMap = 16;
constexpr int padsPerPlugin = 60;
constexpr int editsInBurst = 100;

juce::String mapXml()
{
    juce::ValueTree touchField ("TOUCHFIELD");

    for (int p = 0; p < pluginsInMap; ++p)
    {
        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("pluginId", p + 1, nullptr);

        for (int w = 0; w < padsPerPlugin; ++w)
            plugin.appendChild (
                juce::ValueTree ("PAD").setProperty ("widgetId", w, nullptr).setProperty ("v", 0, nullptr), nullptr);

        touchField.appendChild (plugin, nullptr);
    }

    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);
    map.appendChild (touchField, nullptr);
    return map.toXmlString (juce::XmlElement::TextFormat().singleLine());
}

/** One probe, the last digest it printed and when (read as it comes, by a
    thread of its own, so that the time is the probe's and not the poll's). */
class ConvergenceProbe
{
public:
    ConvergenceProbe (const juce::File& tree, const juce::File& logs)
        : process (
              [&]
              {
                  juce::StringArray arguments{"--sync", "--log-dir", logs.getFullPathName()};

                  if (tree != juce::File())
                      arguments.addArray ({"--tree", tree.getFullPathName()});

                  return arguments;
              }())
    {
        started = process.readStartLine().has_value();

        process.onLine = [this] (const juce::String& line)
        {
            const std::scoped_lock hold (lock);

            if (line.startsWith ("VQ_SYNC digest="))
            {
                digest = line.fromFirstOccurrenceOf ("=", false, false);
                digestAtMs = juce::Time::getMillisecondCounterHiRes();
            }
            else if (line.startsWith ("VQ_OK") || line.startsWith ("VQ_ERR"))
            {
                ++answers;
            }
        };

        reader = std::thread (
            [this]
            {
                while (!stopping)
                    if (!process.waitForLine ([] (const juce::String&) { return false; }, 200).has_value() &&
                        !process.isRunning())
                        return;
            });
    }

    ~ConvergenceProbe()
    {
        stopping = true;

        if (reader.joinable())
            reader.join();
    }

    bool writeLine (const juce::String& line) { return process.writeLine (line); }

    juce::String currentDigest() const
    {
        const std::scoped_lock hold (lock);
        return digest;
    }

    double lastDigestMs() const
    {
        const std::scoped_lock hold (lock);
        return digestAtMs;
    }

    int answered() const
    {
        const std::scoped_lock hold (lock);
        return answers;
    }

    bool started = false;

private:
    vq_test::ProbeProcess process;
    mutable std::mutex lock;
    juce::String digest;
    double digestAtMs = 0;
    int answers = 0;
    std::atomic<bool> stopping{false};
    std::thread reader;
};

using Probes = std::vector<std::unique_ptr<ConvergenceProbe>>;

bool agreed (const Probes& probes)
{
    const auto first = probes.front()->currentDigest();

    for (const auto& probe : probes)
        if (first.isEmpty() || probe->currentDigest() != first)
            return false;

    return true;
}

int answered (const Probes& probes)
{
    int count = 0;

    for (const auto& probe : probes)
        count += probe->answered();

    return count;
}

/** Waits until every probe shows one digest and the edits are answered, or the time is up. */
bool waitForAgreement (const Probes& probes, int answers, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (answered (probes) >= answers && agreed (probes))
            return true;

        juce::Thread::sleep (5);
    }

    return false;
}

/** Whole trees sent and asked for, as the probes' once-a-second log lines
    stamped within [fromMs, toMs) count them (wall-clock milliseconds). */
struct WholeTreeCount
{
    int sent = 0, asked = 0;
};

WholeTreeCount wholeTreesLogged (const juce::File& logs, juce::int64 fromMs, juce::int64 toMs)
{
    static const std::regex trafficLine (
        R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) .* (\d+) whole trees sent \(\d+ asked for\), (\d+) asked for)");
    WholeTreeCount count;

    for (const auto& line : juce::StringArray::fromLines (vq_test::logText (logs)))
    {
        // Only the traffic lines, and short ones: the library's regex recurses
        // per character and a long trace line would exhaust the stack.
        if (!line.contains ("whole trees sent") || line.length() > 1000)
            continue;

        std::smatch match;
        const auto text = line.toStdString();

        if (!std::regex_search (text, match, trafficLine))
            continue;

        const auto number = [&match] (size_t i) { return std::stoi (match[i]); };
        const auto stampMs =
            juce::Time (number (1), number (2) - 1, number (3), number (4), number (5), number (6), number (7), true)
                .toMilliseconds();

        if (stampMs >= fromMs && stampMs < toMs)
        {
            count.sent += number (8);
            count.asked += number (9);
        }
    }

    return count;
}

void BM_SyncConvergenceAfterBurst (benchmark::State& state)
{
    const auto numProbes = (int)state.range (0);
    double wholeTrees = 0, requests = 0, wholeTreesAfter = 0;

    for (auto _ : state)
    {
        vq_test::TemporaryFolder folder;
        const auto mapFile = folder / "map.xml";
        mapFile.replaceWithText (mapXml());
        const auto logs = folder / "logs";
        logs.createDirectory();

        Probes probes;

        for (int i = 0; i < numProbes; ++i)
        {
            probes.push_back (std::make_unique<ConvergenceProbe> (i == 0 ? mapFile : juce::File(),
                                                                  logs.getChildFile ("p" + juce::String (i))));

            if (!probes.back()->started)
            {
                state.SkipWithError ("a probe did not start");
                return;
            }
        }

        // All hold the map, and the traffic of meeting has died down.
        if (!waitForAgreement (probes, 0, 60000))
        {
            state.SkipWithError ("the probes never agreed on the map");
            return;
        }

        juce::Thread::sleep (3000);

        // Each repetition bursts other edits: the first as ever, the next from
        // the following seeds.
        static unsigned burstSeed = 11;
        std::mt19937 random (burstSeed++);
        const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };
        const auto burstStart = juce::Time::getMillisecondCounterHiRes();
        const auto burstStartWallMs = juce::Time::currentTimeMillis();

        for (int edit = 0; edit < editsInBurst; ++edit)
        {
            const auto plugin = juce::String (pick (pluginsInMap));
            const auto pad = juce::String (pick (padsPerPlugin));
            juce::String line;

            switch (pick (3))
            {
            case 0:
                line = "add 0," + plugin + " -1 <PAD widgetId=\"" + juce::String (1000 + edit) + "\"/>";
                break;
            case 1:
                line = "set 0," + plugin + "," + pad + " v int " + juce::String (pick (1000));
                break;
            default:
                line = "set 0," + plugin + "," + pad + " n" + juce::String (pick (5)) + " int " +
                       juce::String (pick (1000));
                break;
            }

            probes[(size_t)(edit % numProbes)]->writeLine (line);
        }

        if (!waitForAgreement (probes, editsInBurst, 120000))
        {
            state.SkipWithError ("the probes did not agree within two minutes of the burst");
            return;
        }

        // Three seconds to see that nothing travels once they agree.
        juce::Thread::sleep (4500);

        if (!agreed (probes))
        {
            state.SkipWithError ("the probes came apart after agreeing");
            return;
        }

        // Until the last digest any probe printed: one that agreed for a
        // moment and changed again counts from its last change.
        auto lastDigestMs = burstStart;

        for (const auto& probe : probes)
            lastDigestMs = std::max (lastDigestMs, probe->lastDigestMs());

        state.SetIterationTime ((lastDigestMs - burstStart) / 1000.0);

        // A log line counts the second before it: the one stamped in the
        // second after agreement still belongs to the burst.
        const auto agreedWallMs = burstStartWallMs + (juce::int64) (lastDigestMs - burstStart);
        const auto during = wholeTreesLogged (logs, burstStartWallMs, agreedWallMs + 1000);
        const auto after = wholeTreesLogged (logs, agreedWallMs + 1000, agreedWallMs + 4000);
        // VQ_SYNC_KEEP_LOGS=DIR keeps the probes' logs of each run there, to
        // read why whole trees were sent and asked for.
        if (const auto keep = juce::SystemStats::getEnvironmentVariable ("VQ_SYNC_KEEP_LOGS", {}); keep.isNotEmpty())
            logs.copyDirectoryTo (juce::File (keep).getChildFile (juce::String (numProbes) + "-" +
                                                                  juce::String (juce::Time::currentTimeMillis())));

        wholeTrees += during.sent;
        requests += during.asked;
        wholeTreesAfter += after.sent;
    }

    state.counters["wholeTrees"] = benchmark::Counter (wholeTrees, benchmark::Counter::kAvgIterations);
    state.counters["requests"] = benchmark::Counter (requests, benchmark::Counter::kAvgIterations);
    state.counters["wholeTreesAfter"] = benchmark::Counter (wholeTreesAfter, benchmark::Counter::kAvgIterations);
}

BENCHMARK (BM_SyncConvergenceAfterBurst)
    ->Arg (8)
    ->Arg (16)
    ->Iterations (1)
    ->Repetitions (5)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27710", 0);
    ::setenv ("VQ_BUILD_DIR", VQ_DEFAULT_BUILD_DIR, 0);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
