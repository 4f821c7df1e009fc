// One "/midi" note-on from one probe process to another: from the send call in
// the sender to the receiver's sound source at the end of the pad's pipeline,
// less the time the note waited for its audio block. Beside it, plain TCP
// sockets carrying the same framed bytes one way between two processes.
// p50 and p99 over 10,000 notes each, sent one at a time (goal: a p99 under
// 1 ms, and the peer path at most twice the plain one). Both paths send at
// most one note every 3 ms, as played notes come, so that both rest alike
// between notes; the plain pair fed back to back, and with its two processes
// kept on two CPUs, is printed beside them.
// Opens sockets: run it through scripts/private-net.

#include "tests/tools/ProbeAudio.h"
#include "tests/vq_networking/ProbeProcess.h"

#include "vq_networking/messages/MidiMessage.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr int notes = 10000;
constexpr int warmUpNotes = 200;

struct Percentiles
{
    double p50Us = 0.0;
    double p99Us = 0.0;
};

std::optional<Percentiles> peerPath, plainPath, plainBackToBack, plainAcrossCpus;

/** Holds each note back until 3 ms after the one before it, as a player's
    notes come: every note then finds both processes at rest. */
class NotePacer
{
public:
    explicit NotePacer (std::chrono::microseconds periodToUse)
        : period (periodToUse)
    {
    }

    void waitForNextNote()
    {
        if (period.count() <= 0)
            return;

        std::this_thread::sleep_until (next);
        next = std::max (next, std::chrono::steady_clock::now()) + period;
    }

private:
    std::chrono::microseconds period;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
};

constexpr std::chrono::microseconds notePeriod{3000};

Percentiles percentilesOf (std::vector<std::int64_t> hopsNs)
{
    std::sort (hopsNs.begin(), hopsNs.end());
    const auto at = [&hopsNs] (double fraction)
    { return (double)hopsNs[(size_t)std::min ((double)hopsNs.size() - 1, fraction * (double)hopsNs.size())] / 1000.0; };
    return {at (0.50), at (0.99)};
}

void report (benchmark::State& state, const Percentiles& p)
{
    state.counters["p50_us"] = p.p50Us;
    state.counters["p99_us"] = p.p99Us;
    state.counters["notes"] = notes;
}

/** The saved state of a plug-in whose pad (note 36) plays the sound source "kick". */
juce::String savedState()
{
    const auto author = juce::String ("00112233445566778899aabbccddeeff");
    return "<SYSTEMIC_PROCESSOR peerUuid=\"" + author +
           "\" room=\"1\"><VT_SYNC_STATE><STATE><MAP connection=\"P2P\"><TOUCHFIELD>"
           "<PLUGIN pluginId=\"0\" peerUuid=\"" +
           author +
           "\"><PAD widgetId=\"1\"><TOUCH pipelineId=\"1\" note=\"36\"><NOTE note=\"60\"/>"
           "<SOUND_SOURCE id=\"kick\"/></TOUCH></PAD></PLUGIN></TOUCHFIELD></MAP></STATE>"
           "</VT_SYNC_STATE></SYSTEMIC_PROCESSOR>";
}

std::int64_t valueAfter (const juce::String& line, const juce::String& key)
{
    return line.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
}

/** The parts of one hop: the send call to the "/midi" listener, and the
    audio block's start to the engine. */
std::vector<std::int64_t> networkParts, routineParts;

/** Sends one note-on; the hop in nanoseconds, or nothing when it did not arrive
    in time. Each note has a velocity of its own, so that a note that arrives
    after its time was up is not taken for the next one. */
std::optional<std::int64_t> sendOne (vq_test::ProbeProcess& sender, vq_test::ProbeProcess& receiver,
                                     const juce::String& receiverUuid, int timeoutMs)
{
    static int velocity = 0;
    velocity = velocity % 127 + 1;
    const auto velocityHex = juce::String::toHexString (velocity).paddedLeft ('0', 2);

    if (!sender.writeLine ("midi " + receiverUuid + " 9024" + velocityHex))
        return std::nullopt;

    const auto answer = sender.readLine();

    if (!answer.has_value() || !answer->startsWith ("VQ_SENT t="))
        return std::nullopt;

    const auto sentNs = valueAfter (*answer, "t=");
    const auto hop = receiver.waitForLine ([&velocityHex] (const juce::String& line)
                                           { return line.startsWith ("VQ_HOP ") && line.endsWith (velocityHex); },
                                           timeoutMs);

    if (!hop.has_value())
        return std::nullopt;

    const auto arrival = valueAfter (*hop, "arrival=");
    const auto block = valueAfter (*hop, "block=");
    const auto engine = valueAfter (*hop, "engine=");

    // An arrival from before the send is an earlier note's: the block started
    // before this note's arrival was noted, so it did not wait.
    const auto waitedForBlock = arrival >= sentNs && block > arrival ? block - arrival : 0;

    if (arrival >= sentNs)
        networkParts.push_back (arrival - sentNs);

    routineParts.push_back (engine - block);
    return engine - sentNs - waitedForBlock;
}

