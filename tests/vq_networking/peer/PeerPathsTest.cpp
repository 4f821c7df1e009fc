// Which host a peer uses to reach another one, driven by announces at the times of
// a manual clock. The other peer is only heard (an older build's announce makes it
// known without a definition request), so nothing but the test moves the tables.

#include "vq_networking/DrivenPeer.h"

#include "vq_networking/messages/PathHelloMessage.h"

#include <gmock/gmock.h>

using namespace vq_networking;
using namespace vq_test;

namespace
{
// A USB tethering interface whose /30 covers usbHost: it beats the private network's
// /24, which also covers it, by the longer prefix.
const juce::String networkHost ("198.18.0.7");
const juce::String otherNetworkHost ("198.18.0.6");
const juce::String usbHost ("198.18.0.9");

// The order of the members matters, as they are constructed from top to bottom: the interface list
// and the clock have to exist before alpha, whose initialiser takes the clock.
struct Paths : public ::testing::Test
{
    Paths()
        : interfaces (systemInterfacesPlus ({interfaceEntry ("usb0", ipv4 (198, 18, 0, 10), 30)}))
    {
    }

    // The peer starts with one known path, over the network host. The name "Unknown" proves that
    // no definition has arrived, and if this assertion fails the test body is not run.
    void SetUp() override
    {
        alpha.goOnline();
        alpha.handleOlderAnnounce (other, networkHost, 40001, clock->wallMs());
        ASSERT_EQ (alpha.nameOf (other), "Unknown");
    }

    /** The other peer's announce over one host, heard at the clock's time. */
    void hearVia (const juce::String& host) { alpha.hear (other, host, 40001, -1); }

    juce::String switchLine (const juce::String& to, bool usb, const juce::String& from) const
    {
        return "Peer " + first8 (alpha.getUuid()) + ": now reaching " + first8 (other) + " via " + to +
               (usb ? " (USB)" : "") + " instead of " + from;
    }

    TestLog log;
    ScopedInterfaces interfaces;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    DrivenPeer alpha{"ALPHA", clock};
    // A default-constructed juce::Uuid is random, so each test gets a peer id of its own.
    const juce::Uuid other;
};
} // namespace

TEST_F (Paths, AUsbPathReplacesALiveNetworkPathOnlyAfterFifteenHundredMillisecondsUp)
{
    hearVia (networkHost);
    const auto usbStart = clock->wallMs() + 100;

    // Both paths carry announces every 100 ms; the USB path starts 100 ms later.
    for (int64_t at = usbStart; at <= usbStart + 1400; at += 100)
    {
        // The network host is heard again in each round, so its silence cannot be what brings on a
        // switch. That leaves the USB path's uptime as the only thing that grows over the 15
        // rounds, from 0 to 1400 ms.
        clock->setWall (at);
        hearVia (networkHost);
        hearVia (usbHost);
        EXPECT_EQ (alpha.hostOf (other), networkHost) << "USB up for " << (at - usbStart) << " ms";
    }

    // The USB host has been heard 15 times by now, yet the line is there once: it marks the new
    // path, not each announce.
    EXPECT_EQ (
        log.count ("Peer " + first8 (alpha.getUuid()) + ": path to " + first8 (other) + " via " + usbHost + " (USB)"),
        1);

    // The two checks sit one millisecond apart on either side of the limit: 1499 ms keeps the
    // network path, 1500 ms switches. The USB host was last heard at 1400 ms, so it is still live
    // at both, and the tick alone makes the switch without a new announce.
    clock->setWall (usbStart + 1499);
    alpha.runPathCheckTick();
    EXPECT_EQ (alpha.hostOf (other), networkHost);

    clock->setWall (usbStart + 1500);
    alpha.runPathCheckTick();
    EXPECT_EQ (alpha.hostOf (other), usbHost);
    EXPECT_EQ (log.count (switchLine (usbHost, true, networkHost)), 1);

    // The notification may come only after the tick has returned, so it is waited for. The further
    // 50 ms give a second one time to show up before the size is checked.
    ASSERT_TRUE (pumpUntil ([&] { return !alpha.pathChanges.empty(); }));
    pumpFor (50);
    ASSERT_EQ (alpha.pathChanges.size(), 1u);
    EXPECT_EQ (alpha.pathChanges[0], other);
    EXPECT_EQ (alpha.changedPaths[0].host, usbHost);
    EXPECT_TRUE (alpha.changedPaths[0].usb);

    // Further checks keep the USB path while it talks.
    clock->advance (100);
    hearVia (usbHost);
    alpha.runPathCheckTick();
    EXPECT_EQ (alpha.hostOf (other), usbHost);
    // The short text matches a switch in either direction, so a count of 1 also rules out a switch
    // back.
    EXPECT_EQ (log.count ("now reaching"), 1);
}

