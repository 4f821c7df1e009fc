/*
 * Runs one framed link over a byte stream on a reader thread, a writer thread and, when asked for,
 * a watcher thread. The reader feeds received bytes to the parser, whose frames come back through
 * handleFrame, which calls the listener or queues an answer; the writer sends that queue and adds
 * heartbeats. stateLock guards the peer's info and the silence state, queueLock the waiting frames
 * and listenerLock the callbacks. The loops end when the closed flag turns true, and markClosed is
 * the one place that sets it. Each thread holds the link, so its destructor runs only after the
 * loops have returned.
 */
#include "vq_usblink/link/Link.h"

#include "vq_usblink/link/HelloJson.h"

#include <system_error>

#include <pthread.h>

namespace vq_usblink
{

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    juce::String quoted (const juce::String& text) { return "\"" + juce::JSON::escapeString (text) + "\""; }

    juce::String textOf (const juce::var& value)
    {
        if (value.isVoid() || value.isUndefined())
            return {};

        // JUCE's own text for a bool is 1 or 0, so the words are spelled out here.
        if (value.isBool())
            return (bool)value ? "true" : "false";

        return value.toString();
    }

    // How long the reader waits in one read, and the writer at most between checks.
    constexpr int pollPeriodMs = 100;
    constexpr int watcherPeriodMs = 50;
} // namespace

//==============================================================================
juce::String Link::Identity::toJson (bool reply) const
{
    auto text = "{\"name\": " + quoted (name) + ", \"platform\": " + quoted (platform) + ", \"app\": " + quoted (app) +
                ", \"appVersion\": " + quoted (appVersion) + ", \"protocol\": 1";

    if (reply)
        text << ", \"reply\": true";

    return text + "}";
}

//==============================================================================
Link::Threads::~Threads()
{
    // Destroying a std::thread that is still joinable ends the process, so each handle is joined
    // or detached before the vector goes.
    for (auto& handle : handles)
    {
        if (!handle.joinable())
            continue;

        // The last reference can go on one of the link's own threads as it
        // leaves: that one cannot join itself.
        if (handle.get_id() == std::this_thread::get_id())
            handle.detach();
        else
            handle.join();
    }
}

bool Link::Threads::waitUntilFinished (double deadlineMs)
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        if (running == 0)
            return true;

        // The fraction is cut off, so a wait with 0.6 ms left counts as expired. The time is
        // measured anew after each wake, because a wake may mean that just one of several threads
        // has ended.
        const auto remaining = (int64_t)(deadlineMs - nowMs());

        if (remaining <= 0)
            return false;

        finished.wait_for (guard, std::chrono::milliseconds (remaining));
    }
}

int Link::Threads::getNumRunning()
{
    const std::lock_guard<std::mutex> guard (lock);
    return running;
}

void Link::Threads::join()
{
    // The handles are moved out first and joined without the lock: a thread that is finishing
    // needs the same lock to lower running, so joining under it would block both sides for good. A
    // second call finds an empty list.
    std::vector<std::thread> taken;
    {
        const std::lock_guard<std::mutex> guard (lock);
        taken.swap (handles);
    }

    for (auto& handle : taken)
    {
        if (!handle.joinable())
            continue;

        if (handle.get_id() == std::this_thread::get_id())
            handle.detach();
        else
            handle.join();
    }
}

//==============================================================================
Link::Link (std::shared_ptr<ByteStream> streamToUse, const juce::String& transport, const juce::String& deviceKey,
            const Identity& identityToUse, const LinkOptions& optionsToUse)
    : stream (std::move (streamToUse))
    , options (optionsToUse)
    , identity (identityToUse)
    , parser ([this] (const Frame& frame) { handleFrame (frame); })
    , threads (std::make_shared<Threads>())
{
    info.transport = transport;
    info.deviceId = deviceKey;
    lastReceiveMs = nowMs();
}

Link::~Link() = default;

std::shared_ptr<Link> Link::create (std::shared_ptr<ByteStream> stream, const juce::String& transport,
                                    const juce::String& deviceKey, const Identity& identity, const LinkOptions& options,
                                    Listener* listener)
{
    std::shared_ptr<Link> link (new Link (std::move (stream), transport, deviceKey, identity, options));
    // startThread locks self to get a strong reference, and a started reader may call the listener
    // at once, so both are set before any thread runs.
    link->self = link;
    link->setListener (listener);

    // Queued before the writer exists, so the hello goes out ahead of the first heartbeat.
    const auto hello = identity.toJson (false).toStdString();
    link->enqueue (FrameType::hello, hello.data(), hello.size());

    if (link->startThread (&Link::readerLoop, "usblink read") && link->startThread (&Link::writerLoop, "usblink write"))
        if (options.silentAfterMs > 0)
            link->startThread (&Link::watcherLoop, "usblink watch");

    return link;
}

