#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace vq_usblink
{

/** The few libusb calls the Android accessory backend makes, on one context:
    libusb itself in the program, a scripted bus in tests. Results are
    libusb's: 0 or a count on success, a negative error code on failure. */
class UsbApi
{
public:
    using Device = void*;
    using Handle = void*;

    /** libusb's code for a transfer that ran out of time. */
    static constexpr int errorTimeout = -7;

    struct Version
    {
        int major = 0, minor = 0, micro = 0;
    };

    struct DeviceDescriptor
    {
        juce::uint8 deviceClass = 0;
        juce::uint16 vendorId = 0;
        juce::uint16 productId = 0;
    };

    struct Endpoint
    {
        juce::uint8 address = 0;    // bit 7 set: IN
        juce::uint8 attributes = 0; // low two bits 2: bulk
    };

    struct AltSetting
    {
        juce::uint8 interfaceNumber = 0;
        juce::uint8 interfaceClass = 0;
        juce::uint8 interfaceSubClass = 0;
        juce::uint8 interfaceProtocol = 0;
        std::vector<Endpoint> endpoints;
    };

    struct Interface
    {
        std::vector<AltSetting> altSettings;
    };

    struct Configuration
    {
        std::vector<Interface> interfaces;
    };

    /** A listed set of devices, freed with freeDeviceList. */
    struct DeviceList
    {
        std::vector<Device> devices;
        void* opaque = nullptr;
    };

    virtual ~UsbApi() = default;

    virtual int init() = 0;
    virtual void exit() = 0;
    virtual Version getVersion() = 0;
    virtual int getDeviceList (DeviceList& list) = 0;
    virtual void freeDeviceList (DeviceList& list) = 0;
    virtual int getDeviceDescriptor (Device device, DeviceDescriptor& descriptor) = 0;
    virtual int getBusNumber (Device device) = 0;
    /** Fills up to maxPorts port numbers from the root; their count, or an error. */
    virtual int getPortNumbers (Device device, juce::uint8* ports, int maxPorts) = 0;
    virtual int getActiveConfiguration (Device device, Configuration& configuration) = 0;
    virtual int open (Device device, Handle& handle) = 0;
    virtual void close (Handle handle) = 0;
    /** Bytes transferred, or an error. */
    virtual int controlTransfer (Handle handle, juce::uint8 requestType, juce::uint8 request, juce::uint16 value,
                                 juce::uint16 index, juce::uint8* data, juce::uint16 length,
                                 unsigned int timeoutMs) = 0;
    virtual int setAutoDetachKernelDriver (Handle handle, bool enable) = 0;
    virtual int claimInterface (Handle handle, int interfaceNumber) = 0;
    virtual int releaseInterface (Handle handle, int interfaceNumber) = 0;
    virtual int bulkTransfer (Handle handle, juce::uint8 endpoint, juce::uint8* data, int length, int& transferred,
                              unsigned int timeoutMs) = 0;
    virtual juce::String errorName (int code) = 0;

    /** libusb itself. */
    static std::shared_ptr<UsbApi> makeLibusb();
};

/** An initialised context: libusb ends only when the last holder goes, so
    accessory streams outlive the backend safely. */
class UsbContext
{
public:
    explicit UsbContext (std::shared_ptr<UsbApi> apiToUse)
        : api (std::move (apiToUse))
    {
    }

    ~UsbContext() { api->exit(); }

    UsbApi& get() const noexcept { return *api; }

    /** An initialised context, or nothing when initialisation failed. */
    static std::shared_ptr<UsbContext> create (std::shared_ptr<UsbApi> api)
    {
        if (api == nullptr || api->init() != 0)
            return nullptr;

        return std::make_shared<UsbContext> (std::move (api));
    }

private:
    std::shared_ptr<UsbApi> api;
};

} // namespace vq_usblink