void BM_peerMidiHop (benchmark::State& state)
{
    vq_test::TemporaryFolder folder ("vq-midi-hop");
    const auto stateFile = folder / "state.xml";
    stateFile.replaceWithText (savedState());

    vq_test::ProbeProcess receiver ({"--session", "--name", "KLOM", "--holder", "--state", stateFile.getFullPathName(),
                                     "--engine", "kick", "--hop-trace"});
    vq_test::ProbeProcess sender ({"--name", "KLOM hop sender", "--send-midi"});
    const auto receiverStart = receiver.readStartLine();

    if (!receiverStart.has_value() || !sender.readStartLine().has_value())
    {
        state.SkipWithError ("the probes did not start");
        return;
    }

    // Until the receiver has restored its map and met the sender, notes go nowhere.
    const auto end = juce::Time::getMillisecondCounter() + 90000;

    while (!sendOne (sender, receiver, receiverStart->uuid, 1000).has_value())
    {
        if (juce::Time::getMillisecondCounter() > end)
        {
            state.SkipWithError ("no note reached the receiver's engine");
            return;
        }
    }

    NotePacer pacer (notePeriod);

    for (auto _ : state)
    {
        for (int i = 0; i < warmUpNotes; ++i)
        {
            pacer.waitForNextNote();
            sendOne (sender, receiver, receiverStart->uuid, 5000);
        }

        std::vector<std::int64_t> hops;
        hops.reserve (notes);
        networkParts.clear();
        routineParts.clear();

        while ((int)hops.size() < notes)
        {
            pacer.waitForNextNote();
            const auto hop = sendOne (sender, receiver, receiverStart->uuid, 5000);

            if (!hop.has_value())
            {
                state.SkipWithError ("a note was lost");
                return;
            }

            hops.push_back (*hop);
        }

        peerPath = percentilesOf (std::move (hops));
    }

    report (state, *peerPath);

    // Where the time goes, when the goal is missed.
    if (!networkParts.empty())
    {
        const auto network = percentilesOf (networkParts);
        state.counters["to_listener_p50_us"] = network.p50Us;
        state.counters["to_listener_p99_us"] = network.p99Us;
    }

    const auto routine = percentilesOf (routineParts);
    state.counters["in_block_p50_us"] = routine.p50Us;
    state.counters["in_block_p99_us"] = routine.p99Us;

    sender.stop();
    receiver.stop();
}

bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t)written;
    }

    return true;
}

bool readAll (int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*> (data);

    while (size > 0)
    {
        const auto got = ::read (fd, bytes, size);

        if (got <= 0)
            return false;

        bytes += got;
        size -= (size_t)got;
    }

    return true;
}

