#include "vq_networking/TcpTestSupport.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace vq_networking;
using namespace vq_networking::test;

namespace
{
constexpr int portA = 40400;
constexpr int portB = 40401;
constexpr int rawPort = 40402;

//==============================================================================
/** Every gathering write the sockets of one factory were asked to make: by
    which thread, how many bytes were offered and how many were taken. */
struct WriteLog
{
    struct Entry
    {
        std::thread::id thread;
        int offered = 0;
        int taken = 0;
    };

    void add (Entry entry)
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries.push_back (entry);
    }

    std::vector<Entry> copy() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return entries;
    }

    size_t size() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return entries.size();
    }

    /** The writes made by the thread, from the index'th entry on. */
    std::vector<Entry> byThread (std::thread::id thread, size_t fromIndex = 0) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<Entry> found;

        for (size_t i = fromIndex; i < entries.size(); ++i)
            if (entries[i].thread == thread)
                found.push_back (entries[i]);

        return found;
    }

    mutable std::mutex lock;
    std::vector<Entry> entries;
};

/** A real socket that notes each of its writes in a WriteLog. */
class NotingSocket : public TcpSocketInterface
{
public:
    NotingSocket (std::unique_ptr<TcpSocketInterface> socketToUse, std::shared_ptr<WriteLog> logToUse)
        : inner (std::move (socketToUse))
        , log (std::move (logToUse))
    {
    }

    bool createListener (int port, const juce::String& host) override { return inner->createListener (port, host); }

    std::unique_ptr<TcpSocketInterface> waitForNextConnection() const override
    {
        auto accepted = inner->waitForNextConnection();
        return accepted != nullptr ? std::make_unique<NotingSocket> (std::move (accepted), log) : nullptr;
    }

    bool connect (const juce::String& host, int port, int timeoutMs) override
    {
        return inner->connect (host, port, timeoutMs);
    }
    int write (const void* data, int size) override { return note (size, inner->write (data, size)); }
    int read (void* buffer, int size, bool block) override { return inner->read (buffer, size, block); }
    int waitUntilReady (bool reading, int timeoutMs) override { return inner->waitUntilReady (reading, timeoutMs); }

    int writePieces (const Piece* pieces, int count) override
    {
        int offered = 0;

        for (int i = 0; i < count; ++i)
            offered += pieces[i].size;

        return note (offered, inner->writePieces (pieces, count));
    }

    int readAvailable (void* first, int firstSize, void* second, int secondSize) override
    {
        return inner->readAvailable (first, firstSize, second, secondSize);
    }

    bool isConnected() const override { return inner->isConnected(); }
    const juce::String& getHostName() const override { return inner->getHostName(); }
    void close() override { inner->close(); }
    int getRawSocketHandle() const override { return inner->getRawSocketHandle(); }

private:
    int note (int offered, int taken)
    {
        if (offered > 0)
            log->add ({std::this_thread::get_id(), offered, taken});

        return taken;
    }

    std::unique_ptr<TcpSocketInterface> inner;
    std::shared_ptr<WriteLog> log;
};

class NotingFactory : public TcpSocketFactoryInterface
{
public:
    explicit NotingFactory (std::shared_ptr<WriteLog> logToUse)
        : log (std::move (logToUse))
    {
    }

    std::unique_ptr<TcpSocketInterface> createSocket() override
    {
        return std::make_unique<NotingSocket> (std::make_unique<JuceTcpSocket>(), log);
    }

private:
    std::shared_ptr<WriteLog> log;
};

//==============================================================================
// Payloads that tell, from their bytes alone, who sent them, in which order,
// and whether they arrived intact.
constexpr size_t labelSize = 9;

char patternByte (uint32_t seed, size_t offset) { return (char)((seed * 2654435761u + offset * 131u) >> 7); }

