#include "vq_usblink/link/Link.h"

#include "FakePhone.h"
#include "ThreadNames.h"

#include <gtest/gtest.h>

using namespace vq_usblink;
using vq_test::FakePhone;
using vq_test::textOf;

namespace
{
const Link::Identity bridgeIdentity{"studio", "macOS", "VANTORQUELL", "0.8.3"};

/** Records what a link tells its listener. */
struct Recorder : Link::Listener
{
    void linkHello (Link&) override { ++hellos; }

    void linkData (Link&, const juce::MemoryBlock& payload) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        data.push_back (payload);
    }

    void linkClosed (Link&) override { ++closes; }
    void linkSilent (Link&) override { ++silences; }

    size_t numData()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return data.size();
    }

    std::mutex lock;
    std::vector<juce::MemoryBlock> data;
    std::atomic<int> hellos{0}, closes{0}, silences{0};
};

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

/** Closes the link and joins its threads at the end of a test. */
struct LinkScope
{
    std::shared_ptr<Link> link;

    ~LinkScope()
    {
        if (link != nullptr)
        {
            link->markClosed();
            link->getThreads()->join();
        }
    }

    Link* operator->() const { return link.get(); }
};

LinkOptions quiet() { return {0, 0, 0}; }
} // namespace

TEST (UsbLink, SendsItsHelloThenAHeartbeatFirstAndHeartbeatsAtItsPeriod)
{
    FakePhone phone;
    LinkScope link{Link::create (phone.linkSide, "tcp", "127.0.0.1:1", bridgeIdentity, {100, 0, 0}, nullptr)};

    auto first = phone.next (false);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->type, FrameType::hello);
    EXPECT_EQ (textOf (first->payload), bridgeIdentity.toJson (false));

    auto second = phone.next (false);
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (second->type, FrameType::heartbeat);
    EXPECT_EQ (second->payload.getSize(), 8u);
    EXPECT_EQ (phone.received, (size_t)bridgeIdentity.toJson (false).getNumBytesAsUTF8() + 7 + 15);

    // Heartbeats carry the sender's clock and keep coming.
    double clockA = 0, clockB = 0;
    std::memcpy (&clockA, second->payload.getData(), 8);
    auto third = phone.next (false);
    ASSERT_TRUE (third.has_value());
    ASSERT_EQ (third->type, FrameType::heartbeat);
    std::memcpy (&clockB, third->payload.getData(), 8);
    EXPECT_GT (clockB - clockA, 50.0);
    EXPECT_LT (clockB - clockA, 5000.0);
}

TEST (UsbLink, AnswersHeartbeatsEchoesAndRepeatedHellosWithTheSameBytes)
{
    FakePhone phone;
    Recorder recorder;
    LinkScope link{Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, quiet(), &recorder)};
    ASSERT_EQ (phone.next()->type, FrameType::hello);

    const uint8_t clock[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    phone.send (FrameType::heartbeat, clock, sizeof (clock));
    auto reply = phone.next();
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->type, FrameType::heartbeatReply);
    EXPECT_EQ (reply->payload, juce::MemoryBlock (clock, sizeof (clock)));

    std::vector<uint8_t> echo (1000);
    for (size_t i = 0; i < echo.size(); ++i)
        echo[i] = (uint8_t)(i * 13);
    phone.send (FrameType::echo, echo.data(), echo.size());
    reply = phone.next();
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->type, FrameType::echoReply);
    EXPECT_EQ (reply->payload, juce::MemoryBlock (echo.data(), echo.size()));

    // The first hello is not answered; a later one without "reply" is, with
    // "reply": true; one with "reply": true never is.
    const Link::Identity phoneIdentity{"Anna's phone", "iOS", "Padwright", "2.1"};
    phone.send (FrameType::hello, phoneIdentity.toJson (false));
    phone.send (FrameType::hello, phoneIdentity.toJson (true));
    phone.send (FrameType::hello, phoneIdentity.toJson (false));
    phone.send (FrameType::echo, "marker");

    reply = phone.next();
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->type, FrameType::hello);
    EXPECT_EQ (textOf (reply->payload), bridgeIdentity.toJson (true));
    reply = phone.next();
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->type, FrameType::echoReply);

    EXPECT_EQ (recorder.hellos.load(), 3);
    const auto info = link->getInfo();
    EXPECT_EQ (info.transport, "tcp");
    EXPECT_EQ (info.deviceId, "k");
    EXPECT_EQ (info.name, "Anna's phone");
    EXPECT_EQ (info.platform, "iOS");
    EXPECT_EQ (info.app, "Padwright");
    EXPECT_EQ (info.appVersion, "2.1");

    // A hello that does not parse still counts, with empty fields.
    phone.send (FrameType::hello, "not json");
    ASSERT_TRUE (waitUntil ([&] { return recorder.hellos.load() == 4; }));
    EXPECT_EQ (link->getInfo().name, "");

    // So does one the framework's reader would recurse through 50,000 times.
    const auto deep = "{\"name\": \"deep\", \"x\": " + juce::String::repeatedString ("[", 50000) +
                      juce::String::repeatedString ("]", 50000) + "}";
    phone.send (FrameType::hello, deep);
    ASSERT_TRUE (waitFor ([&] { return recorder.hellos.load() == 5; }));
    EXPECT_EQ (link->getInfo().name, "");
}