/** The receiving process: reads frames and writes the time each one was whole. */
[[noreturn]] void receiveFrames (int listening, int times)
{
    const auto connection = ::accept (listening, nullptr, nullptr);
    const int one = 1;
    ::setsockopt (connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    std::vector<char> payload;

    for (;;)
    {
        unsigned char length[4];

        if (!readAll (connection, length, 4))
            break;

        payload.resize (((size_t)length[0] << 24) | ((size_t)length[1] << 16) | ((size_t)length[2] << 8) | length[3]);

        if (!readAll (connection, payload.data(), payload.size()))
            break;

        const auto receivedNs = vq_probe::monotonicNs();

        if (!writeAll (times, &receivedNs, sizeof (receivedNs)))
            break;
    }

    ::_exit (0);
}

/** Two CPUs this process may run on, for a pair kept apart; none when it has only one. */
std::optional<std::pair<int, int>> twoCpus()
{
    cpu_set_t allowed;

    if (::sched_getaffinity (0, sizeof (allowed), &allowed) != 0 || CPU_COUNT (&allowed) < 2)
        return std::nullopt;

    std::vector<int> cpus;

    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
            cpus.push_back (cpu);

    return std::make_pair (cpus.front(), cpus.back());
}

bool pinTo (int cpu)
{
    cpu_set_t only;
    CPU_ZERO (&only);
    CPU_SET (cpu, &only);
    return ::sched_setaffinity (0, sizeof (only), &only) == 0;
}

/** Where the two processes of the plain pair run. */
enum class Placement
{
    wherever, // as the scheduler likes: it keeps two processes that wake each other on one CPU
    apart     // one CPU each: every note wakes a thread on another CPU, as on the peer path
};

/** The plain pair: one note at a time, at most one per `period` (none: back to back). */
void runPlainPair (benchmark::State& state, std::chrono::microseconds period, std::optional<Percentiles>& result,
                   Placement placement = Placement::wherever)
{
    const auto cpus = placement == Placement::apart ? twoCpus() : std::nullopt;

    if (placement == Placement::apart && !cpus.has_value())
    {
        state.SkipWithError ("one CPU only");
        return;
    }

    cpu_set_t ownCpus;
    ::sched_getaffinity (0, sizeof (ownCpus), &ownCpus);

    // The same framed bytes as the peer path's note-on.
    const auto payload =
        vq_networking::MidiMessage (juce::MidiMessage (0x90, 0x24, (juce::uint8)0x64), juce::Time::getCurrentTime())
            .toMemoryBlock();
    std::vector<unsigned char> frame{(unsigned char)(payload.getSize() >> 24), (unsigned char)(payload.getSize() >> 16),
                                     (unsigned char)(payload.getSize() >> 8), (unsigned char)payload.getSize()};
    frame.insert (frame.end(), (const unsigned char*)payload.getData(),
                  (const unsigned char*)payload.getData() + payload.getSize());

    const auto listening = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t addressSize = sizeof (address);
    int times[2];

    if (listening < 0 || ::bind (listening, (sockaddr*)&address, sizeof (address)) != 0 ||
        ::listen (listening, 1) != 0 || ::getsockname (listening, (sockaddr*)&address, &addressSize) != 0 ||
        ::pipe (times) != 0)
    {
        state.SkipWithError ("no listening socket");
        return;
    }

    const auto child = ::fork();

    if (child == 0)
    {
        ::close (times[0]);

        if (cpus.has_value())
            pinTo (cpus->second);

        receiveFrames (listening, times[1]);
    }

    if (cpus.has_value())
        pinTo (cpus->first);

    ::close (times[1]);
    ::close (listening);

    const auto connection = ::socket (AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt (connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));

    if (::connect (connection, (sockaddr*)&address, sizeof (address)) != 0)
    {
        state.SkipWithError ("no connection");
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
        return;
    }

    const auto sendOneFrame = [&]() -> std::optional<std::int64_t>
    {
        const auto sentNs = vq_probe::monotonicNs();
        std::int64_t receivedNs = 0;

        if (!writeAll (connection, frame.data(), frame.size()) || !readAll (times[0], &receivedNs, sizeof (receivedNs)))
            return std::nullopt;

        return receivedNs - sentNs;
    };

    NotePacer pacer (period);

    for (auto _ : state)
    {
        std::vector<std::int64_t> hops;
        hops.reserve (notes);

        for (int i = 0; i < warmUpNotes + notes; ++i)
        {
            pacer.waitForNextNote();
            const auto hop = sendOneFrame();

            if (!hop.has_value())
            {
                state.SkipWithError ("the receiving process stopped");
                break;
            }

            if (i >= warmUpNotes)
                hops.push_back (*hop);
        }

        if ((int)hops.size() == notes)
            result = percentilesOf (std::move (hops));
    }

    ::close (connection);
    ::close (times[0]);
    ::waitpid (child, nullptr, 0);
    ::sched_setaffinity (0, sizeof (ownCpus), &ownCpus);

    if (result.has_value())
        report (state, *result);
}

void BM_plainTcpHop (benchmark::State& state) { runPlainPair (state, notePeriod, plainPath); }

/** Never idle between notes: how fast the kernel path is at its best. */
void BM_plainTcpHopBackToBack (benchmark::State& state)
{
    runPlainPair (state, std::chrono::microseconds (0), plainBackToBack);
}

/** Each process on a CPU of its own: the plain pair's hop when it too must
    wake a thread on another CPU. */
void BM_plainTcpHopAcrossCpus (benchmark::State& state)
{
    runPlainPair (state, notePeriod, plainAcrossCpus, Placement::apart);
}

BENCHMARK (BM_peerMidiHop)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_plainTcpHop)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_plainTcpHopBackToBack)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_plainTcpHopAcrossCpus)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27900", 0);
    ::setenv ("VQ_BUILD_DIR", VQ_DEFAULT_BUILD_DIR, 0);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (peerPath.has_value() && plainPath.has_value())
        std::printf ("peer path p50 %.1f us, p99 %.1f us; plain TCP (one note per 3 ms, as the peer path) p50 %.1f us, "
                     "p99 %.1f us; p50 ratio %.2f, p99 ratio %.2f (goal: p99 under 1000 us, ratio at most 2)\n",
                     peerPath->p50Us, peerPath->p99Us, plainPath->p50Us, plainPath->p99Us,
                     peerPath->p50Us / plainPath->p50Us, peerPath->p99Us / plainPath->p99Us);

    if (plainBackToBack.has_value())
        std::printf ("plain TCP back to back p50 %.1f us, p99 %.1f us\n", plainBackToBack->p50Us,
                     plainBackToBack->p99Us);

    if (plainAcrossCpus.has_value())
        std::printf ("plain TCP with each process on a CPU of its own (one note per 3 ms) p50 %.1f us, p99 %.1f us\n",
                     plainAcrossCpus->p50Us, plainAcrossCpus->p99Us);

    // The scheduler runs the plain pair's two processes on one CPU, as each
    // wakes the other right before it waits. The receiving peer's network
    // thread runs in real time and wakes on the CPU it last ran on, so each
    // note wakes a CPU that may be asleep: the pair kept on two CPUs does the same.
    if (peerPath.has_value() && plainAcrossCpus.has_value())
        std::printf ("peer path against plain TCP on two CPUs: p50 ratio %.2f, p99 ratio %.2f\n",
                     peerPath->p50Us / plainAcrossCpus->p50Us, peerPath->p99Us / plainAcrossCpus->p99Us);

    return 0;
}