juce::MemoryBlock labelledPayload (uint8_t sender, uint32_t round, uint32_t number, size_t size)
{
    juce::MemoryBlock block (std::max (size, labelSize));
    auto* bytes = static_cast<char*> (block.getData());
    bytes[0] = (char)sender;
    std::memcpy (bytes + 1, &round, 4);
    std::memcpy (bytes + 5, &number, 4);
    const auto seed = (uint32_t)sender * 1000003u + round * 7919u + number;

    for (size_t i = labelSize; i < block.getSize(); ++i)
        bytes[i] = patternByte (seed, i);

    return block;
}

struct Label
{
    uint8_t sender = 0;
    uint32_t round = 0;
    uint32_t number = 0;
};

/** The payload's label, when every byte after it is what its sender wrote. */
std::optional<Label> readLabel (const void* data, size_t size)
{
    if (size < labelSize)
        return std::nullopt;

    auto* bytes = static_cast<const char*> (data);
    Label label;
    label.sender = (uint8_t)bytes[0];
    std::memcpy (&label.round, bytes + 1, 4);
    std::memcpy (&label.number, bytes + 5, 4);
    const auto seed = (uint32_t)label.sender * 1000003u + label.round * 7919u + label.number;

    for (size_t i = labelSize; i < size; ++i)
        if (bytes[i] != patternByte (seed, i))
            return std::nullopt;

    return label;
}

/** Checks, on the receiving manager thread, that each sender's frames of one
    round arrive intact and in the order sent, and counts them. */
struct LabelledReceiver
{
    void attach (TcpSocket& socket)
    {
        socket.onMessage = [this] (juce::MemoryBlock&& payload, const Address&)
        {
            const auto label = readLabel (payload.getData(), payload.getSize());
            const std::lock_guard<std::mutex> guard (lock);

            if (!label.has_value())
            {
                ++damaged;
            }
            else
            {
                const auto key = std::pair{label->sender, label->round};
                auto next = nextNumber.find (key);

                if (!seen.insert ({label->sender, label->round, label->number}).second)
                    ++repeated;
                else if (next != nextNumber.end() && label->number < next->second)
                    ++outOfOrder;

                nextNumber[key] = label->number + 1;
            }

            ++received;
        };
    }

    std::atomic<size_t> received{0};
    std::mutex lock;
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> nextNumber;
    std::set<std::tuple<uint8_t, uint32_t, uint32_t>> seen;
    int damaged = 0, repeated = 0, outOfOrder = 0;
};

/** How often each of a sender's callbacks ran, and with what result. */
struct CallbackCounts
{
    explicit CallbackCounts (size_t n)
        : calls (n)
    {
    }

    TcpSocket::CompletionCallback make (size_t index)
    {
        return [this, index] (bool ok, const TcpSocketError&)
        {
            ++calls[index];
            ++(ok ? successes : failures);
        };
    }

    std::vector<std::atomic<int>> calls;
    std::atomic<int> successes{0}, failures{0};
};

/** Stops and joins the sending threads however the test ends, before the
    sockets they use go. */
struct JoinOnExit
{
    ~JoinOnExit() { now(); }

    void now() const
    {
        stop = true;

        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
};

/** Lets the calling thread run in real time, as a host's audio callback does. */
bool runInRealTime()
{
    sched_param parameters{};
    parameters.sched_priority = 1;
    return ::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &parameters) == 0;
}

/** Opens the connection from `from` to `to` with one frame and waits until it has arrived. */
bool connect (TcpSocket& from, const Address& to, LabelledReceiver& receiver)
{
    const auto before = receiver.received.load();
    from.sendMessage (labelledPayload (250, 0, 0, 16), to, {}, 0.0);
    return eventually ([&] { return receiver.received.load() > before && from.isConnectedTo (to); }, 20000);
}

std::vector<char> bytesOfBlock (const juce::MemoryBlock& block)
{
    auto* data = static_cast<const char*> (block.getData());
    return {data, data + block.getSize()};
}
} // namespace