TEST (UsbLink, HandsDataFramesToItsListenerEmptyOnesToo)
{
    FakePhone phone;
    Recorder recorder;
    LinkScope link{Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, quiet(), &recorder)};

    phone.send (FrameType::data, nullptr, 0);
    phone.send (FrameType::data, "abc", 3);
    ASSERT_TRUE (waitUntil ([&] { return recorder.numData() == 2; }));
    EXPECT_TRUE (recorder.data[0].isEmpty());
    EXPECT_EQ (recorder.data[1], juce::MemoryBlock ("abc", 3));

    // Data the link sends reaches the phone.
    link->enqueue (FrameType::data, "xyz", 3);
    auto frame = phone.next();
    ASSERT_EQ (frame->type, FrameType::hello);
    frame = phone.next();
    ASSERT_TRUE (frame.has_value());
    EXPECT_EQ (frame->type, FrameType::data);
    EXPECT_EQ (frame->payload, juce::MemoryBlock ("xyz", 3));
}

TEST (UsbLink, ClosesForSilenceOnlyAfterAHelloAndReportsItOnce)
{
    FakePhone phone;
    Recorder recorder;
    LinkScope link{Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, {0, 300, 150}, &recorder)};

    // Without a hello, silence closes nothing.
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    EXPECT_FALSE (link->isClosed());
    EXPECT_EQ (recorder.silences.load(), 0);

    const auto helloAt = juce::Time::getMillisecondCounterHiRes();
    phone.send (FrameType::hello, Link::Identity{"p", "iOS", "Padwright", "2"}.toJson (false));
    ASSERT_TRUE (waitUntil ([&] { return link->isClosed(); }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - helloAt, 290.0);
    EXPECT_EQ (recorder.silences.load(), 1);
    EXPECT_TRUE (phone.waitForEnd());

    link->markClosed();
    link->getThreads()->join();
    EXPECT_EQ (recorder.closes.load(), 1);
}

