/*
 * Runs the accessory backend and its libusb stream against a scripted bus, then checks the status
 * lines, the control requests recorded on the bus and the links that open and close. Most backend
 * cases scan on the test's own thread and move time by hand through a stepped clock, so the waits
 * between attempts cost no real time. A link moves its bytes on other threads, so tests poll for
 * those effects and take the fake's lock around what is shared. The last case builds a real host
 * with the default backends instead.
 */
#include "FakeUsbApi.h"
#include "vq_usblink/host/KeptLinks.h"

#include "vq_usblink/aoa/AoaBackend.h"
#include "vq_usblink/aoa/LibusbStream.h"
#include "vq_usblink/host/DefaultBackends.h"
#include "vq_usblink/host/Host.h"

#include <gtest/gtest.h>

using namespace vq_usblink;
using vq_test::FakeUsbApi;

namespace
{
// The position of a string here is the index it is sent under, 0 to 5. The first test holds a
// second copy of the six texts, so both must change together.
const AccessoryStrings strings{"VANTORQUELL", "Padwright", "VANTORQUELL USB link", "1", "https://example.test", "0"};

// Holds one backend with all it depends on. Members are destroyed from the last to the first, so
// the backend goes before the clock, the fake and the links it was built with; keep it declared
// last.
struct Bench
{
    Bench() { backend = std::make_unique<AoaBackend> (links.context(), strings, api, clock); }

    // One pass of the backend on the calling thread, whose own thread is never started here. The
    // status is published before it is read, so the lines belong to this pass.
    juce::StringArray scan()
    {
        backend->scan();
        backend->publishStatus();
        return backend->getStatusLines();
    }

    // Runs a whole scan each time, so asking for a status also moves the backend on a step. The
    // key is matched with its closing colon and space, so "1-1" doesn't find "1-1.2". Cutting at
    // the first colon followed by a space leaves ids whole: "  USB 3-4: 2717:ff48 doesn't speak
    // AOA" gives "2717:ff48 doesn't speak AOA".
    juce::String statusOf (const juce::String& key)
    {
        for (const auto& line : scan())
            if (line.startsWith ("  USB " + key + ": "))
                return line.fromFirstOccurrenceOf (": ", false, false);

        return "<none>";
    }

    int switchRequests()
    {
        int count = 0;

        for (const auto& c : api->controls)
            count += c.request == 53 ? 1 : 0;

        return count;
    }

    vq_test::KeptLinks links;
    std::shared_ptr<FakeUsbApi> api = std::make_shared<FakeUsbApi>();
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    std::unique_ptr<AoaBackend> backend;
};

// What the backend accepts as the accessory's data interface: class and subclass 0xFF with a bulk
// pipe each way. The high bit of an endpoint address marks IN, so 0x81 reads and 0x02 writes; the
// 2 beside each is the bulk type.
UsbApi::Configuration accessoryInterface()
{
    return FakeUsbApi::oneInterface (0xFF, 0xFF, 0, {{0x81, 2}, {0x02, 2}}, 0);
}

// Polls in real time, every 2 ms for up to 20 seconds, whatever the stepped clock says. The
// predicate runs on the test's thread, so it must lock whatever another thread writes.
template <typename Predicate>
bool waitFor (Predicate&& predicate)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 20000;

    while (!predicate())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}
} // namespace