//==============================================================================
// A frame the socket takes only in part stays in the outbox for the manager
// thread; the frames sent after it, queued or with callbacks, follow it whole.
TEST (TcpSocketDirectWrite, PartlyTakenFrameIsFollowedByQueuedAndCallbackFramesInOrder)
{
    RawListener listener (rawPort);
    ASSERT_TRUE (listener.listening);

    Outcomes opening, outcomes;
    auto log = std::make_shared<WriteLog>();
    TcpSocket sender (std::make_unique<NotingFactory> (log));
    sender.bindToPort (portA);
    ASSERT_EQ (sender.getState(), TcpSocket::State::listening);

    const Address receiver{"127.0.0.1", rawPort};
    sender.sendMessage (bytesOf ("hello"), receiver, opening.callback(), 0.0);

    auto wire = listener.accept();
    const auto port = portFrame (portA);
    ASSERT_EQ (wire.readFrame(), std::optional (std::vector<char> (port.begin() + 4, port.end())));
    ASSERT_EQ (wire.readFrame(), std::optional (std::vector<char>{'h', 'e', 'l', 'l', 'o'}));
    ASSERT_TRUE (eventually ([&] { return opening.count() == 1 && sender.isConnectedTo (receiver); }));

    // The receiver reads nothing for now, so a frame larger than both sides'
    // buffers is taken only in part. Should the manager thread hold the
    // connection at the moment of sending, the frame is queued instead: it is
    // read, and another is sent.
    constexpr size_t largeSize = 16 << 20;
    const auto self = std::this_thread::get_id();
    std::vector<juce::MemoryBlock> expected;
    int largeFramesSent = 0;

    while (expected.empty() && largeFramesSent < 100)
    {
        auto large = labelledPayload (1, 0, (uint32_t)largeFramesSent, largeSize);
        const auto logged = log->size();
        sender.sendMessage (juce::MemoryBlock (large), receiver, {}, 0.0);
        ++largeFramesSent;

        const auto ownWrites = log->byThread (self, logged);

        if (!ownWrites.empty() && ownWrites.front().taken > 0 && ownWrites.front().taken < ownWrites.front().offered)
        {
            expected.push_back (std::move (large));
            continue;
        }

        const auto frame = wire.readFrame();
        ASSERT_TRUE (frame.has_value());
        ASSERT_EQ (*frame, bytesOfBlock (large));
    }

    ASSERT_FALSE (expected.empty()) << "the sending thread never wrote a frame in part";

    const auto logged = log->size();

    for (uint32_t i = 0; i < 40; ++i)
    {
        auto payload = labelledPayload (2, 0, i, i % 10 == 9 ? (size_t)3 << 20 : 100 + i);
        expected.push_back (payload);
        sender.sendMessage (std::move (payload), receiver,
                            i % 2 == 1 ? outcomes.callback() : TcpSocket::CompletionCallback(), 0.0);
    }

    // The rest of the large frame was still waiting, so none of these could go
    // straight to the socket.
    EXPECT_TRUE (log->byThread (self, logged).empty());

    for (auto& payload : expected)
    {
        const auto frame = wire.readFrame();
        ASSERT_TRUE (frame.has_value());
        ASSERT_EQ (*frame, bytesOfBlock (payload));
    }

    ASSERT_TRUE (eventually ([&] { return outcomes.count() == 20; }));

    for (auto& [ok, error] : outcomes.copy())
        EXPECT_TRUE (ok) << error.message;

    // Counted as if the manager thread had written every frame: the port
    // frame, "hello", the large frames and the forty.
    const auto written = (std::int64_t) (2 + largeFramesSent + 40);
    ASSERT_TRUE (eventually ([&] { return sender.getStats().snapshot().writing.count == written; }));
    const auto snapshot = sender.getStats().snapshot();
    EXPECT_EQ (snapshot.writing.failed, 0);
    EXPECT_EQ (snapshot.queueLatency.count, written - 1);
    EXPECT_EQ (snapshot.queueLatency.failed, 0);
}

