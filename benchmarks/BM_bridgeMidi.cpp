// "/midi" from a peer process through the bridge to its recording MIDI source,
// beside the bare hop from the same peer process to a plain peer, in one run.
//
// A sender process (build/tools/vq_midi_sender) plays 10,000 numbered messages,
// one every 500 us, first to a bare peer and then to the bridge's main
// component, both in this process. Each message's way is timed on the steady
// clock, which both processes share: from just before the sender hands it to
// its peer, to the bare peer's "/midi" listener, or to the moment the bridge's
// virtual source (the recording output that VQ_MIDI_OUTPUT_FILE names) has
// written and flushed its line. The figures to watch are the p50 and p99 of
// both ways and what the bridge adds at p99 (goal: under 2 ms).
//
// Opens sockets: run it through scripts/private-net (under xvfb-run, as the
// bridge's window content is a component).

#include "MessageThreadMain.h"
#include "bridge/MainComponent.h"
#include "bridge/midi/SystemMidiPorts.h"
#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int messageCount = 10000;
constexpr int intervalUs = 500;

long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/** The sender numbers message i by its bytes; -1 for anything else. */
int indexOf (const juce::MidiMessage& message)
{
    if (!message.isController())
        return -1;

    return (message.getChannel() - 1) * 16384 + message.getControllerNumber() * 128 + message.getControllerValue();
}

/** When each numbered message arrived; any thread notes, one run at a time. */
struct Arrivals
{
    Arrivals()
        : at ((size_t)messageCount)
    {
    }

    void reset()
    {
        for (auto& a : at)
            a = 0;

        count = 0;
    }

    void note (const juce::MidiMessage& message)
    {
        const auto now = steadyNs();
        const auto index = indexOf (message);

        if (index < 0 || index >= messageCount)
            return;

        at[(size_t)index] = now;
        ++count;
    }

    std::vector<std::atomic<long long>> at;
    std::atomic<int> count{0};
};

/** The recording output, timed once it has written its line. */
class TimedOutput : public MidiOutputPort
{
public:
    TimedOutput (std::unique_ptr<MidiOutputPort> innerToUse, Arrivals& arrivalsToUse)
        : inner (std::move (innerToUse))
        , arrivals (arrivalsToUse)
    {
    }

    juce::String getName() const override { return inner->getName(); }
    juce::String getIdentifier() const override { return inner->getIdentifier(); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        inner->sendMessageNow (message);
        arrivals.note (message);
    }

private:
    std::unique_ptr<MidiOutputPort> inner;
    Arrivals& arrivals;
};

class TimedPorts : public SystemMidiPorts
{
public:
    explicit TimedPorts (Arrivals& arrivalsToUse)
        : arrivals (arrivalsToUse)
    {
    }

    std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String& name) override
    {
        auto output = SystemMidiPorts::createVirtualOutput (name);
        return output != nullptr ? std::make_unique<TimedOutput> (std::move (output), arrivals) : nullptr;
    }

private:
    Arrivals& arrivals;
};

/** The bare hop's end: a plain peer that notes each "/midi" as it decodes it. */
class BareReceiver final : public vq_networking::Peer
{
public:
    explicit BareReceiver (Arrivals& arrivals)
        : listener (*this,
                    [&arrivals] (const vq_networking::MidiMessage& m, const juce::Uuid&) { arrivals.note (m.midi); })
    {
        addOSCMessageListener (&listener);
        connect();
    }

    ~BareReceiver() override
    {
        disconnect();
        removeOSCMessageListener (&listener);
    }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"BARE-RECEIVER", {1, 0, 0}, false}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

private:
    OSCMessageListenerT<vq_networking::MidiMessage> listener;
};

/** The sender process, its standard input and output as lines. */
class SenderProcess
{
public:
    SenderProcess()
    {
        const auto program = juce::String (std::getenv ("VQ_BUILD_DIR")) + "/tools/vq_midi_sender";
        int out[2], in[2];

        if (::pipe (out) != 0 || ::pipe (in) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);

        for (int fd : {out[0], out[1], in[0], in[1]})
            posix_spawn_file_actions_addclose (&actions, fd);

        std::string path = program.toStdString(), nameFlag = "--name", name = "KLOM midi sender";
        char* argv[] = {path.data(), nameFlag.data(), name.data(), nullptr};

        if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (out[1]);
        ::close (in[0]);
        output = out[0];
        input = in[1];
    }

    ~SenderProcess()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }

        ::close (output);
        ::close (input);
    }

    /** A whole line when one is there, without waiting. */
    std::optional<juce::String> takeLine()
    {
        pollfd fd{output, POLLIN, 0};

        while (::poll (&fd, 1, 0) > 0)
        {
            char c = 0;

            if (::read (output, &c, 1) != 1)
                break;

            if (c == '\n')
            {
                auto line = juce::String (pending);
                pending.clear();
                return line;
            }

            pending += c;
        }

        return std::nullopt;
    }

    /** Waits for a line that starts with the prefix, running the message loop. */
    std::optional<juce::String> waitForLine (const juce::String& prefix, int timeoutMs)
    {
        std::optional<juce::String> found;
        vq_test::pumpUntil (
            [&]
            {
                while (auto line = takeLine())
                    if (line->startsWith (prefix) || line->startsWith ("VQ_ERR"))
                        found = line;

                return found.has_value();
            },
            timeoutMs);
        return found;
    }

    bool writeLine (const juce::String& line)
    {
        const auto text = (line + "\n").toStdString();
        return ::write (input, text.data(), text.size()) == (ssize_t)text.size();
    }

    bool isRunning() const { return pid > 0; }