TEST (AoaBackend, APhoneIsAskedToSwitchAndItsAccessoryGetsALink)
{
    Bench bench;
    EXPECT_EQ (bench.backend->getThreadName(), "aoa");
    EXPECT_EQ (bench.backend->getHeader(), "Android (AOA): libusb 1.0.26");

    // Bus 20 and ports 1 and 2 become the key "20-1.2". The phone has no active configuration and
    // is still a candidate, while 046d:c31d without one is skipped in the notes test.
    auto phone = FakeUsbApi::device (0x04e8, 0x6860, 20, {1, 2});
    bench.api->setDevices ({phone});
    EXPECT_EQ (bench.scan(),
               juce::StringArray ({"Android (AOA): libusb 1.0.26",
                                   "  USB 20-1.2: 04e8:6860 AOA v2, asked to switch to accessory mode (attempt 1/5)",
                                   "  libusb sees 1 device(s):", "    20-1.2  04e8:6860  phone candidate"}));

    // The protocol request, the six strings each with its zero byte, then start.
    ASSERT_EQ (bench.api->controls.size(), 8u);
    // The high bit of the request type is the direction: 0xC0 reads the version from the device,
    // 0x40 below sends to it.
    EXPECT_EQ (bench.api->controls[0].requestType, 0xC0);
    EXPECT_EQ (bench.api->controls[0].request, 51);
    const char* texts[] = {"VANTORQUELL", "Padwright", "VANTORQUELL USB link", "1", "https://example.test", "0"};

    for (int i = 0; i < 6; ++i)
    {
        const auto& c = bench.api->controls[(size_t)i + 1];
        EXPECT_EQ (c.requestType, 0x40);
        EXPECT_EQ (c.request, 52);
        EXPECT_EQ (c.index, i);
        // The comparison covers the closing zero byte too, so "1" must go out as two bytes.
        EXPECT_EQ (c.data, std::string (texts[i]) + '\0');
    }

    EXPECT_EQ (bench.api->controls[7].request, 53);
    // The handle used for asking is closed again; a phone that switches drops off the bus and
    // comes back as another device.
    EXPECT_EQ (bench.api->opens, bench.api->closes);

    // It comes back at the same place as an accessory.
    auto accessory = FakeUsbApi::device (0x18d1, 0x2d01, 20, {1, 2});
    accessory->configuration = accessoryInterface();
    // Only bus and ports tie the two devices together: the ids differ, the key stays "20-1.2".
    bench.api->setDevices ({accessory});
    EXPECT_EQ (bench.statusOf ("20-1.2"), "accessory, link open (waiting for the app)");

    ASSERT_EQ (bench.links.all().size(), 1u);
    const auto link = bench.links.all()[0];
    EXPECT_EQ (link->getInfo().transport, "aoa");
    EXPECT_EQ (link->getInfo().deviceId, "20-1.2");
    EXPECT_TRUE (waitFor (
        [&]
        {
            // The link writes from another thread, and the fake appends under this same lock.
            const std::lock_guard<std::mutex> guard (bench.api->lock);
            return bench.api->written.find ("\"studio\"") != std::string::npos;
        }))
        << "the hello goes out on the bulk OUT pipe";

    EXPECT_EQ (bench.statusOf ("20-1.2"), "accessory, link open");
    EXPECT_EQ (bench.links.all().size(), 1u);

    // The phone leaves accessory mode: the stream fails, the link closes, and
    // a new one is opened only two seconds after the last.
    {
        const std::lock_guard<std::mutex> guard (bench.api->lock);
        // Each bulk read from here on fails, which is how the stream learns that the phone has
        // gone.
        bench.api->readFailure = -4;
    }
    ASSERT_TRUE (waitFor ([&] { return link->isClosed(); }));
    {
        const std::lock_guard<std::mutex> guard (bench.api->lock);
        // Cleared before the next link is opened, or that one would fail on its first read as
        // well.
        bench.api->readFailure = 0;
    }
    // Real time has passed in waitFor, but the stepped clock hasn't moved, so the backend may not
    // open again yet.
    EXPECT_EQ (bench.statusOf ("20-1.2"), "accessory, link open") << "unchanged until the next open time";
    EXPECT_EQ (bench.links.all().size(), 1u);
    // Exactly two seconds are enough: the limit itself already counts as reached.
    bench.clock->advance (2000);
    EXPECT_EQ (bench.statusOf ("20-1.2"), "accessory, link open (waiting for the app)");
    // The closed link still counts in this list, so two means one new link.
    EXPECT_EQ (bench.links.all().size(), 2u);
}

