/*
 * Answers the backend's USB calls from values a test sets and keeps records the test reads
 * afterwards. The list hands out plain pointers to the fake devices, and opening one gives the
 * same pointer back as its handle, so later calls reach a device's script by a cast. One mutex
 * guards the device list, the transfer records and most counters, since links transfer on threads
 * of their own. Bulk OUT data gathers in one string, and bulk IN is fed from a queue, whichever
 * device is meant.
 */
#pragma once

#include "vq_usblink/aoa/UsbApi.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vq_test
{

/** A scripted USB bus below the accessory backend: devices with
    descriptors, configurations and ports, and control and bulk transfers
    that answer or fail as the test says. Every call is recorded. */
class FakeUsbApi : public vq_usblink::UsbApi
{
public:
    // One device and the results its calls give. The backend sees it only by plain pointer, so the
    // bus or the test must hold it as long as it is in use.
    struct FakeDevice
    {
        bool hasDescriptor = true;
        DeviceDescriptor descriptor;
        int bus = 1;
        std::vector<juce::uint8> ports;
        // Left empty, asking for the active configuration fails.
        std::optional<Configuration> configuration;
        int openResult = 0;
        int aoaVersion = 2;          // 0: the protocol request is not answered
        int refusedStringIndex = -1; // this string (6: the start request) is refused
        int claimResult = 0;
    };

    // One control request as it was sent. The data is filled only for requests towards the device.
    struct ControlCall
    {
        FakeDevice* device;
        int requestType, request, value, index;
        std::string data;
    };

    // Makes a device that opens, speaks AOA and has no configuration yet; tests change the fields
    // afterwards. Bus 20 with ports {1, 2} is what the backend shows as 20-1.2.
    static std::shared_ptr<FakeDevice> device (juce::uint16 vendor, juce::uint16 product, int bus,
                                               std::vector<juce::uint8> ports, juce::uint8 deviceClass = 0)
    {
        auto d = std::make_shared<FakeDevice>();
        d->descriptor = {deviceClass, vendor, product};
        d->bus = bus;
        d->ports = std::move (ports);
        return d;
    }

    // Each endpoint is an address and a transfer type, as in {0x81, 2} for bulk IN.
    static Configuration oneInterface (juce::uint8 cls, juce::uint8 subClass, juce::uint8 protocol,
                                       std::vector<Endpoint> endpoints = {}, juce::uint8 number = 0)
    {
        Configuration c;
        c.interfaces.push_back ({{{number, cls, subClass, protocol, std::move (endpoints)}}});
        return c;
    }

    // Settings of the fake, set before the code under test runs.
    int initResult = 0;
    int listResult = 0; // negative: listing fails
    std::vector<std::shared_ptr<FakeDevice>> devices;

    // What happened.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<ControlCall> controls;
    std::vector<unsigned int> readTimeouts;
    std::string written;
    std::deque<char> toRead;
    // Opens counts successes only, claims counts every attempt.
    int opens = 0, closes = 0, claims = 0, releases = 0, exits = 0;
    int readFailure = 0;   // non-zero: bulk IN fails with it
    int partialWrites = 0; // this many bulk OUT transfers take 2 bytes and time out

    void setDevices (std::vector<std::shared_ptr<FakeDevice>> list)
    {
        // A scan may be listing devices on the backend's thread meanwhile. Devices left out of the
        // new list are freed unless the test still holds them.
        const std::lock_guard<std::mutex> guard (lock);
        devices = std::move (list);
    }

    int init() override { return initResult; }
    void exit() override { ++exits; }
    Version getVersion() override { return {1, 0, 26}; }

    int getDeviceList (DeviceList& list) override
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (listResult < 0)
            return listResult;

        // No reference is taken, so freeing the list only empties it.
        for (auto& d : devices)
            list.devices.push_back (d.get());

        list.opaque = this;
        return (int)list.devices.size();
    }

    void freeDeviceList (DeviceList& list) override { list = {}; }

    int getDeviceDescriptor (Device device, DeviceDescriptor& out) override
    {
        auto* d = static_cast<FakeDevice*> (device);

        if (!d->hasDescriptor)
            return -1;

        out = d->descriptor;
        return 0;
    }

    int getBusNumber (Device device) override { return static_cast<FakeDevice*> (device)->bus; }

    int getPortNumbers (Device device, juce::uint8* ports, int maxPorts) override
    {
        auto* d = static_cast<FakeDevice*> (device);
        // Cut to the caller's room, so a long port chain can't write past its array.
        const auto count = juce::jmin (maxPorts, (int)d->ports.size());
        std::copy (d->ports.begin(), d->ports.begin() + count, ports);
        return count;
    }

    int getActiveConfiguration (Device device, Configuration& out) override
    {
        auto* d = static_cast<FakeDevice*> (device);

        if (!d->configuration)
            return -5;

        out = *d->configuration;
        return 0;
    }

    int open (Device device, Handle& handle) override
    {
        auto* d = static_cast<FakeDevice*> (device);
        handle = d;
        const std::lock_guard<std::mutex> guard (lock);

        // A refused open has nothing to close, so it isn't counted; opens and closes can then be
        // compared.
        if (d->openResult == 0)
            ++opens;

        return d->openResult;
    }

    void close (Handle) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++closes;
    }

    int controlTransfer (Handle handle, juce::uint8 requestType, juce::uint8 request, juce::uint16 value,
                         juce::uint16 index, juce::uint8* data, juce::uint16 length, unsigned int) override
    {
        auto* d = static_cast<FakeDevice*> (handle);
        const std::lock_guard<std::mutex> guard (lock);
        // Recorded before it is answered, so refused requests are listed as well. The full length
        // is kept, with any closing zero byte.
        controls.push_back (
            {d, requestType, request, value, index,
             data != nullptr && (requestType & 0x80) == 0 ? std::string ((const char*)data, length) : std::string()});

        if (request == 51)
        {
            if (d->aoaVersion == 0)
                return -9;

            // The version comes as two bytes, the low one first: 2 is sent as 2, 0. The caller's
            // buffer must hold both.
            data[0] = (juce::uint8)d->aoaVersion;
            data[1] = 0;
            return 2;
        }

        // The default of -1 matches no index, as an index is never negative. 6 lies past the last
        // string and stands for the start request.
        if ((request == 52 && index == d->refusedStringIndex) || (request == 53 && d->refusedStringIndex == 6))
            return -9;

        return length;
    }

    // Always refused, so the backend has to claim its interface without this help.
    int setAutoDetachKernelDriver (Handle, bool) override { return -12; }

    int claimInterface (Handle handle, int) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++claims;
        return static_cast<FakeDevice*> (handle)->claimResult;
    }

    int releaseInterface (Handle, int) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++releases;
        return 0;
    }

    int bulkTransfer (Handle, juce::uint8 endpoint, juce::uint8* data, int length, int& transferred,
                      unsigned int timeoutMs) override
    {
        // A unique_lock, because the wait below must let go of the mutex for writers and the test.
        std::unique_lock<std::mutex> guard (lock);
        transferred = 0;

        if ((endpoint & 0x80) == 0)
        {
            // The bytes count as sent although the call reports a timeout. A caller that ignored
            // the transferred count would send them twice.
            if (partialWrites > 0)
            {
                --partialWrites;
                transferred = juce::jmin (2, length);
                written.append ((const char*)data, (size_t)transferred);
                return errorTimeout;
            }

            written.append ((const char*)data, (size_t)length);
            transferred = length;
            changed.notify_all();
            return 0;
        }

        // Noted before the failure check, so failing reads leave their timeout here too.
        readTimeouts.push_back (timeoutMs);

        if (readFailure != 0)
            return readFailure;

        // Waits 7 ms for a timeout of 7, but only 20 for one of 100, which keeps idle reads short.
        // A failure set without a notify is therefore met by the next read at the latest.
        changed.wait_for (guard, std::chrono::milliseconds (juce::jmin (20u, timeoutMs)),
                          [&] { return !toRead.empty() || readFailure != 0; });

        while (!toRead.empty() && transferred < length)
        {
            data[transferred++] = (juce::uint8)toRead.front();
            toRead.pop_front();
        }

        // Some bytes are a success even when fewer than asked for; only an empty read is a
        // timeout.
        return transferred > 0 ? 0 : errorTimeout;
    }

    // Gives the bare number, -3 as LIBUSB_ERROR_3, which is the text the status lines are checked
    // for.
    juce::String errorName (int code) override { return "LIBUSB_ERROR_" + juce::String (-code); }
};

} // namespace vq_test