private:
    pid_t pid = -1;
    int output = -1, input = -1;
    std::string pending;
};

struct Figures
{
    double p50Us = 0, p99Us = 0;
    int lost = 0;
};

/** Plays the whole run to the named peer and measures it. */
std::optional<Figures> figuresOf (const Arrivals& arrivals, const juce::StringArray& sentLines)
{
    std::vector<double> latencies;
    Figures figures;

    for (int i = 0; i < messageCount; ++i)
    {
        const auto arrived = arrivals.at[(size_t)i].load();

        if (arrived == 0)
        {
            ++figures.lost;
            continue;
        }

        latencies.push_back ((double)(arrived - sentLines[i].getLargeIntValue()) / 1000.0);
    }

    if (latencies.empty())
        return std::nullopt;

    std::sort (latencies.begin(), latencies.end());
    const auto at = [&] (double q)
    { return latencies[(size_t)std::min ((double)latencies.size() - 1, q * (double)latencies.size())]; };
    figures.p50Us = at (0.50);
    figures.p99Us = at (0.99);
    return figures;
}

/** Plays the whole run to the named peer; the send times come back in the file. */
std::optional<juce::StringArray> playTo (SenderProcess& sender, Arrivals& arrivals, const juce::String& target,
                                         const juce::File& timesFile)
{
    arrivals.reset();
    sender.writeLine ("send " + target + " " + juce::String (messageCount) + " " + juce::String (intervalUs) + " " +
                      timesFile.getFullPathName());

    const auto done = sender.waitForLine ("VQ_SENT", 120000);

    if (!done.has_value() || !done->startsWith ("VQ_SENT"))
        return std::nullopt;

    // The last ones are still under way: they get a generous while.
    vq_test::pumpUntil ([&] { return arrivals.count.load() >= messageCount; }, 10000);

    juce::StringArray sentLines;
    sentLines.addLines (timesFile.loadFileAsString());
    sentLines.removeEmptyStrings();

    if (sentLines.size() != messageCount)
        return std::nullopt;

    return sentLines;
}

void BM_MidiThroughBridgeBesideBareHop (benchmark::State& state)
{
    vq_test::TemporaryFolder home;
    ::setenv ("XDG_DATA_HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("VQ_MIDI_OUTPUT_FILE", (home / "recorded-midi.txt").getFullPathName().toRawUTF8(), 1);
    ::setenv ("USBMUXD_SOCKET_ADDRESS", (home / "no-usbmuxd").getFullPathName().toRawUTF8(), 1);

    Arrivals bareArrivals, bridgeArrivals, intoBridgeArrivals;
    TimedPorts ports (bridgeArrivals);
    MainComponent::Services services;
    services.midiPorts = &ports;
    MainComponent bridge (services);
    BareReceiver bare (bareArrivals);

    // Beside the bridge's own "/midi" listener: when the message has reached
    // the bridge's process, so that the run splits into the hop and the rest.
    vq_networking::Peer::OSCMessageListenerT<vq_networking::MidiMessage> intoBridge (
        bridge, [&] (const vq_networking::MidiMessage& m, const juce::Uuid&) { intoBridgeArrivals.note (m.midi); });
    bridge.addOSCMessageListener (&intoBridge);

    if (!bridge.isForwardingMidi())
    {
        state.SkipWithError ("the bridge's recording source did not open");
        return;
    }

    SenderProcess sender;

    if (!sender.isRunning() || !sender.waitForLine ("VQ_MIDI_SENDER", 20000).has_value())
    {
        state.SkipWithError ("the sender process did not start");
        return;
    }

    for (auto _ : state)
    {
        const auto bareSent = playTo (sender, bareArrivals, "BARE-RECEIVER", home / "bare-sent.txt");
        const auto bridgeSent = playTo (sender, bridgeArrivals, "VANTORQUELL", home / "bridge-sent.txt");

        if (!bareSent.has_value() || !bridgeSent.has_value())
        {
            state.SkipWithError ("a run did not complete");
            break;
        }

        const auto bareFigures = figuresOf (bareArrivals, *bareSent);
        const auto bridgeFigures = figuresOf (bridgeArrivals, *bridgeSent);
        const auto intoBridgeFigures = figuresOf (intoBridgeArrivals, *bridgeSent);

        if (!bareFigures.has_value() || !bridgeFigures.has_value() || !intoBridgeFigures.has_value())
        {
            state.SkipWithError ("nothing arrived");
            break;
        }

        state.counters["bare_p50_us"] = bareFigures->p50Us;
        state.counters["bare_p99_us"] = bareFigures->p99Us;
        state.counters["bridge_p50_us"] = bridgeFigures->p50Us;
        state.counters["bridge_p99_us"] = bridgeFigures->p99Us;
        state.counters["added_p99_us"] = bridgeFigures->p99Us - bareFigures->p99Us;
        state.counters["into_bridge_p50_us"] = intoBridgeFigures->p50Us;
        state.counters["into_bridge_p99_us"] = intoBridgeFigures->p99Us;
        state.counters["lost"] = bareFigures->lost + bridgeFigures->lost;
    }

    bridge.removeOSCMessageListener (&intoBridge);
}

BENCHMARK (BM_MidiThroughBridgeBesideBareHop)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_BUILD_DIR", VQ_DEFAULT_BUILD_DIR, 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
