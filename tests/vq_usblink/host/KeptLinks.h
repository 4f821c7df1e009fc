#pragma once

#include "vq_usblink/host/BackendContext.h"

#include <mutex>
#include <vector>

namespace vq_test
{

/** The host's side of a backend under test: keeps the links it is handed and
    answers whether an open one exists; closes and joins them at the end. */
struct KeptLinks
{
    vq_usblink::BackendContext context (int appPort = 17607)
    {
        vq_usblink::BackendContext c;
        c.identity = {"studio", "macOS", "VANTORQUELL", "0.8.3"};
        c.appPort = appPort;
        c.onLink = [this] (std::shared_ptr<vq_usblink::Link> link)
        {
            const std::lock_guard<std::mutex> guard (lock);
            links.push_back (std::move (link));
        };
        c.hasLink = [this] (const juce::String& transport, const juce::String& key)
        {
            const std::lock_guard<std::mutex> guard (lock);

            for (auto& link : links)
                if (!link->isClosed() && link->getInfo().transport == transport && link->getInfo().deviceId == key)
                    return true;

            return false;
        };
        return c;
    }

    std::vector<std::shared_ptr<vq_usblink::Link>> all()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return links;
    }

    ~KeptLinks()
    {
        for (auto& link : all())
        {
            link->markClosed();
            link->getThreads()->join();
        }
    }

    std::mutex lock;
    std::vector<std::shared_ptr<vq_usblink::Link>> links;
};

} // namespace vq_test
