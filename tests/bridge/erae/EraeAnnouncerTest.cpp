/*
 * Checks how the Erae surfaces are announced to the peers of a room, with a fake room in place of
 * the network. An announcer asks its callback for the current surfaces, builds one message from
 * them and sends it through the room to the peers whose names mark them as plug-ins. The tests
 * reach it by two ways: devicesChanged, which sends before it returns, and onPeerConnected, which
 * sends from a timer and so needs the message loop pumped.
 */
#include "bridge/erae/EraeAnnouncer.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace EraeConnect;
using namespace vq_test;
using vq_touchfield::ExternalDevicesMessage;

namespace
{
struct FakeRoom : EraeAnnouncer::Room
{
    std::vector<std::pair<juce::Uuid, juce::String>> getKnownPeers() override { return known; }

    void send (vq_networking::OSCMessage&& message, const juce::Uuid& peer) override
    {
        // Kept in sending order, so tests can read the first or the last message.
        sent.emplace_back (peer, std::move (message));
    }

    int sentTo (const juce::Uuid& peer) const
    {
        return (int)std::count_if (sent.begin(), sent.end(), [&] (const auto& s) { return s.first == peer; });
    }

    std::vector<std::pair<juce::Uuid, juce::String>> known;
    std::vector<std::pair<juce::Uuid, vq_networking::OSCMessage>> sent;
};

// Only the name matters here; version and flag stay at neutral values.
vq_networking::PeerDefinition named (const juce::String& name) { return {name, {}, false}; }

// Each call makes a new random id, so two surfaces differ even under one name.
EraeTouchFields::Info surface (const juce::String& name, std::optional<Erae::ZoneBoundary> zone)
{
    return {juce::Uuid(), name, "id-" + name, "Erae Touch MIDI", 1, zone};
}
} // namespace

TEST (EraeAnnouncer, TheMessageListsEverySurfaceWithItsZoneOrZero)
{
    const std::vector<EraeTouchFields::Info> surfaces{surface ("Erae Touch (1)", Erae::ZoneBoundary{0, 42, 24}),
                                                      surface ("Erae Touch (2)", std::nullopt)};
    const auto message = EraeAnnouncer::externalDevicesMessage (surfaces);

    ASSERT_EQ (message.devices.size(), 2u);
    EXPECT_EQ (message.devices[0],
               (ExternalDevicesMessage::Device{surfaces[0].id, "Erae Touch (1)", "Erae Touch MIDI", 42, 24}));
    EXPECT_EQ (message.devices[1].width, 0);
    EXPECT_EQ (message.devices[1].height, 0);
    // Two devices of five values each: id, name, port name, width and height.
    EXPECT_EQ (message.size(), 10);

    EXPECT_EQ (EraeAnnouncer::externalDevicesMessage ({}).size(), 0);
}

TEST (EraeAnnouncer, EveryChangeGoesToEveryPluginAndChangedNamesToTheLog)
{
    TemporaryFolder logs;
    vq_networking::Diagnostics::initialise ("VANTORQUELL", logs.folder);
    vq_networking::Diagnostics::setEnabled (true);

    const juce::Uuid plugin, lowerCasePlugin, phone, bridge;
    FakeRoom room;
    // "klom 2" shows that the match ignores case and allows more text after the name.
    room.known = {{plugin, "KLOM"}, {lowerCasePlugin, "klom 2"}, {phone, "Padwright"}, {bridge, "VANTORQUELL"}};

    std::vector<EraeTouchFields::Info> surfaces;
    // The callback captures the list by reference, so each later assignment is what the next
    // devicesChanged announces.
    EraeAnnouncer announcer (room, [&] { return surfaces; });

    announcer.devicesChanged();
    EXPECT_EQ (announcer.getSummary(), "none");
    EXPECT_EQ (room.sentTo (plugin), 1);
    EXPECT_EQ (room.sentTo (lowerCasePlugin), 1);
    EXPECT_EQ (room.sentTo (phone), 0);
    EXPECT_EQ (room.sentTo (bridge), 0);
    EXPECT_EQ (room.sent[0].second.getAddressPattern().toString(), "/external-devices");

    surfaces = {surface ("Erae Touch (1)", std::nullopt), surface ("Erae Touch (2)", std::nullopt)};
    announcer.devicesChanged();
    // Only the zone changes here: the plug-ins must get a third message, but the names, and so the
    // log, stay the same.
    surfaces[0].zone = Erae::ZoneBoundary{0, 42, 24};
    announcer.devicesChanged();
    EXPECT_EQ (announcer.getSummary(), "Erae Touch (1), Erae Touch (2)");
    EXPECT_EQ (room.sentTo (plugin), 3);

    const auto decoded = ExternalDevicesMessage::fromMessage (room.sent.back().second);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->devices.at (0).width, 42);

    const auto log = vq_networking::Diagnostics::getLogFiles()[0].loadFileAsString();
    EXPECT_TRUE (log.contains ("Erae connected: none"));
    // Equal first and last positions mean the line occurs once. Both would be -1 if it were
    // missing, which the contains check below rules out.
    EXPECT_EQ (log.indexOf ("Erae connected: Erae Touch (1), Erae Touch (2)"),
               log.lastIndexOf ("Erae connected: Erae Touch (1), Erae Touch (2)"));
    EXPECT_TRUE (log.contains ("Erae connected: Erae Touch (1), Erae Touch (2)"));
}

TEST (EraeAnnouncer, APluginThatJoinsHearsTheListHalfASecondLaterIfStillThere)
{
    const juce::Uuid stays, leaves, phone;
    FakeRoom room;
    room.known = {{stays, "KLOM"}, {leaves, "KLOM"}, {phone, "Padwright"}};

    std::vector<EraeTouchFields::Info> surfaces{surface ("Erae 2", std::nullopt)};
    EraeAnnouncer announcer (room, [&] { return surfaces; });

    announcer.onPeerConnected (leaves, named ("KLOM"));
    announcer.onPeerConnected (phone, named ("Padwright"));
    announcer.onPeerConnected (stays, named ("KLOM"));
    EXPECT_TRUE (room.sent.empty());
    // Drops the peer called leaves while its delayed message is still pending.
    room.known.erase (room.known.begin() + 1);

    // Timers of one delay fire in the order they were started: the one that
    // left was due first.
    ASSERT_TRUE (pumpUntil ([&] { return room.sentTo (stays) == 1; }));
    EXPECT_EQ (room.sentTo (leaves), 0);
    EXPECT_EQ (room.sentTo (phone), 0);
    EXPECT_EQ (ExternalDevicesMessage::fromMessage (room.sent[0].second)->devices.size(), 1u);
}

TEST (EraeAnnouncer, AnAnnouncerGoneBeforeTheDelaySendsNothing)
{
    const juce::Uuid plugin;
    FakeRoom room, otherRoom;
    room.known = otherRoom.known = {{plugin, "KLOM"}};

    auto gone = std::make_unique<EraeAnnouncer> (room, [] { return std::vector<EraeTouchFields::Info>(); });
    // Its timer starts after the other one with the same delay, so once it has sent, the destroyed
    // announcer's moment has passed too.
    EraeAnnouncer sentinel (otherRoom, [] { return std::vector<EraeTouchFields::Info>(); });

    gone->onPeerConnected (plugin, named ("KLOM"));
    sentinel.onPeerConnected (plugin, named ("KLOM"));
    gone.reset();

    ASSERT_TRUE (pumpUntil ([&] { return otherRoom.sentTo (plugin) == 1; }));
    EXPECT_TRUE (room.sent.empty());
}
