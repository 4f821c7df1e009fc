#pragma once

#include "vq_usblink/link/Link.h"
#include "vq_usblink/link/LinkOptions.h"

#include <functional>
#include <memory>

namespace vq_usblink
{

/** What a backend gets from its host: the identity and options of its links,
    the phone app's port, and the way back to the host. */
struct BackendContext
{
    Link::Identity identity;
    LinkOptions linkOptions;
    int appPort = 0;
    std::function<void (std::shared_ptr<Link>)> onLink;
    std::function<bool (const juce::String& transport, const juce::String& deviceKey)> hasLink;
};

} // namespace vq_usblink
