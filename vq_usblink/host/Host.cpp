#include "vq_usblink/host/Host.h"

namespace vq_usblink
{

Host::Host (Options optionsToUse, BackendFactory factoryToUse)
    : options (std::move (optionsToUse))
    , factory (std::move (factoryToUse))
{
}

Host::~Host() { stop(); }

void Host::start()
{
    if (!backends.empty())
        return;

    BackendContext context;
    context.identity = options.identity;
    context.linkOptions = options.link;
    context.appPort = options.appPort;
    context.onLink = [this] (std::shared_ptr<Link> link) { addLink (std::move (link)); };
    context.hasLink = [] (const juce::String&, const juce::String&) { return false; };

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
    for (auto& backend : backends)
        backend->stopThread (Backend::stopTimeoutMs);

    while (!backends.empty())
        backends.pop_back();

    std::vector<std::shared_ptr<Link>> taken;
    Listener* current = nullptr;
    {
        const std::lock_guard<std::mutex> guard (lock);
        taken.swap (links);
        current = listener;
    }

    if (current != nullptr)
        for (const auto& link : taken)
            current->linkRemoved (link);
}

void Host::setListener (Listener* newListener)
{
    const std::lock_guard<std::mutex> guard (lock);
    listener = newListener;
}

void Host::addLink (std::shared_ptr<Link> link)
{
    const std::lock_guard<std::mutex> guard (lock);
    links.push_back (link);

    if (listener != nullptr)
        listener->linkAdded (link);
}

} // namespace vq_usblink