TEST (UsbLink, DropsOversizedPayloadsAndFramesBeyondTheQueueLimitThenRecovers)
{
    FakePhone phone;
    LinkScope link{Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, quiet(), nullptr)};
    ASSERT_EQ (phone.next()->type, FrameType::hello);

    std::vector<uint8_t> big (Link::maxPayload + 1, 1);
    link->enqueue (FrameType::data, big.data(), big.size());

    // Stop the writer: a stream of its own that blocks is not at hand, so fill
    // the queue faster than the phone reads by never reading. The socket
    // buffer takes some; the queue then holds at most its limit.
    std::vector<uint8_t> chunk (1024 * 1024 - 7, 2);
    for (int i = 0; i < 80; ++i)
        link->enqueue (FrameType::data, chunk.data(), chunk.size());

    link->enqueue (FrameType::echo, "last", 4);

    // The phone reads everything that was accepted: never more than the
    // queue's limit plus what the writer had taken, and the link stays open.
    // A marker queued once sixteen frames came (the writer has taken frames
    // from the full queue since, so it fits) ends what was accepted before,
    // instead of a pause that a slow machine could make anywhere.
    const juce::MemoryBlock marker ("end", 3);
    size_t dataFrames = 0;
    bool oversized = false, marked = false;
    for (;;)
    {
        auto frame = phone.next();
        if (!frame.has_value())
            break;
        if (frame->type != FrameType::data)
            continue;
        if (marked && frame->payload == marker)
            break;

        ++dataFrames;
        oversized = oversized || frame->payload.getSize() > Link::maxPayload;

        if (!marked && dataFrames == 16)
        {
            link->enqueue (FrameType::data, marker.getData(), marker.getSize());
            marked = true;
        }
    }

    EXPECT_FALSE (oversized);
    EXPECT_LT (dataFrames, 80u);
    EXPECT_GE (dataFrames, 32u);
    EXPECT_FALSE (link->isClosed());

    link->enqueue (FrameType::data, "again", 5);
    auto frame = phone.next();
    ASSERT_TRUE (frame.has_value());
    EXPECT_EQ (frame->payload, juce::MemoryBlock ("again", 5));
}

TEST (UsbLink, MarkClosedFromTwoThreadsClosesOnceAndReportsOnce)
{
    for (int round = 0; round < 20; ++round)
    {
        FakePhone phone;
        Recorder recorder;
        LinkScope link{Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, quiet(), &recorder)};

        std::thread a ([&] { link->markClosed(); });
        std::thread b ([&] { link->markClosed(); });
        a.join();
        b.join();

        EXPECT_TRUE (link->isClosed());
        EXPECT_EQ (recorder.closes.load(), 1);
        EXPECT_TRUE (phone.waitForEnd());

        // After closing nothing is queued or sent.
        link->enqueue (FrameType::data, "x", 1);
        link->getThreads()->join();
        EXPECT_EQ (link->getThreads()->getNumRunning(), 0);
    }
}

TEST (UsbLink, ClearingTheListenerWaitsForACallbackUnderWay)
{
    struct SlowListener : Link::Listener
    {
        void linkData (Link&, const juce::MemoryBlock&) override
        {
            inside = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            inside = false;
            ++calls;
        }

        void linkClosed (Link&) override { ++calls; }

        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
    };

    FakePhone phone;
    SlowListener listener;
    LinkScope link{Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, quiet(), &listener)};

    phone.send (FrameType::data, "a", 1);
    ASSERT_TRUE (waitUntil ([&] { return listener.inside.load(); }));
    link->setListener (nullptr);
    EXPECT_FALSE (listener.inside.load());
    EXPECT_EQ (listener.calls.load(), 1);

    phone.send (FrameType::data, "b", 1);
    link->enqueue (FrameType::echo, "m", 1);
    link->markClosed();
    link->getThreads()->join();
    EXPECT_EQ (listener.calls.load(), 1);
}

TEST (UsbLink, ClosesWhenTheStreamEndsAndItsThreadsFinish)
{
    FakePhone phone;
    Recorder recorder;
    auto link = Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, {250, 3000, 0}, &recorder);
    auto threads = link->getThreads();
    phone.phoneSide->close();

    ASSERT_TRUE (waitUntil ([&] { return link->isClosed(); }));
    EXPECT_TRUE (threads->waitUntilFinished (juce::Time::getMillisecondCounterHiRes() + 20000));
    EXPECT_EQ (recorder.closes.load(), 1);

    // The link may go before its threads are joined; the threads stay joinable.
    std::weak_ptr<Link> weak = link;
    link.reset();
    EXPECT_TRUE (weak.expired());
    threads->join();
}

