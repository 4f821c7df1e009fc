/*
 * Passes links from a test's thread to the host's onLink callback on the backend's own thread,
 * through a list that hand() fills and run() empties under one lock.
 */
#pragma once

#include "vq_usblink/host/Host.h"

#include <atomic>
#include <mutex>

namespace vq_test
{

/** A backend that hands over the links the test gives it, from its own thread. */
class HandingBackend : public vq_usblink::Backend
{
public:
    explicit HandingBackend (const vq_usblink::BackendContext& c)
        : Backend ("usblink tcp", c)
    {
    }

    ~HandingBackend() override { stopThread (stopTimeoutMs); }

    void hand (std::shared_ptr<vq_usblink::Link> link)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            pending.push_back (std::move (link));
        }
        notify();
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            std::vector<std::shared_ptr<vq_usblink::Link>> taken;
            {
                const std::lock_guard<std::mutex> guard (lock);
                // Swapping the list out lets the callbacks run without the lock, so hand() need
                // not wait for them.
                taken.swap (pending);
            }

            for (auto& link : taken)
                context.onLink (std::move (link));

            ++passes;
            // notify() cuts this wait short; without it the next pass comes after 20 ms.
            wait (20);
        }
    }

    std::atomic<int> passes{0};

private:
    std::mutex lock;
    std::vector<std::shared_ptr<vq_usblink::Link>> pending;
};

} // namespace vq_test