bool Link::startThread (void (Link::*loop)(), const char* threadName)
{
    {
        // Counted before the thread starts, so waitUntilFinished cannot see 0 while a thread is
        // still on its way up.
        const std::lock_guard<std::mutex> guard (threads->lock);
        ++threads->running;
    }

    auto strong = self.lock();

    try
    {
        std::thread thread (
            [link = std::move (strong), shared = threads, loop, threadName]() mutable
            {
                // A name of its own (at most 15 bytes), not the starting thread's.
                pthread_setname_np (pthread_self(), threadName);
                ((*link).*loop)();
                // The reference is dropped before the count goes down, so once running is 0 no
                // loop thread keeps the link alive. From here on only the shared Threads object
                // may be touched, as the link may be gone.
                link.reset();

                {
                    const std::lock_guard<std::mutex> guard (shared->lock);
                    --shared->running;
                }

                shared->finished.notify_all();
            });

        const std::lock_guard<std::mutex> guard (threads->lock);
        threads->handles.push_back (std::move (thread));
        return true;
    }
    catch (const std::system_error&)
    {
        {
            // The thread never ran, so its count is taken back here. Closing the link then also
            // ends any loop that had already started.
            const std::lock_guard<std::mutex> guard (threads->lock);
            --threads->running;
        }

        threads->finished.notify_all();
        markClosed();
        return false;
    }
}

//==============================================================================
void Link::enqueue (FrameType type, const void* payload, size_t size)
{
    if (size > maxPayload || closed.load())
        return;

    auto frame = encodeFrame (type, payload, size);

    {
        const std::lock_guard<std::mutex> guard (queueLock);

        // closed is tested again under the lock because markClosed sets it before emptying the
        // queue: a frame is either queued in time to be dropped there or refused here. A frame
        // that brings the total to exactly maxQueuedBytes still fits.
        if (closed.load() || queuedBytes + frame.getSize() > maxQueuedBytes)
            return;

        queuedBytes += frame.getSize();
        queue.push_back (std::move (frame));
    }

    queueChanged.notify_one();
}

void Link::setListener (Listener* newListener)
{
    // This waits for a callback running on another thread to return. The mutex is recursive, so a
    // listener may also call this, or markClosed, from inside its own callback.
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);
    listener = newListener;
}

Link::Info Link::getInfo() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return info;
}

void Link::markClosed()
{
    // Only the first caller closes the stream and empties the queue; later callers go straight on
    // to the listener part.
    if (!closed.exchange (true))
    {
        stream->close();

        std::deque<juce::MemoryBlock> dropped;
        {
            // Taking queueLock after setting the flag means the writer either sees the flag when
            // it tests its condition or is already waiting when the notify comes. The dropped
            // frames are freed after the lock is released.
            const std::lock_guard<std::mutex> guard (queueLock);
            dropped.swap (queue);
            queuedBytes = 0;
        }

        queueChanged.notify_all();
    }

    const std::lock_guard<std::recursive_mutex> guard (listenerLock);

    // Set even when there is no listener, so one that is attached after the close does not hear
    // linkClosed.
    if (!closeReported)
    {
        closeReported = true;

        if (listener != nullptr)
            listener->linkClosed (*this);
    }
}

//==============================================================================
bool Link::silentTooLong (double now)
{
    if (options.closeAfterSilenceMs <= 0)
        return false;

    // Before the first hello the link is never too silent, however long the peer takes to speak.
    const std::lock_guard<std::mutex> guard (stateLock);
    return helloReceived && now - lastReceiveMs > options.closeAfterSilenceMs;
}

void Link::readerLoop()
{
    const auto chunkSize = juce::jmax (1, stream->getPreferredReadSize());
    juce::HeapBlock<uint8_t> chunk ((size_t)chunkSize);

    while (!closed.load())
    {
        // The time-out bounds how long a quiet stream keeps the loop from looking at the closed
        // flag and the silence limit; a count of 0 just goes round again.
        const auto count = stream->read (chunk.get(), chunkSize, pollPeriodMs);

        if (count < 0)
            break;

        const auto now = nowMs();

        // Tested before lastReceiveMs moves on, so bytes that end a gap longer than the limit are
        // not parsed and the link still closes.
        if (silentTooLong (now))
            break;

        if (count > 0)
        {
            {
                const std::lock_guard<std::mutex> guard (stateLock);
                lastReceiveMs = now;
            }

            parser.feed (chunk.get(), (size_t)count);
        }
    }

    markClosed();
}

