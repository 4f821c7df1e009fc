#pragma once

#include "vq_usblink/aoa/UsbApi.h"
#include "vq_usblink/stream/ByteStream.h"

#include <atomic>

namespace vq_usblink
{

/** The bulk pipes of a claimed accessory interface as a byte stream. Closing
    only marks it closed: the handle stays open, so a thread inside a
    transfer returns normally; the interface and handle are let go when the
    stream is destroyed. */
class LibusbStream : public ByteStream
{
public:
    LibusbStream (std::shared_ptr<UsbContext> usb, UsbApi::Handle handle, int interfaceNumber, juce::uint8 inEndpoint,
                  juce::uint8 outEndpoint);
    ~LibusbStream() override;

    int read (void* buffer, int maxBytes, int timeoutMs) override;
    bool writeAll (const void* bytes, int count) override;
    void close() override;

    static constexpr int writeChunkTimeoutMs = 500;

private:
    std::shared_ptr<UsbContext> usb;
    UsbApi::Handle handle;
    const int interfaceNumber;
    const juce::uint8 inEndpoint, outEndpoint;
    std::atomic<bool> closed{false};
};

} // namespace vq_usblink
