/*
 * Turns libusb bulk transfers into blocking reads and writes that notice close() between
 * transfers, at the latest when the current one times out.
 */
#include "vq_usblink/aoa/LibusbStream.h"

namespace vq_usblink
{

// Takes over an open handle whose interface is already claimed.
LibusbStream::LibusbStream (std::shared_ptr<UsbContext> usbToUse, UsbApi::Handle handleToUse, int interfaceToUse,
                            juce::uint8 in, juce::uint8 out)
    : usb (std::move (usbToUse))
    , handle (handleToUse)
    , interfaceNumber (interfaceToUse)
    , inEndpoint (in)
    , outEndpoint (out)
{
}

LibusbStream::~LibusbStream()
{
    // The interface is released while the handle is still open; usb is let go only after both
    // calls.
    usb->get().releaseInterface (handle, interfaceNumber);
    usb->get().close (handle);
}

int LibusbStream::read (void* buffer, int maxBytes, int timeoutMs)
{
    if (closed.load() || maxBytes < 0)
        return -1;

    // For libusb a time-out of 0 means waiting for ever.
    const auto timeout = (unsigned int)juce::jmax (1, timeoutMs);
    int transferred = 0;
    const auto result = usb->get().bulkTransfer (handle, inEndpoint, static_cast<juce::uint8*> (buffer), maxBytes,
                                                 transferred, timeout);

    // A time-out isn't a failure: 0 means nothing arrived yet, -1 means closed or broken.
    if (result == 0 || result == UsbApi::errorTimeout)
        return transferred;

    return -1;
}

bool LibusbStream::writeAll (const void* bytes, int count)
{
    if (count == 0)
        return true;

    if (count < 0)
        return false;

    // libusb uses one non-const pointer type for both directions; an OUT transfer only reads from
    // it.
    auto* next = static_cast<juce::uint8*> (const_cast<void*> (bytes));
    auto remaining = count;

    while (remaining > 0)
    {
        if (closed.load())
            return false;

        int transferred = 0;
        const auto result =
            usb->get().bulkTransfer (handle, outEndpoint, next, remaining, transferred, writeChunkTimeoutMs);

        if (result != 0 && result != UsbApi::errorTimeout)
            return false;

        // A timed-out chunk may be partly sent, so the next one continues after those bytes.
        transferred = juce::jlimit (0, remaining, transferred);
        next += transferred;
        remaining -= transferred;
    }

    return true;
}

void LibusbStream::close() { closed.store (true); }

} // namespace vq_usblink
