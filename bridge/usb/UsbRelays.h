#pragma once

#include "vq_usblink/host/Host.h"

/** Brings the phones on the host's links into the room: the host's one
    listener for as long as it lives. */
class UsbRelays : public vq_usblink::Host::Listener
{
public:
    explicit UsbRelays (vq_usblink::Host& host);
    ~UsbRelays() override;

    void linkAdded (const std::shared_ptr<vq_usblink::Link>& link) override;
    void linkRemoved (const std::shared_ptr<vq_usblink::Link>& link) override;

    /** Links the relays serve now. */
    size_t getNumLinks() const;

private:
    vq_usblink::Host& host;
    mutable std::mutex lock;
    std::vector<std::shared_ptr<vq_usblink::Link>> links;
};