//==============================================================================
TEST (TcpSocketDirectWrite, MixedFramesFromSeveralThreadsArriveIntactAndInOrderPerThread)
{
    constexpr int senderCount = 4;
    constexpr uint32_t framesPerSender = 750;

    LabelledReceiver atB;
    std::vector<std::unique_ptr<CallbackCounts>> callbacks;

    for (int t = 0; t < senderCount; ++t)
        callbacks.push_back (std::make_unique<CallbackCounts> (framesPerSender));

    auto a = makeJuceBackedSocket();
    auto b = makeJuceBackedSocket();
    atB.attach (*b);
    a->bindToPort (portA);
    b->bindToPort (portB);
    const Address toB{"127.0.0.1", portB};

    std::vector<std::thread> senders;

    for (int t = 0; t < senderCount; ++t)
    {
        senders.emplace_back (
            [&, t]
            {
                std::mt19937 random ((unsigned)t + 1);
                std::uniform_int_distribution<size_t> small (0, 1024), large (0, (size_t)3 << 20);

                for (uint32_t i = 0; i < framesPerSender; ++i)
                {
                    const auto size = i % 40 == 17 ? large (random) : small (random);
                    a->sendMessage (labelledPayload ((uint8_t)t, 0, i, size), toB,
                                    i % 3 == 0 ? callbacks[(size_t)t]->make (i) : TcpSocket::CompletionCallback(), 0.0);
                }
            });
    }

    for (auto& thread : senders)
        thread.join();

    ASSERT_TRUE (eventually ([&] { return atB.received.load() == (size_t)senderCount * framesPerSender; }, 120000))
        << atB.received.load();

    const std::lock_guard<std::mutex> guard (atB.lock);
    EXPECT_EQ (atB.damaged, 0);
    EXPECT_EQ (atB.repeated, 0);
    EXPECT_EQ (atB.outOfOrder, 0);

    for (auto& counts : callbacks)
    {
        ASSERT_TRUE (eventually ([&] { return counts->successes.load() == (int)framesPerSender / 3; }));
        EXPECT_EQ (counts->failures.load(), 0);

        for (uint32_t i = 0; i < framesPerSender; i += 3)
            EXPECT_EQ (counts->calls[i].load(), 1) << i;
    }
}

