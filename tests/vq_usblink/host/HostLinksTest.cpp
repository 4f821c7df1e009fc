/*
 * Checks how a host keeps, reports and drops the links its backend hands over, and how stop()
 * deals with a link whose threads will not end. HandingHost starts a host around one
 * HandingBackend; a test builds a link with linkOn(), hands it over and polls until the host has
 * it, because the handover happens on the backend's thread. Heard turns the listener calls into
 * text, so the tests can compare their order too.
 */
#include "vq_usblink/host/Host.h"

#include "TestSupport.h"
#include "vq_usblink/host/HandingBackend.h"
#include "vq_usblink/link/FakePhone.h"

#include <gtest/gtest.h>

using namespace vq_usblink;

namespace
{
/** A stream whose reads and writes hang until released, whatever close says:
    a carrier stuck in the system. */
class StuckStream : public ByteStream
{
public:
    // Ignores the timeout it is given. The -1 after release() reports the end of the stream, which
    // lets the reading thread finish.
    int read (void*, int, int) override
    {
        hang();
        return -1;
    }

    bool writeAll (const void*, int) override
    {
        hang();
        return false;
    }

    /** How many calls hang in it now: a link's threads only get stuck once
        they are scheduled, which a loaded machine may delay past a stop. */
    int getNumHeld()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return held;
    }

    void close() override {}

    // Opens the stream for good: calls that hang now return, and later ones no longer wait. Both a
    // reader and a writer may be waiting, hence notify_all().
    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            free = true;
        }
        released.notify_all();
    }

private:
    void hang()
    {
        std::unique_lock<std::mutex> guard (lock);
        ++held;
        // Waiting gives up the lock, so a second call can hang here as well and getNumHeld() can
        // still count them. The test of free also covers stray wake-ups and calls made after
        // release().
        released.wait (guard, [this] { return free; });
        --held;
    }

    std::mutex lock;
    std::condition_variable released;
    bool free = false;
    int held = 0;
};

// Writes down each link's key as it is added or removed. The lock lets a test read the text while
// another thread reports a link.
struct Heard : Host::Listener
{
    void linkAdded (const std::shared_ptr<Link>& link) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.add ("added " + link->getInfo().deviceId);
    }

    void linkRemoved (const std::shared_ptr<Link>& link) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.add ("removed " + link->getInfo().deviceId);
    }

    juce::String text()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lines.joinIntoString (", ");
    }

    std::mutex lock;
    juce::StringArray lines;
};

Host::Options loopbackOnly()
{
    Host::Options options;
    options.identity = {"studio", "macOS", "VANTORQUELL", "0.8.3"};
    options.useLoopbackTcp = true;
    options.link = {0, 0, 0};
    return options;
}

// Only the loopback backend is enabled, so one HandingBackend is made, whatever kind the factory
// is told. The host owns it; the raw pointer is for the test's use and is valid only until the
// host stops. The factory holds this, so the fixture must stay where it was built.
struct HandingHost
{
    HandingHost()
        : host (loopbackOnly(),
                [this] (Host::BackendKind, const BackendContext& c, const Host::Options&)
                {
                    auto made = std::make_unique<vq_test::HandingBackend> (c);
                    backend = made.get();
                    return made;
                })
    {
        // The listener is set before the start, so that no link can arrive unheard.
        host.setListener (&heard);
        host.start();
    }

    std::shared_ptr<Link> linkOn (std::shared_ptr<ByteStream> stream, const juce::String& key)
    {
        return Link::create (std::move (stream), "tcp", key, host.getOptions().identity, host.getOptions().link,
                             nullptr);
    }

    Heard heard;
    vq_test::HandingBackend* backend = nullptr;
    // Declared last, so it is destroyed first, while the listener it calls is still there.
    Host host;
};
} // namespace

