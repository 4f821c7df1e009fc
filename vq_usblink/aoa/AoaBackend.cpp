/*
 * Drives the Android accessory handshake from one polling thread. Each scan lists the USB devices
 * and sorts them by their descriptors: a phone in its normal mode gets the switch request, and one
 * already in accessory mode has its bulk interface claimed and wrapped in a link. The two halves
 * meet only through the bus, because a phone that accepts the request comes back as a device with
 * accessory ids, which a later scan picks up. Attempt counts, open times and status texts are kept
 * per port key between scans, and publishStatus turns the results into the lines readers see.
 */
#include "vq_usblink/aoa/AoaBackend.h"

#include "vq_usblink/aoa/LibusbStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace vq_usblink
{

namespace
{
    constexpr unsigned int transferTimeoutMs = 1000;
    // Real milliseconds between two looks at a stepped clock, kept short so that an advance is
    // noticed soon.
    constexpr int steppedSliceMs = 5;
    constexpr int maxPorts = 8;

    constexpr juce::uint16 googleVendor = 0x18D1;
    constexpr juce::uint16 appleVendor = 0x05AC;
    constexpr juce::uint8 hubClass = 9;
    constexpr juce::uint8 vendorClass = 0xFF;
    constexpr juce::uint8 debugBridgeSubClass = 0x42;
    constexpr juce::uint8 debugBridgeProtocol = 0x01;
    constexpr juce::uint8 stillImageClass = 6;

    // A vendor in this table makes a device a candidate at once; any other device needs a debug
    // bridge or still image interface to count as a phone.
    constexpr juce::uint16 phoneVendors[] = {0x04E8, 0x05C6, 0x0B05, 0x0BB4, 0x0E8D, 0x0FCE, 0x1004, 0x12D1, 0x17EF,
                                             0x18D1, 0x1949, 0x19D2, 0x22B8, 0x22D9, 0x2717, 0x2A70, 0x2B4C, 0x2D95};

    // Control requests of the Android Open Accessory protocol, used in this order: 51 reads the
    // version, 52 goes out once per string, 53 makes the phone switch.
    enum AoaRequest : juce::uint8
    {
        getProtocol = 51,
        sendString = 52,
        start = 53
    };

    // Pads to four digits, so 0x05AC gives "05ac" and not "5ac".
    juce::String hex4 (juce::uint16 value) { return juce::String::toHexString ((int)value).paddedLeft ('0', 4); }

    bool isPhoneVendor (juce::uint16 vendor)
    {
        return std::find (std::begin (phoneVendors), std::end (phoneVendors), vendor) != std::end (phoneVendors);
    }

    // Looks through every alternate setting for a debug bridge or still image interface. An
    // unreadable configuration counts as no phone for this pass only; the next scan asks again.
    bool hasPhoneInterface (UsbApi& api, UsbApi::Device device)
    {
        UsbApi::Configuration configuration;

        if (api.getActiveConfiguration (device, configuration) != 0)
            return false;

        for (const auto& interface : configuration.interfaces)
            for (const auto& alt : interface.altSettings)
                if ((alt.interfaceClass == vendorClass && alt.interfaceSubClass == debugBridgeSubClass &&
                     alt.interfaceProtocol == debugBridgeProtocol) ||
                    alt.interfaceClass == stillImageClass)
                    return true;

        return false;
    }

    // Names a device by where it is plugged in: bus 1, ports 2 and 4 give "1-2.4". The key holds
    // neither vendor nor product id, so a phone keeps it when it returns on the same port in
    // accessory mode. If the port query fails, the negative count skips the loop and only the bus
    // and the dash remain.
    juce::String deviceKey (UsbApi& api, UsbApi::Device device)
    {
        juce::uint8 ports[maxPorts];
        const auto count = api.getPortNumbers (device, ports, maxPorts);
        juce::StringArray numbers;

        for (int i = 0; i < count; ++i)
            numbers.add (juce::String ((int)ports[i]));

        return juce::String (api.getBusNumber (device)) + "-" + numbers.joinIntoString (".");
    }

    struct BulkInterface
    {
        int number = -1;
        juce::uint8 in = 0, out = 0;
    };

    // Picks the first interface that has a bulk pipe in both directions. The debug bridge is also
    // vendor class and may sit beside the accessory interface, so its subclass is ruled out
    // explicitly.
    std::optional<BulkInterface> findBulkInterface (const UsbApi::Configuration& configuration)
    {
        for (const auto& interface : configuration.interfaces)
        {
            if (interface.altSettings.empty())
                continue;

            // Only the first alternate setting is considered, and the opening code never selects
            // another one.
            const auto& alt = interface.altSettings.front();

            if (alt.interfaceClass != vendorClass || alt.interfaceSubClass == debugBridgeSubClass)
                continue;

            BulkInterface found;
            bool hasIn = false, hasOut = false;

            for (const auto& endpoint : alt.endpoints)
            {
                // The low two bits hold the transfer type: 0x02 & 0x03 is 2, bulk, while an
                // interrupt endpoint gives 3 and is passed over.
                if ((endpoint.attributes & 0x03) != 2)
                    continue;

                // Bit 7 is the direction seen from the host: 0x81 is read from, 0x01 is written
                // to.
                if ((endpoint.address & 0x80) != 0)
                {
                    found.in = endpoint.address;
                    hasIn = true;
                }
                else
                {
                    found.out = endpoint.address;
                    hasOut = true;
                }
            }

            if (hasIn && hasOut)
            {
                found.number = alt.interfaceNumber;
                return found;
            }
        }

        return std::nullopt;
    }
} // namespace

// A failed initialisation leaves usb null instead of throwing; the thread can still run and show
// the failure in its header line.
AoaBackend::AoaBackend (BackendContext contextToUse, AccessoryStrings strings, std::shared_ptr<UsbApi> api,
                        std::shared_ptr<Clock> clockToUse)
    : Backend ("aoa", std::move (contextToUse))
    , accessoryStrings (std::move (strings))
    , usb (UsbContext::create (std::move (api)))
    , clock (clockToUse != nullptr ? std::move (clockToUse) : Clock::system())
{
    if (usb != nullptr)
    {
        const auto v = usb->get().getVersion();
        header = "Android (AOA): libusb " + juce::String (v.major) + "." + juce::String (v.minor) + "." +
                 juce::String (v.micro);
    }
    else
    {
        header = "Android (AOA): libusb failed to initialise";
    }
}

// Stops the thread while the members that run() uses still exist. The base destructor also stops
// it, but by then they are destroyed.
AoaBackend::~AoaBackend() { stopThread (stopTimeoutMs); }

// Waits against a deadline, so an early wake-up just leads to another wait for the rest, and a
// request to exit ends it.
void AoaBackend::pauseFor (double ms)
{
    const auto deadline = clock->nowMs() + ms;

    while (!threadShouldExit())
    {
        const auto left = deadline - clock->nowMs();

        if (left <= 0)
            return;

        // Rounds up, so 0.4 ms left waits 1 ms instead of spinning on waits of 0. A stepped clock
        // may not move at all during the wait, hence the fixed slices.
        wait (clock->isStepped() ? steppedSliceMs : (int)std::ceil (left));
    }
}

void AoaBackend::run()
{
    while (!threadShouldExit())
    {
        if (usb != nullptr)
            scan();

        publishStatus();
        pauseFor (scanPeriodMs);
    }
}

// Reads the scan's results without a lock, so it belongs on the thread that scans; only the
// finished list is handed over under the lock in setStatusLines.
void AoaBackend::publishStatus()
{
    juce::StringArray lines (header);

    for (const auto& [key, status] : deviceStatuses)
        lines.add ("  USB " + key + ": " + status);

    if (deviceStatuses.empty())
        lines.add ("  no Android device found");

    if (libusbError.isNotEmpty())
    {
        lines.add ("  " + libusbError);
    }
    else
    {
        lines.add ("  libusb sees " + juce::String (deviceLines.size()) + " device(s):");
        lines.addArray (deviceLines);
    }

    setStatusLines (std::move (lines));
}

void AoaBackend::scan()
{
    if (usb == nullptr)
        return;

    auto& api = usb->get();
    // Device lines and the error describe a single pass and start empty, while deviceStatuses
    // carries over until its device is missing from a scan.
    deviceLines.clear();
    libusbError.clear();

    UsbApi::DeviceList list;

    if (const auto listed = api.getDeviceList (list); listed < 0)
    {
        libusbError = "libusb_get_device_list failed: " + api.errorName (listed);
        return;
    }

    // Keys of the phones and accessories met in this pass; whatever is not in here is forgotten at
    // the end.
    std::set<juce::String> seen;

    for (auto* device : list.devices)
    {
        if (threadShouldExit())
            break;

        UsbApi::DeviceDescriptor descriptor;

        if (api.getDeviceDescriptor (device, descriptor) != 0)
        {
            deviceLines.add ("    ? (no device descriptor)");
            continue;
        }

        const auto key = deviceKey (api, device);
        const auto vendorProduct = hex4 (descriptor.vendorId) + ":" + hex4 (descriptor.productId);
        const auto addLine = [&] (const char* note)
        { deviceLines.add ("    " + key + "  " + vendorProduct + "  " + note); };

        // The order of these tests matters. Apple devices can offer a still image interface and
        // would otherwise pass as phones, and the accessory ids use a vendor that is also in
        // phoneVendors, so a switched phone would be asked to switch again.
        if (descriptor.deviceClass == hubClass)
        {
            addLine ("hub, skipped");
        }
        else if (descriptor.vendorId == appleVendor)
        {
            addLine ("Apple, left to usbmux");
        }
        else if (descriptor.vendorId == googleVendor && descriptor.productId >= 0x2D00 &&
                 descriptor.productId <= 0x2D05)
        {
            addLine ("Android accessory");
            seen.insert (key);
            accessorySteps (api, device, key);
        }
        else if (isPhoneVendor (descriptor.vendorId) || hasPhoneInterface (api, device))
        {
            addLine ("phone candidate");
            seen.insert (key);
            switchSteps (api, device, key, vendorProduct);
        }
        else
        {
            addLine ("not a phone, skipped");
        }
    }

    // The device pointers are valid only up to here. A handle opened above keeps its own reference
    // to its device, so it may outlive the list.
    api.freeDeviceList (list);

    // A phone that was unplugged starts again with a fresh count.
    for (auto it = schedule.entries.begin(); it != schedule.entries.end();)
        it = seen.count (it->first) != 0 ? std::next (it) : schedule.entries.erase (it);

    for (auto it = deviceStatuses.begin(); it != deviceStatuses.end();)
        it = seen.count (it->first) != 0 ? std::next (it) : deviceStatuses.erase (it);
}

// Makes at most one switch attempt per call and records it, whatever the outcome, so a phone that
// can't be opened also uses up its tries.
void AoaBackend::switchSteps (UsbApi& api, UsbApi::Device device, const juce::String& key,
                              const juce::String& vendorProduct)
{
    const auto now = clock->nowMs();

    if (const auto found = schedule.entries.find (key); found != schedule.entries.end())
    {
        // An attempt at 10000 ms blocks further ones until 13000 ms, and the fifth blocks them
        // until the entry is erased because the device was absent from a scan.
        if (found->second.count >= AoaSwitchSchedule::maxAttempts ||
            now - found->second.lastAttemptMs < switchSpacingMs)
        {
            deviceStatuses[key] = schedule.describe (key);
            return;
        }
    }

    juce::String outcome;
    UsbApi::Handle handle = nullptr;

    if (const auto opened = api.open (device, handle); opened != 0)
    {
        outcome = "can't open: " + api.errorName (opened);
        handle = nullptr;
    }
    else
    {
        juce::uint8 versionBytes[2] = {0, 0};
        // 0xC0 is a vendor request that reads from the device. The answer is two bytes, low byte
        // first: {2, 0} is version 2. A short answer or version 0 means there is no accessory
        // support.
        const auto got = api.controlTransfer (handle, 0xC0, getProtocol, 0, 0, versionBytes, 2, transferTimeoutMs);
        const auto version = (int)versionBytes[0] | ((int)versionBytes[1] << 8);

        if (got != 2 || version == 0)
        {
            outcome = "doesn't speak AOA";
        }
        else
        {
            const juce::String strings[] = {accessoryStrings.manufacturer, accessoryStrings.model,
                                            accessoryStrings.description,  accessoryStrings.version,
                                            accessoryStrings.uri,          accessoryStrings.serial};
            bool accepted = true;

            // The loop index is also the protocol's string index, so the array order above must
            // stay. The first refused string ends the loop and keeps the start request from being
            // sent.
            for (juce::uint16 index = 0; index < 6 && accepted; ++index)
            {
                // The string's UTF-8 bytes and one zero byte.
                const auto size = strings[index].getNumBytesAsUTF8() + 1;
                // The block starts zeroed and the copy leaves out the last byte, which becomes the
                // terminator: "aoa" is sent as 4 bytes.
                juce::HeapBlock<juce::uint8> data (size, true);
                std::memcpy (data.get(), strings[index].toRawUTF8(), size - 1);
                accepted = api.controlTransfer (handle, 0x40, sendString, 0, index, data.get(), (juce::uint16)size,
                                                transferTimeoutMs) >= 0;
            }

            // On this request the phone leaves the bus and reconnects, so the handle has no
            // further use and is closed below.
            if (accepted)
                accepted = api.controlTransfer (handle, 0x40, start, 0, 0, nullptr, 0, transferTimeoutMs) >= 0;

            outcome = "AOA v" + juce::String (version) +
                      (accepted ? ", asked to switch to accessory mode" : ", switch request failed");
        }

        api.close (handle);
    }

    // Creates the entry with a count of 0 on the first attempt, so describe then reports "(attempt
    // 1/5)".
    auto& attempts = schedule.entries[key];
    ++attempts.count;
    attempts.lastAttemptMs = now;
    attempts.text = vendorProduct + " " + outcome;
    deviceStatuses[key] = schedule.describe (key);
}

// Opens an accessory-mode device and hands it on as a link, in the order configuration, open,
// claim. Each failure ends the try with its own status text.
void AoaBackend::accessorySteps (UsbApi& api, UsbApi::Device device, const juce::String& key)
{
    // Asked first, so that a device whose link is still up isn't opened a second time.
    if (context.hasLink && context.hasLink (transport, key))
    {
        deviceStatuses[key] = "accessory, link open";
        return;
    }

    const auto now = clock->nowMs();

    // Returns without touching the status, so the reason for the last failure stays on show
    // between tries.
    if (const auto found = nextOpenTimes.find (key); found != nextOpenTimes.end() && now < found->second)
        return;

    // Set before the outcome is known, so failed tries are spaced by openSpacingMs as well.
    nextOpenTimes[key] = now + openSpacingMs;

    UsbApi::Configuration configuration;

    if (api.getActiveConfiguration (device, configuration) != 0)
    {
        deviceStatuses[key] = "accessory, no configuration";
        return;
    }

    const auto bulk = findBulkInterface (configuration);

    if (!bulk)
    {
        deviceStatuses[key] = "accessory, no bulk interface";
        return;
    }

    UsbApi::Handle handle = nullptr;

    if (const auto opened = api.open (device, handle); opened != 0)
    {
        deviceStatuses[key] = "accessory, can't open: " + api.errorName (opened);
        return;
    }

    // Lets libusb move a kernel driver off the interface when it is claimed, so it has to come
    // before the claim. The result is ignored; the claim itself decides.
    api.setAutoDetachKernelDriver (handle, true);

    if (const auto claimed = api.claimInterface (handle, bulk->number); claimed != 0)
    {
        // No stream owns the handle yet, so it must be closed here.
        api.close (handle);
        deviceStatuses[key] = "accessory, can't claim: " + api.errorName (claimed);
        return;
    }

    // From here the stream owns the handle and the claim, and its share of usb keeps libusb
    // initialised even after this backend is gone.
    auto stream = std::make_shared<LibusbStream> (usb, handle, bulk->number, bulk->in, bulk->out);
    auto link = Link::create (std::move (stream), transport, key, context.identity, context.linkOptions, nullptr);

    if (context.onLink)
        context.onLink (std::move (link));

    deviceStatuses[key] = "accessory, link open (waiting for the app)";
}

} // namespace vq_usblink
