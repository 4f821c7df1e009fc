/*
 * Checks that the relays follow a host's links as its listener, using fake backends that keep a
 * journal, and pins the values of the bridge's own USB options.
 */
#include "bridge/usb/UsbRelays.h"
#include "bridge/usb/BridgeUsbOptions.h"

#include "TestSupport.h"
#include "vq_usblink/host/FakeBackend.h"

#include <gtest/gtest.h>

using vq_test::FakeBackend;

TEST (UsbRelays, HearOfEveryLinkWhileTheyAreTheHostsListener)
{
    FakeBackend::Journal journal;
    auto options = makeBridgeUsbOptions();
    // With these two off, aoa is the backend left on, and the two links awaited below come from
    // its fake.
    options.useUsbmux = options.useLoopbackTcp = false;
    vq_usblink::Host host (options, FakeBackend::factory (journal, 2));

    {
        UsbRelays relays (host);
        host.start();
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return relays.getNumLinks() == 2; }));

        // Stopping the host closes its links, and the relays let them go.
        host.stop();
        EXPECT_EQ (relays.getNumLinks(), 0u);
    }

    // Gone relays are no longer called.
    host.start();
    // Only text after the last "gone:aoa" is searched, so the first run's entry cannot satisfy the
    // wait: the host has to run the backend again, now with no relays listening.
    ASSERT_TRUE (vq_test::pumpUntil (
        [&] { return journal.text().fromLastOccurrenceOf ("gone:aoa", false, false).contains ("run:aoa"); }));
    host.stop();
}

TEST (UsbRelays, TheBridgesOptionsNameItToPhones)
{
    const auto options = makeBridgeUsbOptions();
    EXPECT_EQ (options.identity.name, juce::SystemStats::getComputerName());
    EXPECT_EQ (options.identity.platform, "macOS");
    EXPECT_EQ (options.identity.app, "VANTORQUELL");
    EXPECT_EQ (options.identity.appVersion, "0.8.3");
    // The loopback tests listen on this same port, and a usbmux Connect names it with its bytes
    // swapped.
    EXPECT_EQ (options.appPort, 17607);
    EXPECT_TRUE (options.useUsbmux && options.useAoa && options.useLoopbackTcp);
    EXPECT_EQ (options.link.heartbeatIntervalMs, 250);
    EXPECT_EQ (options.link.closeAfterSilenceMs, 3000);
    EXPECT_EQ (options.link.silentAfterMs, 0);
    EXPECT_EQ (options.accessory.manufacturer, "VANTORQUELL");
    EXPECT_EQ (options.accessory.model, "Padwright");
    EXPECT_EQ (options.accessory.description, "VANTORQUELL USB link");
    EXPECT_EQ (options.accessory.version, "1");
    EXPECT_TRUE (options.accessory.uri.startsWith ("https://"));
    EXPECT_EQ (options.accessory.serial, "0");
}