TEST_F (Paths, AUsbPathSilentForMoreThanFifteenHundredMillisecondsFallsBackToTheNetwork)
{
    hearVia (networkHost);
    hearVia (usbHost); // a fresh choice would take USB at once, but the network path is current and alive

    // Sixteen rounds of 100 ms put the USB path at 1600 ms, past the 1500 it needs. No check tick
    // runs here, so the announces alone have to bring about the switch.
    for (int i = 0; i < 16; ++i)
    {
        clock->advance (100);
        hearVia (networkHost);
        hearVia (usbHost);
    }

    ASSERT_EQ (alpha.hostOf (other), usbHost);
    const auto usbLastHeard = clock->wallMs();

    // Only the network path goes on.
    for (const auto sinceUsb : {500, 1000, 1500})
    {
        // A silence of exactly 1500 ms still keeps the USB path; it has to be longer. The network
        // host is heard each time, so a live alternative is there throughout and only the USB
        // silence decides.
        clock->setWall (usbLastHeard + sinceUsb);
        hearVia (networkHost);
        alpha.runPathCheckTick();
        EXPECT_EQ (alpha.hostOf (other), usbHost) << sinceUsb;
    }

    // The network host was last heard at 1500 ms, so at 1600 ms it is only 100 ms old and can take
    // over.
    clock->setWall (usbLastHeard + 1600);
    alpha.runPathCheckTick();

    EXPECT_EQ (alpha.hostOf (other), networkHost);
    EXPECT_EQ (log.count (switchLine (networkHost, false, usbHost)), 1);
}

TEST_F (Paths, ACurrentNetworkPathIsGivenUpAfterThreeSecondsOfSilence)
{
    struct Case
    {
        int64_t silenceMs;
        bool switched;
    };

    // Both cases run on the same peer, one after the other, with one millisecond between them at
    // the limit.
    for (const auto& c : {Case{3000, false}, Case{3001, true}})
    {
        SCOPED_TRACE (c.silenceMs);
        // Ten seconds make everything heard in an earlier round stale. The network host, heard
        // first, is then the only live path and becomes current before the other host is heard.
        const auto start = clock->wallMs() + 10000;
        clock->setWall (start);
        hearVia (networkHost);
        hearVia (otherNetworkHost);

        // A fresh choice after the first round may have taken either; make the network host current.
        ASSERT_EQ (alpha.hostOf (other), networkHost);

        clock->setWall (start + c.silenceMs);
        // No tick runs here: hearing the other host is what makes the peer choose again. At 3000
        // ms the silent current path is kept, at 3001 ms it is left.
        hearVia (otherNetworkHost);
        EXPECT_EQ (alpha.hostOf (other), c.switched ? otherNetworkHost : networkHost);

        if (c.switched)
        {
            EXPECT_EQ (log.count (switchLine (otherNetworkHost, false, networkHost)), 1);
        }
    }
}

TEST_F (Paths, APathSilentForFiveSecondsIsPrunedButTheLastPathNeverIs)
{
    // This is the last time the network host is heard, so its silence is counted from here. The
    // other host follows 100 ms later and is heard again before its own limit is checked.
    const auto start = clock->wallMs();
    hearVia (networkHost);
    clock->advance (100);
    hearVia (otherNetworkHost);

    const auto gone = [&] (const juce::String& host)
    { return "Peer " + first8 (alpha.getUuid()) + ": path to " + first8 (other) + " via " + host + " is gone"; };

    // The other path keeps talking; the first one falls silent.
    clock->setWall (start + 5000);
    hearVia (otherNetworkHost);
    alpha.runPathCheckTick();
    EXPECT_EQ (log.count (gone (networkHost)), 0);

    // The other host was heard 1 ms ago, so only the network path is over the limit: it stayed at
    // 5000 ms and goes at 5001 ms.
    clock->setWall (start + 5001);
    alpha.runPathCheckTick();
    EXPECT_EQ (log.count (gone (networkHost)), 1);
    EXPECT_EQ (alpha.hostOf (other), otherNetworkHost);

    // An hour of silence later the last path is still there, and still used.
    clock->advance (3600000);
    alpha.runPathCheckTick();
    // The count takes in " is gone" lines for any host. It is still the 1 from the network path,
    // so the last path was not pruned.
    EXPECT_EQ (log.count (" is gone"), 1);
    EXPECT_EQ (alpha.hostOf (other), otherNetworkHost);
}

