/*
 * Runs the backends and keeps the list of links they report. A link comes in on a backend thread
 * through addLink and leaves the list when pruning finds it closed or when stop empties it; its
 * threads then wait among the retired ones until they are joined. One mutex guards the list and
 * the listener, the other the retired threads. The two are not held together, and neither is held
 * during a join.
 */
#include "vq_usblink/host/Host.h"

namespace vq_usblink
{

Host::Host (Options optionsToUse, BackendFactory factoryToUse)
    : options (std::move (optionsToUse))
    , factory (std::move (factoryToUse))
{
}

// Link threads that outlast the time limit in stop stay among the retired ones; passing true joins
// those too, however long they take.
Host::~Host()
{
    stop();
    joinFinishedLinkThreads (true);
}

void Host::start()
{
    // Tests for existing backends, not for an earlier call: if none was made the first time, a
    // second start tries again.
    if (!backends.empty())
        return;

    BackendContext context;
    context.identity = options.identity;
    context.linkOptions = options.link;
    context.appPort = options.appPort;
    // Both callbacks hold a bare this pointer and run on backend threads, which works because
    // stop, called by the destructor too, ends those threads before any member goes.
    context.onLink = [this] (std::shared_ptr<Link> link) { addLink (std::move (link)); };
    context.hasLink = [this] (const juce::String& transport, const juce::String& deviceKey)
    { return hasLink (transport, deviceKey); };

    const std::pair<bool, BackendKind> wanted[] = {{options.useUsbmux, BackendKind::usbmux},
                                                   {options.useAoa, BackendKind::aoa},
                                                   {options.useLoopbackTcp, BackendKind::loopbackTcp}};

    for (const auto& [enabled, kind] : wanted)
        if (enabled && factory)
            if (auto backend = factory (kind, context, options))
                backends.push_back (std::move (backend));

    for (auto& backend : backends)
        backend->startThread (juce::Thread::Priority::normal);
}

void Host::stop()
{
    // No lock is held here: a backend thread may be waiting for it inside addLink or hasLink, and
    // joining that thread would then never end.
    for (auto& backend : backends)
        backend->stopThread (Backend::stopTimeoutMs);

    while (!backends.empty())
        backends.pop_back();

    std::vector<std::shared_ptr<Link>> taken;
    Listener* current = nullptr;
    {
        // With the backends gone nothing adds links any more, so this takes the final list. The
        // swap leaves it empty, and a second stop does not report the same links again.
        const std::lock_guard<std::mutex> guard (lock);
        taken.swap (links);
        current = listener;
    }

    for (const auto& link : taken)
    {
        link->markClosed();

        if (current != nullptr)
            current->linkRemoved (link);
    }

    // One deadline covers all links: if the first uses 700 of the 1000 ms, the others share the
    // remaining 300. The first timeout ends the loop, as the time is then spent for the rest as
    // well.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + linkThreadsTimeoutMs;

    for (const auto& link : taken)
        if (!link->getThreads()->waitUntilFinished (std::floor (deadline)))
            break;

    {
        const std::lock_guard<std::mutex> guard (retiredLock);

        for (const auto& link : taken)
            retiredThreads.push_back (link->getThreads());
    }

    taken.clear();
    joinFinishedLinkThreads (false);
}

void Host::setListener (Listener* newListener)
{
    const std::lock_guard<std::mutex> guard (lock);
    listener = newListener;
}

std::vector<std::shared_ptr<Link>> Host::getLinks()
{
    const std::lock_guard<std::mutex> guard (lock);
    return links;
}

// The backends vector has no lock of its own, so this must not run alongside start or stop.
juce::StringArray Host::getStatusLines() const
{
    juce::StringArray lines;

    for (const auto& backend : backends)
        lines.addArray (backend->getStatusLines());

    return lines;
}

void Host::addLink (std::shared_ptr<Link> link)
{
    // Pruning locks the same mutex, which is not recursive, so it has to finish before the guard
    // below.
    pruneClosedLinks();

    const std::lock_guard<std::mutex> guard (lock);
    links.push_back (link);

    if (listener != nullptr)
        listener->linkAdded (link);
}

bool Host::hasLink (const juce::String& transport, const juce::String& deviceKey)
{
    pruneClosedLinks();

    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& link : links)
    {
        const auto info = link->getInfo();

        if (info.transport == transport && info.deviceId == deviceKey)
            return true;
    }

    return false;
}

void Host::pruneClosedLinks()
{
    std::vector<std::shared_ptr<Link>> removed;
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto it = links.begin(); it != links.end();)
        {
            if ((*it)->isClosed())
            {
                removed.push_back (std::move (*it));
                it = links.erase (it);
            }
            else
            {
                ++it;
            }
        }

        // Calling under the lock keeps setListener from replacing the listener in the middle of
        // these calls.
        if (listener != nullptr)
            for (const auto& link : removed)
                listener->linkRemoved (link);
    }

    // Without a newly closed link the retired threads are left alone too; finished ones wait for
    // the next removal, stop or the destructor.
    if (removed.empty())
        return;

    {
        const std::lock_guard<std::mutex> guard (retiredLock);

        for (const auto& link : removed)
            retiredThreads.push_back (link->getThreads());
    }

    removed.clear();
    joinFinishedLinkThreads (false);
}

void Host::joinFinishedLinkThreads (bool all)
{
    // Moved out under the lock but joined after its release, so a slow join does not hold up
    // another backend that is retiring links.
    std::vector<std::shared_ptr<Link::Threads>> toJoin;
    {
        const std::lock_guard<std::mutex> guard (retiredLock);

        for (auto it = retiredThreads.begin(); it != retiredThreads.end();)
        {
            if (all || (*it)->getNumRunning() == 0)
            {
                toJoin.push_back (std::move (*it));
                it = retiredThreads.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // A finished thread leaves at once: joining it only waits for its last instructions.
    for (const auto& threads : toJoin)
        threads->join();
}

} // namespace vq_usblink
