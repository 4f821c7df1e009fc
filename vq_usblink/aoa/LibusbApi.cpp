/*
 * Implements UsbApi on libusb, so that the rest of the code needs no libusb header. Devices and
 * handles travel as void pointers and are cast back here, which means that only pointers obtained
 * from this same object may be passed in. Descriptors are copied into plain structs and libusb's
 * own memory is freed before returning, except for the device list, which the caller gives back.
 * init must succeed before any device call, and exit comes after the last handle is closed.
 */
#include "vq_usblink/aoa/UsbApi.h"

#include <libusb.h>

namespace vq_usblink
{

namespace
{
    class LibusbApi : public UsbApi
    {
    public:
        int init() override { return libusb_init (&context); }

        // The null check matters because libusb_exit would take null as the default context.
        // Clearing the pointer makes a second call harmless.
        void exit() override
        {
            if (context != nullptr)
                libusb_exit (context);

            context = nullptr;
        }

        Version getVersion() override
        {
            const auto* v = libusb_get_version();
            return {(int)v->major, (int)v->minor, (int)v->micro};
        }

        // Copies the pointers into the vector and keeps libusb's own array in opaque, which is
        // needed to free it. On failure the list stays as it was and there is nothing to free.
        int getDeviceList (DeviceList& list) override
        {
            libusb_device** devices = nullptr;
            const auto count = libusb_get_device_list (context, &devices);

            if (count < 0)
                return (int)count;

            list.opaque = devices;
            list.devices.assign (devices, devices + count);
            return (int)count;
        }

        void freeDeviceList (DeviceList& list) override
        {
            // The 1 also drops the reference the list holds on each device, so pointers from it
            // are dead afterwards unless a handle keeps the device alive.
            if (list.opaque != nullptr)
                libusb_free_device_list (static_cast<libusb_device**> (list.opaque), 1);

            // Emptied so that freeing the same list twice does nothing.
            list = {};
        }

        int getDeviceDescriptor (Device device, DeviceDescriptor& out) override
        {
            libusb_device_descriptor d{};
            const auto result = libusb_get_device_descriptor (static_cast<libusb_device*> (device), &d);

            // Filled by position: class, vendor, product, as DeviceDescriptor declares them. On an
            // error the caller's struct keeps its values.
            if (result == 0)
                out = {d.bDeviceClass, d.idVendor, d.idProduct};

            return result;
        }

        int getBusNumber (Device device) override
        {
            return libusb_get_bus_number (static_cast<libusb_device*> (device));
        }

        int getPortNumbers (Device device, juce::uint8* ports, int maxPorts) override
        {
            return libusb_get_port_numbers (static_cast<libusb_device*> (device), ports, maxPorts);
        }

        // Makes a deep copy of the active configuration, interface by interface, so the result
        // stays valid after libusb's descriptor is freed.
        int getActiveConfiguration (Device device, Configuration& out) override
        {
            libusb_config_descriptor* config = nullptr;
            const auto result = libusb_get_active_config_descriptor (static_cast<libusb_device*> (device), &config);

            if (result != 0)
                return result;

            // Cleared only once the read has succeeded; a failure leaves the caller's data alone,
            // and no descriptor has to be freed on that path.
            out = {};

            for (int i = 0; i < config->bNumInterfaces; ++i)
            {
                Interface interface;
                const auto& source = config->interface[i];

                for (int a = 0; a < source.num_altsetting; ++a)
                {
                    const auto& alt = source.altsetting[a];
                    AltSetting setting{
                        alt.bInterfaceNumber, alt.bInterfaceClass, alt.bInterfaceSubClass, alt.bInterfaceProtocol, {}};

                    // Keeps the endpoints in descriptor order with address and attributes
                    // unchanged; callers test the direction and type bits themselves.
                    for (int e = 0; e < alt.bNumEndpoints; ++e)
                        setting.endpoints.push_back ({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});

                    interface.altSettings.push_back (std::move (setting));
                }

                out.interfaces.push_back (std::move (interface));
            }

            libusb_free_config_descriptor (config);
            return 0;
        }

        // The handle is written even on failure, when it is null, so callers go by the result.
        int open (Device device, Handle& handle) override
        {
            libusb_device_handle* h = nullptr;
            const auto result = libusb_open (static_cast<libusb_device*> (device), &h);
            handle = h;
            return result;
        }

        void close (Handle handle) override { libusb_close (static_cast<libusb_device_handle*> (handle)); }

        // Returns the number of bytes moved, so 0 is a success for a request without data, and
        // only negative values are errors.
        int controlTransfer (Handle handle, juce::uint8 requestType, juce::uint8 request, juce::uint16 value,
                             juce::uint16 index, juce::uint8* data, juce::uint16 length,
                             unsigned int timeoutMs) override
        {
            return libusb_control_transfer (static_cast<libusb_device_handle*> (handle), requestType, request, value,
                                            index, data, length, timeoutMs);
        }

        int setAutoDetachKernelDriver (Handle handle, bool enable) override
        {
            return libusb_set_auto_detach_kernel_driver (static_cast<libusb_device_handle*> (handle), enable ? 1 : 0);
        }

        int claimInterface (Handle handle, int number) override
        {
            return libusb_claim_interface (static_cast<libusb_device_handle*> (handle), number);
        }

        int releaseInterface (Handle handle, int number) override
        {
            return libusb_release_interface (static_cast<libusb_device_handle*> (handle), number);
        }

        // A time-out can still have moved some bytes, so transferred counts even when the result
        // is an error. It is zeroed first for calls that fail before any data flows.
        int bulkTransfer (Handle handle, juce::uint8 endpoint, juce::uint8* data, int length, int& transferred,
                          unsigned int timeoutMs) override
        {
            transferred = 0;
            return libusb_bulk_transfer (static_cast<libusb_device_handle*> (handle), endpoint, data, length,
                                         &transferred, timeoutMs);
        }

        juce::String errorName (int code) override { return libusb_error_name (code); }

    private:
        libusb_context* context = nullptr;
    };

    // The shared header repeats the code as a plain number because it doesn't include libusb; this
    // stops the build if the two ever differ.
    static_assert (UsbApi::errorTimeout == LIBUSB_ERROR_TIMEOUT);
} // namespace

// Only creates the object; libusb itself starts in init, which UsbContext::create calls.
std::shared_ptr<UsbApi> UsbApi::makeLibusb() { return std::make_shared<LibusbApi>(); }

} // namespace vq_usblink