TEST (AoaBackend, APhoneThatNeverSwitchesIsAskedFiveTimesThenAgainAfterAReplug)
{
    Bench bench;
    auto phone = FakeUsbApi::device (0x2717, 0xff48, 3, {4});
    // The version request fails, so no strings and no start request follow.
    phone->aoaVersion = 0;
    bench.api->setDevices ({phone});

    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        SCOPED_TRACE (attempt);
        EXPECT_EQ (bench.statusOf ("3-4"), "2717:ff48 doesn't speak AOA (attempt " + juce::String (attempt) +
                                               (attempt < 5 ? "/5)" : "/5, gave up: replug to try again)"));
        const auto asked = bench.api->controls.size();
        // 2999 ms and then 1 ms test both sides of the three-second wait. The scan in between must
        // send nothing, and the statusOf at the top of the next round makes the next attempt.
        bench.clock->advance (2999);
        bench.scan();
        EXPECT_EQ (bench.api->controls.size(), asked) << "not before three seconds";
        bench.clock->advance (1);
    }

    const auto asked = bench.api->controls.size();
    // Twenty times the usual wait: after the fifth attempt, time alone starts nothing.
    bench.clock->advance (60000);
    EXPECT_EQ (bench.statusOf ("3-4"), "2717:ff48 doesn't speak AOA (attempt 5/5, gave up: replug to try again)");
    EXPECT_EQ (bench.api->controls.size(), asked);

    // The scan that finds the port empty is what makes this a replug. The same device then starts
    // again at attempt 1.
    bench.api->setDevices ({});
    EXPECT_EQ (bench.scan(), juce::StringArray ({"Android (AOA): libusb 1.0.26", "  no Android device found",
                                                 "  libusb sees 0 device(s):"}));
    bench.api->setDevices ({phone});
    EXPECT_EQ (bench.statusOf ("3-4"), "2717:ff48 doesn't speak AOA (attempt 1/5)");
}

TEST (AoaBackend, EveryDeviceGetsItsNote)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<FakeUsbApi::FakeDevice> device;
        const char* line;
        const char* status; // nullptr: no status entry
    };

    // The vendor is one whose phones are candidates, but device class 9 is a hub and decides
    // first. With no ports the key ends after the dash: "1-".
    auto hub = FakeUsbApi::device (0x04e8, 0x0001, 1, {}, 9);
    auto iphone = FakeUsbApi::device (0x05ac, 0x12a8, 1, {3});
    // An id that says nothing about phones: the debug bridge interface alone makes it a candidate,
    // as the still image interface does for the camera below.
    auto debugBridge = FakeUsbApi::device (0x1234, 0x5678, 2, {1, 4});
    debugBridge->configuration = FakeUsbApi::oneInterface (0xFF, 0x42, 0x01);
    auto camera = FakeUsbApi::device (0x1234, 0x0002, 2, {2});
    camera->configuration = FakeUsbApi::oneInterface (6, 1, 1);
    debugBridge->openResult = -3;
    auto keyboard = FakeUsbApi::device (0x046d, 0xc31c, 2, {5});
    keyboard->configuration = FakeUsbApi::oneInterface (3, 1, 1);
    auto noConfiguration = FakeUsbApi::device (0x046d, 0xc31d, 2, {6});
    auto nameless = FakeUsbApi::device (0x046d, 0xc31e, 2, {7});
    nameless->hasDescriptor = false;
    auto refusing = FakeUsbApi::device (0x22b8, 0x2e82, 2, {8, 1, 2, 3, 4, 5, 6, 7});
    // Strings 0 to 3 are taken and the fifth is refused, which must end in a failed switch
    // request.
    refusing->refusedStringIndex = 4;
    auto adbOnly = FakeUsbApi::device (0x18d1, 0x2d05, 3, {1});
    // Two bulk pipes are here as well, but on the debug bridge's interface, which must not be
    // taken for the accessory's.
    adbOnly->configuration = FakeUsbApi::oneInterface (0xFF, 0x42, 0x01, {{0x81, 2}, {0x01, 2}});
    auto unconfigured = FakeUsbApi::device (0x18d1, 0x2d00, 3, {2});
    auto unclaimable = FakeUsbApi::device (0x18d1, 0x2d00, 3, {3});
    unclaimable->configuration = accessoryInterface();
    unclaimable->claimResult = -6;
    auto unopenable = FakeUsbApi::device (0x18d1, 0x2d00, 3, {4});
    unopenable->configuration = accessoryInterface();
    unopenable->openResult = -3;

    const Case cases[] = {
        {"hub of a phone maker", hub, "    1-  04e8:0001  hub, skipped", nullptr},
        {"iPhone", iphone, "    1-3  05ac:12a8  Apple, left to usbmux", nullptr},
        {"debug bridge, not openable", debugBridge, "    2-1.4  1234:5678  phone candidate",
         "1234:5678 can't open: LIBUSB_ERROR_3 (attempt 1/5)"},
        {"still image", camera, "    2-2  1234:0002  phone candidate",
         "1234:0002 AOA v2, asked to switch to accessory mode (attempt 1/5)"},
        {"keyboard", keyboard, "    2-5  046d:c31c  not a phone, skipped", nullptr},
        {"no configuration", noConfiguration, "    2-6  046d:c31d  not a phone, skipped", nullptr},
        {"no descriptor", nameless, "    ? (no device descriptor)", nullptr},
        {"a string refused", refusing, "    2-8.1.2.3.4.5.6.7  22b8:2e82  phone candidate",
         "22b8:2e82 AOA v2, switch request failed (attempt 1/5)"},
        {"accessory with only the debug bridge", adbOnly, "    3-1  18d1:2d05  Android accessory",
         "accessory, no bulk interface"},
        {"accessory without configuration", unconfigured, "    3-2  18d1:2d00  Android accessory",
         "accessory, no configuration"},
        {"accessory not claimable", unclaimable, "    3-3  18d1:2d00  Android accessory",
         "accessory, can't claim: LIBUSB_ERROR_6"},
        {"accessory not openable", unopenable, "    3-4  18d1:2d00  Android accessory",
         "accessory, can't open: LIBUSB_ERROR_3"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A bench for each case, so attempts, status entries and open counts of one can't show up
        // in the next.
        Bench bench;
        bench.api->setDevices ({c.device});
        const auto lines = bench.scan();
        // With a single device the last line is its entry in the bus list and the one before it
        // the count, whatever stands above them.
        EXPECT_EQ (lines[lines.size() - 1], juce::String (c.line));
        EXPECT_EQ (lines[lines.size() - 2], "  libusb sees 1 device(s):");

        if (c.status == nullptr)
            EXPECT_EQ (lines[1], "  no Android device found");
        else
            EXPECT_TRUE (lines[1].startsWith ("  USB ") && lines[1].endsWith (": " + juce::String (c.status)))
                << lines[1];

        EXPECT_TRUE (bench.links.all().empty());
        // The fake counts successful opens but every close, so closing a device that failed to
        // open would show here too.
        EXPECT_EQ (bench.api->opens, bench.api->closes) << "every opened device is closed again";
    }
}