TEST (UsbHostLinks, ForgetsClosedLinksBeforeAnsweringAndTellsKeysApart)
{
    HandingHost fixture;
    vq_test::FakePhone phoneA, phoneB;
    auto linkA = fixture.linkOn (phoneA.linkSide, "127.0.0.1:1");
    auto linkB = fixture.linkOn (phoneB.linkSide, "127.0.0.1:2");
    // One list and one thread carry both links, so they reach the host in this order, which the
    // text below relies on.
    fixture.backend->hand (linkA);
    fixture.backend->hand (linkB);

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return fixture.host.getLinks().size() == 2; }));
    EXPECT_TRUE (fixture.host.hasLink ("tcp", "127.0.0.1:1"));
    EXPECT_TRUE (fixture.host.hasLink ("tcp", "127.0.0.1:2"));
    // Transport and key must both match: the first question has a known key on the wrong
    // transport, the second an unknown key on the right one.
    EXPECT_FALSE (fixture.host.hasLink ("usbmux", "127.0.0.1:1"));
    EXPECT_FALSE (fixture.host.hasLink ("tcp", "127.0.0.1:3"));

    // The phone goes away: the link closes, and the next question prunes it.
    phoneA.phoneSide->close();
    // Asks the link itself, since a question to the host would already prune it.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return linkA->isClosed(); }));
    EXPECT_FALSE (fixture.host.hasLink ("tcp", "127.0.0.1:1"));
    EXPECT_TRUE (fixture.host.hasLink ("tcp", "127.0.0.1:2"));
    // There is no polling here: the removal has to be reported by the time hasLink() has answered.
    EXPECT_EQ (fixture.heard.text(), "added 127.0.0.1:1, added 127.0.0.1:2, removed 127.0.0.1:1");
    EXPECT_EQ (fixture.host.getLinks().size(), 1u);

    fixture.host.stop();
    // These checks do not poll either, so stop() must have closed the link, reported it and ended
    // its threads before it returns.
    EXPECT_TRUE (linkB->isClosed());
    EXPECT_EQ (fixture.heard.text(), "added 127.0.0.1:1, added 127.0.0.1:2, removed 127.0.0.1:1, removed 127.0.0.1:2");
    EXPECT_EQ (linkB->getThreads()->getNumRunning(), 0);
    EXPECT_TRUE (fixture.host.getLinks().empty());
}

TEST (UsbHostLinks, StopGivesUpOnAStuckLinkAfterAboutASecond)
{
    // The stream and the link live outside the fixture's scope, so the threads can still be
    // counted after the host is gone.
    auto stuck = std::make_shared<StuckStream>();
    std::shared_ptr<Link> link;

    {
        HandingHost fixture;
        link = fixture.linkOn (stuck, "stuck");
        fixture.backend->hand (link);
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return fixture.host.getLinks().size() == 1; }));
        // The reader in its read and the writer in the hello's write.
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return stuck->getNumHeld() == 2; }));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        fixture.host.stop();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;

        // Only a lower bound, which shows that stop() did wait for the threads; a slow machine may
        // take longer without failing the test.
        EXPECT_GE (took, 900.0);
        EXPECT_TRUE (link->isClosed());
        EXPECT_EQ (fixture.heard.text(), "added stuck, removed stuck");
        // The link counts as closed although its threads still hang, because closing a StuckStream
        // wakes nobody.
        EXPECT_GT (link->getThreads()->getNumRunning(), 0);

        // The host joins the threads before it goes; they end once the carrier lets go.
        stuck->release();
    }

    EXPECT_EQ (link->getThreads()->getNumRunning(), 0);
}

TEST (UsbHostLinks, WithNothingEnabledStartMakesNothingAndStopHasNothingToWaitFor)
{
    // Default options enable no backend, so the factory, which would return null, must not be
    // called.
    Host::Options none;
    int made = 0;
    Host host (none,
               [&] (Host::BackendKind, const BackendContext&, const Host::Options&)
               {
                   ++made;
                   return std::unique_ptr<Backend>();
               });
    host.start();
    EXPECT_EQ (made, 0);
    EXPECT_EQ (host.getNumBackends(), 0u);
    EXPECT_TRUE (host.getLinks().empty());
    host.stop();
    EXPECT_EQ (host.getNumBackends(), 0u);
}
