/*
 * Lets tests check when a host makes, runs, stops and destroys its backends. factory() gives the
 * host one journalling backend for each kind it asks for; that backend's thread then hands its
 * links to context.onLink and sleeps until told to stop. The journal is shared by reference, so it
 * must outlive the factory and the backends.
 */
#pragma once

#include "vq_usblink/host/Host.h"

#include "vq_usblink/stream/FdStream.h"

#include <atomic>
#include <sys/socket.h>

namespace vq_test
{

/** A backend that notes when it starts and stops in a shared journal and,
    when told to, opens links from its own thread. */
class FakeBackend : public vq_usblink::Backend
{
public:
    struct Journal
    {
        std::mutex lock;
        juce::StringArray lines;

        void add (const juce::String& line)
        {
            const std::lock_guard<std::mutex> guard (lock);
            lines.add (line);
        }

        juce::String text()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return lines.joinIntoString (" ");
        }
    };

    FakeBackend (const juce::String& name, const vq_usblink::BackendContext& c, Journal& j, int linksToOpen = 0)
        : Backend (name, c)
        , journal (j)
        , linksLeft (linksToOpen)
    {
    }

    ~FakeBackend() override
    {
        // The thread has to end here, while run() and the members it uses still exist. Only then
        // is "gone:" written, so it follows this backend's own "stop:".
        stopThread (stopTimeoutMs);
        journal.add ("gone:" + getThreadName());
    }

    void run() override
    {
        journal.add ("run:" + getThreadName());

        // linksLeft counts down while index counts up, so two links on "aoa" get the keys "aoa:0"
        // and "aoa:1".
        for (int index = 0; linksLeft > 0; --linksLeft, ++index)
            context.onLink (openLink (getThreadName() + ":" + juce::String (index)));

        // A wake-up alone is no order to stop, so the flag is checked again after each wait.
        while (!threadShouldExit())
            wait (-1);

        journal.add ("stop:" + getThreadName());
    }

    static vq_usblink::Host::BackendFactory factory (Journal& journal, int linksEach = 0)
    {
        return [&journal, linksEach] (vq_usblink::Host::BackendKind kind, const vq_usblink::BackendContext& c,
                                      const vq_usblink::Host::Options&) -> std::unique_ptr<vq_usblink::Backend>
        {
            // The kind's number is the index here, so the names must keep the order of
            // BackendKind.
            const char* names[] = {"usbmux", "aoa", "usblink tcp"};
            journal.add (juce::String ("make:") + names[(int)kind]);
            return std::make_unique<FakeBackend> (names[(int)kind], c, journal, linksEach);
        };
    }

    /** A link over a socketpair whose other end this backend keeps open. */
    std::shared_ptr<vq_usblink::Link> openLink (const juce::String& deviceKey)
    {
        int fds[2];
        ::socketpair (AF_UNIX, SOCK_STREAM, 0, fds);
        phoneEnds.push_back (std::make_shared<vq_usblink::FdStream> (fds[1]));
        return vq_usblink::Link::create (std::make_shared<vq_usblink::FdStream> (fds[0]), "fake", deviceKey,
                                         context.identity, context.linkOptions, nullptr);
    }

private:
    std::vector<std::shared_ptr<vq_usblink::FdStream>> phoneEnds;
    Journal& journal;
    int linksLeft;
};

} // namespace vq_test