void Link::writerLoop()
{
    // Due at once, so the first pass already sends a heartbeat.
    auto nextHeartbeat = nowMs();
    const auto heartbeats = options.heartbeatIntervalMs > 0;

    while (!closed.load())
    {
        std::deque<juce::MemoryBlock> taken;
        {
            std::unique_lock<std::mutex> guard (queueLock);
            auto waitMs = (double)pollPeriodMs;

            if (heartbeats)
            {
                // With a heartbeat due in 40 ms the wait is 40 ms, with one due in 500 ms it is
                // 100 ms. An overdue one would give a negative wait, which is raised to 1 ms.
                waitMs = juce::jmin (waitMs, nextHeartbeat - nowMs());

                if (waitMs < 1.0)
                    waitMs = 1.0;
            }

            queueChanged.wait_for (guard, std::chrono::microseconds ((int64_t)(waitMs * 1000.0)),
                                   [this] { return closed.load() || !queue.empty(); });

            taken.swap (queue);
            queuedBytes = 0;
        }

        const auto now = nowMs();

        if (heartbeats && now >= nextHeartbeat)
        {
            // The bits of the double are copied into an integer and sent lowest byte first, so the
            // byte order does not depend on the machine.
            uint64_t bits = 0;
            std::memcpy (&bits, &now, sizeof (bits));
            uint8_t clock[8];

            for (int i = 0; i < 8; ++i)
                clock[i] = (uint8_t)(bits >> (8 * i));

            taken.push_back (encodeFrame (FrameType::heartbeat, clock, sizeof (clock)));
            // Counted from now and not from the missed due time, so a long write is not followed
            // by a burst of heartbeats: with a period of 1000 ms, one sent at 1030 makes the next
            // due at 2030.
            nextHeartbeat = now + options.heartbeatIntervalMs;
        }

        if (silentTooLong (now))
            break;

        for (const auto& frame : taken)
        {
            if (closed.load())
                break;

            if (!stream->writeAll (frame.getData(), (int)frame.getSize()))
            {
                markClosed();
                break;
            }
        }
    }

    markClosed();
}

void Link::watcherLoop()
{
    while (!closed.load())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (watcherPeriodMs));

        bool report = false;
        {
            const std::lock_guard<std::mutex> guard (stateLock);

            // One report for each hello at most: handleHello clears silenceReported, and later
            // bytes of other kinds do not.
            if (helloReceived && !silenceReported)
            {
                silenceReported = nowMs() - lastReceiveMs > options.silentAfterMs;
                report = silenceReported;
            }
        }

        // Called after stateLock is released, because a listener that calls getInfo would
        // otherwise lock the same mutex twice.
        if (report)
            callListener ([this] (Listener& l) { l.linkSilent (*this); });
    }
}

//==============================================================================
void Link::handleFrame (const Frame& frame)
{
    switch (frame.type)
    {
    case FrameType::hello:
        handleHello (frame.payload);
        break;

    case FrameType::heartbeat:
        // The payload goes back unchanged. Answers are queued and not written here, so the writer
        // stays the only thread that writes to the stream.
        enqueue (FrameType::heartbeatReply, frame.payload.getData(), frame.payload.getSize());
        break;

    case FrameType::data:
        callListener ([this, &frame] (Listener& l) { l.linkData (*this, frame.payload); });
        break;

    case FrameType::echo:
        enqueue (FrameType::echoReply, frame.payload.getData(), frame.payload.getSize());
        break;

    case FrameType::heartbeatReply:
    case FrameType::echoReply:
    case FrameType::padding:
    default:
        break;
    }
}

void Link::handleHello (const juce::MemoryBlock& payload)
{
    // A hello whose text is refused still counts, with empty fields.
    const auto parsed = readHelloJson (payload.getData(), payload.getSize());
    auto* object = parsed.getDynamicObject();

    const auto field = [object] (const char* key)
    { return object != nullptr ? textOf (object->getProperty (key)) : juce::String(); };
    // A missing key reads as void, which converts to false, so a hello without it counts as no
    // reply.
    const auto isReply = object != nullptr && (bool)object->getProperty ("reply");

    bool hadHello = false;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        info.name = field ("name");
        info.platform = field ("platform");
        info.app = field ("app");
        info.appVersion = field ("appVersion");
        hadHello = helloReceived;
        helloReceived = true;
        silenceReported = false;
    }

    // The first hello needs no answer, since create has already queued ours. A repeated one is
    // answered with the reply mark, and marked hellos are never answered, so two links cannot go
    // on answering each other.
    if (hadHello && !isReply)
    {
        const auto answer = identity.toJson (true).toStdString();
        enqueue (FrameType::hello, answer.data(), answer.size());
    }

    callListener ([this] (Listener& l) { l.linkHello (*this); });
}

} // namespace vq_usblink
