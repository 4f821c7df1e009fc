#include "bridge/usb/UsbRelays.h"

UsbRelays::UsbRelays (vq_usblink::Host& hostToUse)
    : host (hostToUse)
{
    host.setListener (this);
}

UsbRelays::~UsbRelays()
{
    // Clearing takes the host's lock, so no backend thread is inside us after this.
    host.setListener (nullptr);

    const std::lock_guard<std::mutex> guard (lock);
    links.clear();
}

void UsbRelays::linkAdded (const std::shared_ptr<vq_usblink::Link>& link)
{
    const std::lock_guard<std::mutex> guard (lock);
    links.push_back (link);
}

void UsbRelays::linkRemoved (const std::shared_ptr<vq_usblink::Link>& link)
{
    const std::lock_guard<std::mutex> guard (lock);
    links.erase (std::remove (links.begin(), links.end(), link), links.end());
}

size_t UsbRelays::getNumLinks() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return links.size();
}