namespace
{
/** A stream whose writes wait at a gate the test opens, over a real stream. */
class GatedStream : public ByteStream
{
public:
    explicit GatedStream (std::shared_ptr<ByteStream> inner)
        : stream (std::move (inner))
    {
    }

    int read (void* buffer, int maxBytes, int timeoutMs) override { return stream->read (buffer, maxBytes, timeoutMs); }

    bool writeAll (const void* bytes, int count) override
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            ++writesWaiting;
            changed.notify_all();
            changed.wait (guard, [this] { return open; });
        }

        return stream->writeAll (bytes, count);
    }

    void close() override
    {
        openGate();
        stream->close();
    }

    void openGate()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = true;
        }
        changed.notify_all();
    }

    bool waitForWriter()
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::seconds (20), [this] { return writesWaiting > 0; });
    }

private:
    std::shared_ptr<ByteStream> stream;
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int writesWaiting = 0;
};
} // namespace

TEST (UsbLink, AcceptsFramesUpToTheQueueLimitExactlyAndAgainAfterTheWritersPass)
{
    FakePhone phone;
    auto gated = std::make_shared<GatedStream> (phone.linkSide);
    LinkScope link{Link::create (gated, "tcp", "k", bridgeIdentity, quiet(), nullptr)};

    // The writer holds its first pass (the hello) at the gate.
    ASSERT_TRUE (gated->waitForWriter());

    // 32 frames of 1 MiB - 1 encoded bytes, then one of 32 bytes, fill the
    // queue to exactly 32 MiB; the next frame, however small, is dropped.
    std::vector<uint8_t> payload (1024 * 1024 - 8, 3);
    for (int i = 0; i < 32; ++i)
        link->enqueue (FrameType::data, payload.data(), payload.size());

    link->enqueue (FrameType::data, payload.data(), 25);
    link->enqueue (FrameType::data, payload.data(), 0);

    std::vector<uint8_t> oversized (Link::maxPayload + 1, 4);
    link->enqueue (FrameType::data, oversized.data(), oversized.size());

    gated->openGate();

    // Read up to a marker queued once the last accepted frame came: a frame
    // accepted by mistake would come before it.
    const juce::MemoryBlock marker ("end", 3);
    size_t big = 0, small = 0, empty = 0;
    bool marked = false;
    for (;;)
    {
        auto frame = phone.next();
        if (!frame.has_value())
            break;
        if (frame->type != FrameType::data)
            continue;
        if (marked && frame->payload == marker)
            break;
        const auto size = frame->payload.getSize();
        big += size == payload.size() ? 1 : 0;
        small += size == 25 ? 1 : 0;
        empty += size == 0 ? 1 : 0;

        if (!marked && big == 32 && small == 1)
        {
            link->enqueue (FrameType::data, marker.getData(), marker.getSize());
            marked = true;
        }
    }

    EXPECT_EQ (big, 32u);
    EXPECT_EQ (small, 1u);
    EXPECT_EQ (empty, 0u);

    link->enqueue (FrameType::data, nullptr, 0);
    auto frame = phone.next();
    ASSERT_TRUE (frame.has_value());
    EXPECT_EQ (frame->type, FrameType::data);
    EXPECT_TRUE (frame->payload.isEmpty());
    EXPECT_FALSE (link->isClosed());
}

TEST (UsbLink, ItsReaderWriterAndWatcherThreadsCarryNamesOfTheirOwn)
{
    FakePhone phone;
    // A silence limit gives it its third thread, the watcher.
    LinkScope link{Link::create (phone.linkSide, "tcp", "k", bridgeIdentity, {0, 0, 60000}, nullptr)};
    ASSERT_EQ (link->getThreads()->getNumRunning(), 3);

    for (const auto* name : {"usblink read", "usblink write", "usblink watch"})
        EXPECT_TRUE (waitUntil ([&] { return vq_test::countThreadsNamed (name) >= 1; })) << name;
}