TEST_F (Paths, AHelloHeardBeforeTheFirstAnnounceBecomesAPathWithTheAnnounce)
{
    const auto stranger = juce::Uuid();
    // This host lies outside the /30 of usb0, so only the true flag in the hello can mark its path
    // as USB.
    const juce::String helloHost ("198.18.0.5");

    // The stranger is still unknown here, so the hello alone must not give it an address. Its host
    // is remembered until the announce comes.
    alpha.notePathHello (PathHelloMessage (stranger, true), Address{helloHost, 41001});
    pumpFor (50);
    EXPECT_FALSE (alpha.hasAddressFor (stranger));

    // The announce adds the first path; the hello's host joins it, marked as a USB
    // connection by the hello, and as the only live USB path it is chosen.
    alpha.hear (stranger, networkHost, 40001, 41001);

    EXPECT_EQ (alpha.hostOf (stranger), helloHost);
}

// The matching interface with the longest prefix decides, and its name or a link-local address at
// both ends makes the path USB. A host that is not four plain decimal parts from 0 to 255 is not
// USB, even where the start of it resembles a tethered address.
TEST (PeerUsbPaths, TheBestMatchingInterfaceDecidesWhetherAHostIsReachedOverUsb)
{
    struct Case
    {
        const char* label;
        // The order counts: of two matching interfaces with equal prefixes, the first one decides.
        std::vector<SystemInterfaceAddress> interfaces;
        juce::String host;
        bool usb;
    };

    const Case cases[] = {
        {"tethered phone", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42.129", true},
        {"rndis adapter", {interfaceEntry ("rndis0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42.129", true},
        {"ethernet", {interfaceEntry ("eth0", ipv4 (192, 168, 1, 10), 24)}, "192.168.1.20", false},
        {"outside every prefix", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.43.1", false},
        {"host name", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "phone.local", false},
        {"link-local on both ends", {interfaceEntry ("eth0", ipv4 (169, 254, 1, 1), 16)}, "169.254.10.2", true},
        {"link-local host, best interface not link-local",
         {interfaceEntry ("eth0", ipv4 (10, 0, 0, 1), 0)},
         "169.254.10.2",
         false},
        {"link-local on both ends, longer prefix",
         {interfaceEntry ("eth0", ipv4 (169, 254, 1, 1), 16), interfaceEntry ("eth1", ipv4 (169, 254, 10, 1), 24)},
         "169.254.10.2",
         true},
        {"longer prefix wins over usb",
         {interfaceEntry ("usb0", ipv4 (10, 0, 0, 1), 8), interfaceEntry ("eth0", ipv4 (10, 1, 2, 1), 24)},
         "10.1.2.7",
         false},
        {"longer prefix wins for usb",
         {interfaceEntry ("eth0", ipv4 (10, 0, 0, 1), 8), interfaceEntry ("usb0", ipv4 (10, 1, 2, 1), 24)},
         "10.1.2.7",
         true},
        {"shorter prefix when the longer does not match",
         {interfaceEntry ("usb0", ipv4 (10, 0, 0, 1), 8), interfaceEntry ("eth0", ipv4 (10, 1, 2, 1), 24)},
         "10.9.9.9",
         true},
        {"tie keeps the first (usb)",
         {interfaceEntry ("usb0", ipv4 (10, 0, 0, 1), 8), interfaceEntry ("eth0", ipv4 (10, 0, 0, 2), 8)},
         "10.5.5.5",
         true},
        {"tie keeps the first (eth)",
         {interfaceEntry ("eth0", ipv4 (10, 0, 0, 2), 8), interfaceEntry ("usb0", ipv4 (10, 0, 0, 1), 8)},
         "10.5.5.5",
         false},
        {"prefix 0 matches everything", {interfaceEntry ("ncm0", ipv4 (10, 0, 0, 1), 0)}, "8.8.8.8", true},
        {"no interfaces", {}, "192.168.42.129", false},
        {"three parts", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42", false},
        {"five parts", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42.129.1", false},
        {"empty part", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168..129", false},
        {"trailing dot", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42.129.", false},
        {"four digits", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42.0129", false},
        {"part above 255", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42.256", false},
        {"sign", {interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)}, "192.168.42.+1", false},
    };

    for (const auto& c : cases)
    {
        ScopedInterfaces interfaces (c.interfaces);
        // A new peer for each case keeps an interface list read for the case before from answering
        // for this one, since a peer holds on to its list for a while. The interfaces are put in
        // place before the peer exists.
        DrivenPeer peer ("ALPHA", std::make_shared<ManualClock>());
        EXPECT_EQ (peer.isUsbPathTo (c.host), c.usb) << c.label;
    }
}

TEST (PeerUsbPaths, TheInterfaceListIsReadAgainOnlyAfterTwoSeconds)
{
    ScopedInterfaces interfaces ({interfaceEntry ("eth0", ipv4 (192, 168, 42, 10), 24)});
    auto clock = std::make_shared<ManualClock>();
    DrivenPeer peer ("ALPHA", clock);

    // This first question makes the peer read the list, and its age is counted from here.
    EXPECT_FALSE (peer.isUsbPathTo ("192.168.42.129"));

    // Only the name changes, not the address or the prefix, so the answer shows which of the two
    // lists was used. At 2000 ms it is still the old one, at 2001 ms the new one.
    interfaces.replace ({interfaceEntry ("usb0", ipv4 (192, 168, 42, 10), 24)});
    clock->advance (2000);
    EXPECT_FALSE (peer.isUsbPathTo ("192.168.42.129"));

    clock->advance (1);
    EXPECT_TRUE (peer.isUsbPathTo ("192.168.42.129"));
}

TEST (PeerCarrier, SilenceOnThePathThatCarriedAConnectedPeersMessagesIsReportedOnce)
{
    TestLog log;
    // Both peers share one clock, so moving it ages what either has heard by the same amount.
    auto clock = std::make_shared<ManualClock>();
    DrivenPeer alpha ("ALPHA", clock);
    DrivenPeer bravo ("BRAVO", clock);
    alpha.goOnline();
    bravo.goOnline();
    alpha.hear (bravo, "198.18.0.2");
    // Bravo has to be fully connected before the clock moves: a peer that still waits for its
    // definition gets the log line but no notification, as the next test shows.
    ASSERT_TRUE (waitUntilMet (alpha, "198.18.0.1", bravo, "198.18.0.2"));
    ASSERT_TRUE (waitUntilAnswersArrived (alpha, bravo));

    // A message from Bravo over 198.18.0.2 makes that path the carrier.
    clock->advance (1000);
    alpha.noteTrafficFrom (Address{"198.18.0.2", bravo.getTcpPort()});
    alpha.runPathCheckTick();

    const auto silent = "Peer " + first8 (alpha.getUuid()) + ": " + first8 (bravo.getUuid()) +
                        "'s messages came in via 198.18.0.2, now silent: some may be lost";

    // The silence is counted from the traffic noted above. After 3000 ms nothing is reported,
    // after 3001 ms it is.
    clock->advance (3000);
    alpha.runPathCheckTick();
    EXPECT_EQ (log.count (silent), 0);

    clock->advance (1);
    alpha.runPathCheckTick();
    EXPECT_EQ (log.count (silent), 1);
    ASSERT_TRUE (pumpUntil ([&] { return !alpha.mayBeLost.empty(); }));

    // The path is still silent 500 ms later, but this silence has been reported already. Pumping
    // gives a repeated notification time to arrive, and ElementsAre then accepts exactly one
    // entry.
    clock->advance (500);
    alpha.runPathCheckTick();
    pumpFor (100);
    EXPECT_EQ (log.count (silent), 1);
    EXPECT_THAT (alpha.mayBeLost, ::testing::ElementsAre (bravo.getUuid()));
}

TEST (PeerCarrier, APeerStillWaitingForItsDefinitionGivesNoMayBeLostNotification)
{
    TestLog log;
    auto clock = std::make_shared<ManualClock>();
    DrivenPeer alpha ("ALPHA", clock);
    alpha.goOnline();
    const auto stranger = juce::Uuid();

    // Nobody stands behind this announce to answer a request, so the stranger stays without a
    // definition for the whole test.
    alpha.hear (stranger, networkHost, 40001, 41001);
    alpha.noteTrafficFrom (Address{networkHost, 41001});
    alpha.runPathCheckTick();
    // One millisecond past the three-second limit, so the silence is due to be reported.
    clock->advance (3001);
    alpha.runPathCheckTick();

    EXPECT_EQ (log.count ("Peer " + first8 (alpha.getUuid()) + ": " + first8 (stranger) + "'s messages came in via " +
                          networkHost + ", now silent: some may be lost"),
               1);
    // The list can only be trusted to be empty once a late notification has had time to arrive.
    pumpFor (100);
    EXPECT_TRUE (alpha.mayBeLost.empty());
}