//==============================================================================
// Either side closing while threads write: nothing crashes or hangs, no frame
// arrives damaged or twice, and no callback runs twice.
TEST (TcpSocketDirectWrite, CloseRacingWritingThreadsIsSafe)
{
    constexpr int senderCount = 4;
    constexpr uint32_t rounds = 6;
    constexpr uint32_t framesPerRound = 500;

    LabelledReceiver atB;
    std::vector<std::unique_ptr<CallbackCounts>> callbacks;

    for (int t = 0; t < senderCount; ++t)
        callbacks.push_back (std::make_unique<CallbackCounts> (rounds * framesPerRound));

    auto a = makeJuceBackedSocket();
    auto b = makeJuceBackedSocket();
    atB.attach (*b);
    a->bindToPort (portA);
    b->bindToPort (portB);
    const Address toB{"127.0.0.1", portB};

    // Each sender may send this many frames in all; a round raises it.
    std::atomic<uint32_t> allowance{0};
    std::atomic<bool> stop{false};
    std::vector<std::atomic<uint32_t>> sent (senderCount);
    std::vector<std::thread> senders;
    const JoinOnExit joinSenders{stop, senders};

    for (int t = 0; t < senderCount; ++t)
    {
        senders.emplace_back (
            [&, t]
            {
                for (uint32_t i = 0;; ++i)
                {
                    while (i >= allowance.load() && !stop)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));

                    if (stop)
                        return;

                    const auto size = i % 25 == 3 ? (size_t)100000 : (size_t)(64 + i % 500);
                    a->sendMessage (labelledPayload ((uint8_t)t, i / framesPerRound, i, size), toB,
                                    i % 4 == 0 ? callbacks[(size_t)t]->make (i) : TcpSocket::CompletionCallback(), 0.0);
                    sent[(size_t)t] = i + 1;
                }
            });
    }

    const auto totalSent = [&]
    {
        uint32_t total = 0;

        for (auto& count : sent)
            total += count.load();

        return total;
    };

    // A frame of the test's own, sent again until one arrives: a side that has
    // just come back may first turn the other's connects away.
    uint32_t openingFrames = 0;
    const auto reconnect = [&]
    {
        return eventually (
            [&]
            {
                const auto before = atB.received.load();
                a->sendMessage (labelledPayload (250, 0, openingFrames++, 16), toB, {}, 0.0);
                return eventually ([&] { return atB.received.load() > before; }, 1000);
            },
            30000);
    };

    for (uint32_t r = 0; r < rounds; ++r)
    {
        // The senders write on an open connection...
        ASSERT_TRUE (reconnect());
        const auto sentBefore = totalSent();
        allowance = (r + 1) * framesPerRound;

        // ...when one side closes under them, and comes back once they have
        // sent the rest of the round.
        ASSERT_TRUE (eventually ([&] { return totalSent() >= sentBefore + 20 * senderCount; }));
        auto& closing = r % 2 == 0 ? *a : *b;
        closing.close();
        ASSERT_TRUE (eventually ([&] { return totalSent() == (r + 1) * framesPerRound * senderCount; }));
        closing.bindToPort (&closing == a.get() ? portA : portB);
        ASSERT_EQ (closing.getState(), TcpSocket::State::listening);
    }

    joinSenders.now();

    // Closing fails or drops whatever is still on its way.
    a->close();
    b->close();

    const std::lock_guard<std::mutex> guard (atB.lock);
    EXPECT_GT (atB.received.load(), 0u);
    EXPECT_EQ (atB.damaged, 0);
    EXPECT_EQ (atB.repeated, 0);

    for (auto& counts : callbacks)
        for (auto& calls : counts->calls)
            ASSERT_LE (calls.load(), 1);
}

//==============================================================================
// Which thread writes a frame to an idle, identified connection: the sending
// thread itself only for a frame without a callback from a thread that neither
// runs in real time nor holds a ScopedQueuedSends; the manager thread otherwise.
struct WriterCase
{
    const char* name;
    bool realTime;
    bool queuedSends;
    bool withCallback;
    bool senderWrites;

    friend void PrintTo (const WriterCase& writerCase, std::ostream* out) { *out << writerCase.name; }
};

class TcpSocketDirectWriter : public testing::TestWithParam<WriterCase>
{
};