TEST (AoaBackend, ListingFailuresAndAMissingLibusbAreShown)
{
    {
        Bench bench;
        auto phone = FakeUsbApi::device (0x04e8, 0x6860, 1, {1});
        bench.api->setDevices ({phone});
        bench.scan();
        // A failed listing replaces only the bus list; the phone's status from the scan before
        // stays.
        bench.api->listResult = -1;
        EXPECT_EQ (bench.scan(),
                   juce::StringArray ({"Android (AOA): libusb 1.0.26",
                                       "  USB 1-1: 04e8:6860 AOA v2, asked to switch to accessory mode (attempt 1/5)",
                                       "  libusb_get_device_list failed: LIBUSB_ERROR_1"}));
    }
    {
        auto api = std::make_shared<FakeUsbApi>();
        // Set before the backend is built. A Bench makes its backend in its constructor, too early
        // for this.
        api->initResult = -99;
        vq_test::KeptLinks links;
        AoaBackend backend (links.context(), strings, api, std::make_shared<SteppedClock>());
        backend.startThread();
        EXPECT_TRUE (waitFor (
            [&]
            {
                return backend.getStatusLines() ==
                       juce::StringArray ({"Android (AOA): libusb failed to initialise", "  no Android device found",
                                           "  libusb sees 0 device(s):"});
            }));
        EXPECT_TRUE (backend.stopThread (20000)) << "the scan wait ends at once on a clock that stands still";
        EXPECT_EQ (api->exits, 0);
    }
}

