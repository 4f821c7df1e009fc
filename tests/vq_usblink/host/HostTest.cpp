/*
 * Checks which backends a host makes from its options, and in what order it starts, stops and
 * destroys them. FakeBackend writes each step to a journal, and the tests compare the journal's
 * text. Lines from different backend threads may mix, so only the orders the host has to keep are
 * checked.
 */
#include "vq_usblink/host/Host.h"

#include "TestSupport.h"
#include "vq_usblink/host/FakeBackend.h"

#include <gtest/gtest.h>

using namespace vq_usblink;
using vq_test::FakeBackend;

namespace
{
Host::Options allBackends()
{
    Host::Options options;
    options.identity = {"studio", "macOS", "VANTORQUELL", "0.8.3"};
    options.appPort = 17607;
    options.useUsbmux = options.useAoa = options.useLoopbackTcp = true;
    options.link = {250, 3000, 0};
    return options;
}
} // namespace

TEST (UsbHost, StartsTheEnabledBackendsOnceInTheirOrderAndStopsThemLastMadeFirst)
{
    // Declared before the host, so it is still there when the backends write their last lines.
    FakeBackend::Journal journal;
    Host host (allBackends(), FakeBackend::factory (journal));

    EXPECT_EQ (host.getNumBackends(), 0u);
    host.start();
    // The second start must change nothing: the count stays at three and the journal gains no
    // further "make:" lines.
    host.start();
    ASSERT_EQ (host.getNumBackends(), 3u);
    // The "run:" lines come from three threads in no fixed order, so each is looked for on its
    // own.
    EXPECT_TRUE (vq_test::pumpUntil (
        [&]
        {
            return journal.text().contains ("run:usbmux") && journal.text().contains ("run:aoa") &&
                   journal.text().contains ("run:usblink tcp");
        }));
    // The three "make:" lines must stand together, so the host has to make all its backends before
    // it starts a thread that could write "run:" between them.
    EXPECT_TRUE (journal.text().startsWith ("make:usbmux make:aoa make:usblink tcp"));

    host.stop();
    EXPECT_EQ (host.getNumBackends(), 0u);
    EXPECT_TRUE (journal.text().endsWith ("gone:usblink tcp gone:aoa gone:usbmux"));
    // Every thread ended before any backend went.
    EXPECT_LT (journal.text().lastIndexOf ("stop:"), journal.text().indexOf ("gone:"));

    host.stop();
    // Three backends with four lines each, make, run, stop and gone, give 12; a second stop that
    // did more would add to them. The threads have ended, so the list is read without its lock.
    EXPECT_EQ (journal.lines.size(), 12);
}

TEST (UsbHost, MakesOnlyWhatIsEnabledAndNothingWithoutBackends)
{
    FakeBackend::Journal journal;
    auto options = allBackends();
    options.useUsbmux = options.useLoopbackTcp = false;
    Host host (options, FakeBackend::factory (journal));
    host.start();
    EXPECT_EQ (host.getNumBackends(), 1u);
    // Only the start is compared, as the backend's thread may already have added its "run:" line.
    EXPECT_TRUE (journal.text().startsWith ("make:aoa"));

    auto none = allBackends();
    none.useUsbmux = none.useAoa = none.useLoopbackTcp = false;
    Host idle (none, FakeBackend::factory (journal));
    idle.start();
    EXPECT_EQ (idle.getNumBackends(), 0u);
    idle.stop();

    // No backend of its own is built yet: the default host starts nothing.
    Host plain (allBackends());
    plain.start();
    EXPECT_EQ (plain.getNumBackends(), 0u);
}

TEST (UsbHost, KeepsItsOptionsAsGiven)
{
    auto options = allBackends();
    options.accessory = {"VANTORQUELL", "Padwright", "VANTORQUELL USB link", "1", "https://x.example", "0"};
    // The host is never started; one value from each group of options shows that they arrive
    // unchanged.
    const Host host (options);
    EXPECT_EQ (host.getOptions().identity.platform, "macOS");
    EXPECT_EQ (host.getOptions().appPort, 17607);
    EXPECT_EQ (host.getOptions().link.closeAfterSilenceMs, 3000);
    EXPECT_EQ (host.getOptions().accessory.uri, "https://x.example");
}