TEST_P (TcpSocketDirectWriter, FrameIsWrittenByTheSendingThreadOnlyWhenAllowed)
{
    const auto& param = GetParam();

    LabelledReceiver atB;
    Outcomes outcomes;
    auto log = std::make_shared<WriteLog>();
    TcpSocket a (std::make_unique<NotingFactory> (log));
    auto b = makeJuceBackedSocket();
    atB.attach (*b);
    a.bindToPort (portA);
    b->bindToPort (portB);
    const Address toB{"127.0.0.1", portB};
    ASSERT_TRUE (connect (a, toB, atB));

    std::atomic<bool> realTimeRefused{false}, allArrived{true};
    std::atomic<int> sent{0}, writtenBySender{0};

    std::thread sender (
        [&]
        {
            if (param.realTime && !runInRealTime())
            {
                realTimeRefused = true;
                return;
            }

            const auto self = std::this_thread::get_id();

            // A frame goes straight to the socket only when the manager thread is
            // not busy with the connection just then: an allowed sender gets there
            // within a few tries, the others never.
            const auto tries = param.senderWrites ? 200 : 20;

            for (int i = 0; i < tries; ++i)
            {
                const auto logged = log->size();
                const auto before = atB.received.load();

                {
                    // As an audio callback holds one: for the block, not between blocks.
                    std::optional<TcpSocket::ScopedQueuedSends> queuing;

                    if (param.queuedSends)
                        queuing.emplace();

                    a.sendMessage (labelledPayload (1, 0, (uint32_t)i, 64), toB,
                                   param.withCallback ? outcomes.callback() : TcpSocket::CompletionCallback(), 0.0);
                }

                ++sent;

                if (!eventually ([&] { return atB.received.load() > before; }, 20000))
                {
                    allArrived = false;
                    return;
                }

                if (!log->byThread (self, logged).empty())
                {
                    ++writtenBySender;

                    if (param.senderWrites)
                        return;
                }
            }
        });

    sender.join();

    if (realTimeRefused)
        GTEST_SKIP() << "this system does not let the test run a thread in real time";

    ASSERT_TRUE (allArrived);
    EXPECT_EQ (writtenBySender > 0, param.senderWrites) << writtenBySender.load() << " of " << sent.load();

    if (param.withCallback)
    {
        ASSERT_TRUE (eventually ([&] { return outcomes.count() == (size_t)sent.load(); }));

        for (auto& [ok, error] : outcomes.copy())
            EXPECT_TRUE (ok) << error.message;
    }

    const std::lock_guard<std::mutex> guard (atB.lock);
    EXPECT_EQ (atB.damaged, 0);
    EXPECT_EQ (atB.outOfOrder, 0);
}

INSTANTIATE_TEST_SUITE_P (Senders, TcpSocketDirectWriter,
                          testing::Values (WriterCase{"OrdinaryThreadWithoutCallback", false, false, false, true},
                                           WriterCase{"OrdinaryThreadWithCallback", false, false, true, false},
                                           WriterCase{"RealTimeThreadWithoutCallback", true, false, false, false},
                                           WriterCase{"ThreadHoldingQueuedSendsWithoutCallback", false, true, false,
                                                      false}),
                          [] (const testing::TestParamInfo<WriterCase>& info)
                          { return std::string (info.param.name); });

//==============================================================================
// The frames a scope covers leave once it ends, whichever of them were sent
// first; a socket that goes while the scope lives is left out of its wake-up.
TEST (TcpSocketQueuedSends, FramesLeaveWhenTheScopeEndsAndAGoneSocketIsLeftOut)
{
    LabelledReceiver atB;
    auto a = makeJuceBackedSocket();
    auto b = makeJuceBackedSocket();
    auto goneSoon = makeJuceBackedSocket();
    atB.attach (*b);
    a->bindToPort (portA);
    b->bindToPort (portB);
    goneSoon->bindToPort (rawPort);
    const Address toB{"127.0.0.1", portB};
    ASSERT_TRUE (connect (*a, toB, atB));
    ASSERT_TRUE (connect (*goneSoon, toB, atB));

    constexpr uint32_t frames = 10;

    {
        TcpSocket::ScopedQueuedSends outer;
        a->sendMessage (labelledPayload (1, 1, 0, 64), toB, {}, 0.0);

        {
            TcpSocket::ScopedQueuedSends inner;

            for (uint32_t i = 1; i < frames; ++i)
                a->sendMessage (labelledPayload (1, 1, i, 64), toB, {}, 0.0);

            goneSoon->sendMessage (labelledPayload (2, 1, 0, 64), toB, {}, 0.0);
            goneSoon.reset();
        }
    }

    ASSERT_TRUE (eventually (
        [&]
        {
            const std::lock_guard<std::mutex> guard (atB.lock);

            for (uint32_t i = 0; i < frames; ++i)
                if (atB.seen.count ({(uint8_t)1, 1u, i}) == 0)
                    return false;

            return true;
        },
        20000));

    const std::lock_guard<std::mutex> guard (atB.lock);
    EXPECT_EQ (atB.damaged, 0);
    EXPECT_EQ (atB.outOfOrder, 0);
}