TEST (AoaBackend, TheContextEndsOnlyAfterTheLastStream)
{
    auto api = std::make_shared<FakeUsbApi>();
    std::shared_ptr<LibusbStream> stream;
    {
        Bench bench;
        // The backend made by the Bench used another fake. It is replaced so that the counters
        // read below belong to this one alone.
        bench.api = api;
        bench.backend = std::make_unique<AoaBackend> (bench.links.context(), strings, api, bench.clock);
        auto accessory = FakeUsbApi::device (0x18d1, 0x2d01, 1, {1});
        accessory->configuration = accessoryInterface();
        api->setDevices ({accessory});
        bench.scan();
        ASSERT_EQ (bench.links.all().size(), 1u);
        // The link outlives its backend in bench.links, and its stream still needs the libusb
        // context, so no exit may come yet.
        bench.backend.reset();
        EXPECT_EQ (api->exits, 0);
    }
    // With the bench the last link is gone: its interface is released and the context ended, once
    // each.
    EXPECT_EQ (api->exits, 1);
    EXPECT_EQ (api->releases, 1);
}

TEST (LibusbStream, ReadsWithAtLeastOneMillisecondAndWritesEverything)
{
    auto api = std::make_shared<FakeUsbApi>();
    auto usb = UsbContext::create (api);
    ASSERT_NE (usb, nullptr);
    auto device = FakeUsbApi::device (0x18d1, 0x2d01, 1, {1});
    // The fake uses the device pointer as the handle, so no open call is needed. The device is
    // declared first and outlives the stream.
    LibusbStream stream (usb, device.get(), 0, 0x81, 0x02);

    char buffer[8];
    // libusb takes a timeout of 0 as no limit, so the stream must ask for 1 ms instead. A read
    // that times out gives 0, not an error.
    EXPECT_EQ (stream.read (buffer, sizeof (buffer), 0), 0);
    EXPECT_EQ (stream.read (buffer, sizeof (buffer), 7), 0);
    EXPECT_EQ (api->readTimeouts, (std::vector<unsigned int>{1, 7}));

    api->toRead.assign ({'a', 'b', 'c'});
    EXPECT_EQ (stream.read (buffer, 2, 100), 2);
    EXPECT_EQ (stream.read (buffer, 8, 100), 1);

    EXPECT_TRUE (stream.writeAll ("", 0));
    EXPECT_FALSE (stream.writeAll ("x", -1));
    EXPECT_TRUE (stream.writeAll ("hello", 5));
    EXPECT_EQ (api->written, "hello");

    // Transfers that time out part way are continued with the rest.
    api->partialWrites = 2;
    // The six bytes go as " w" and "or", each reported as a timeout, then "ld" in a full transfer.
    EXPECT_TRUE (stream.writeAll (" world", 6));
    EXPECT_EQ (api->written, "hello world");
    EXPECT_EQ (api->partialWrites, 0);

    api->readFailure = -4;
    // A failed transfer gives -1, which keeps it apart from the 0 of a quiet pipe.
    EXPECT_EQ (stream.read (buffer, 8, 100), -1);

    stream.close();
    EXPECT_EQ (stream.read (buffer, 8, 100), -1);
    EXPECT_FALSE (stream.writeAll ("more", 4));
    EXPECT_EQ (api->written, "hello world");
}

TEST (AoaBackend, TheHostsFactoryMakesEveryEnabledBackend)
{
    Host::Options options;
    options.identity = {"studio", "macOS", "VANTORQUELL", "0.8.3"};
    options.appPort = 17607;
    options.useUsbmux = options.useAoa = options.useLoopbackTcp = true;
    Host host (options, makeDefaultBackendFactory());
    host.start();
    EXPECT_EQ (host.getNumBackends(), 3u);

    // Whether libusb starts here depends on the machine; either way the
    // backend says so in its first line and keeps running.
    EXPECT_TRUE (waitFor (
        [&]
        {
            // indexOf compares whole lines, which suits the fixed failure text. The version
            // differs between machines, so it is searched for as a part of the joined lines.
            return host.getStatusLines().indexOf ("Android (AOA): libusb failed to initialise") >= 0 ||
                   host.getStatusLines().joinIntoString ("\n").contains ("Android (AOA): libusb 1.");
        }));
    host.stop();
}
