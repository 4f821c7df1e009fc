#include "vq_touchfield/rooms/RoomsPeer.h"

#include "vq_networking/IDs.h"
#include "vq_touchfield/rooms/RoomTile.h"

#include <gtest/gtest.h>

using vq_touchfield::RoomTile;

namespace
{
struct Listed
{
    const char* name;
    const char* hostName;
    bool isSessionHolder;
};

juce::ValueTree peersOf (std::initializer_list<Listed> listed)
{
    namespace IDs = vq_networking::IDs;
    juce::ValueTree peers (IDs::PEERS);

    for (const auto& entry : listed)
    {
        juce::ValueTree peer (IDs::PEER);
        peer.setProperty (IDs::name, entry.name, nullptr);
        peer.setProperty (IDs::hostName, entry.hostName, nullptr);
        peer.setProperty (IDs::isSessionHolder, entry.isSessionHolder, nullptr);
        peers.appendChild (peer, nullptr);
    }

    return peers;
}
} // namespace

TEST (RoomTile, NamesSessionHoldersFirstThenCountsTheOthers)
{
    const struct
    {
        juce::ValueTree peers;
        const char* text;
    } cases[] = {
        {peersOf ({{"A", "H", true}, {"B", "H", false}, {"B", "J", false}}), "A on H, B x2"},
        {peersOf ({{"B", "H", false}, {"B", "J", false}, {"A", "H", true}}), "A on H, B x2"},
        {peersOf ({{"C", "", false}, {"B", "", false}, {"C", "", false}, {"D", "", false}}), "C x2, B, D"},
        {peersOf ({{"A", "", true}, {"A", "H", true}}), "A, A on H"},
        {peersOf ({}), ""},
        {juce::ValueTree(), ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (RoomTile::describePeers (c.peers), c.text) << c.peers.toXmlString();
}

TEST (RoomTile, DescribesEmptyAndOccupiedRoomsWithoutPreviews)
{
    vq_test::RoomsPeer peer;
    peer.hearSomeoneIn (4);
    peer.hearSomeoneIn (4);
    peer.hearSomeoneIn (7);

    const auto empty = RoomTile::describe (peer, 5);
    EXPECT_EQ (empty.room, 5);
    EXPECT_EQ (empty.state, RoomTile::empty);
    EXPECT_FALSE (empty.isOwnRoom);
    EXPECT_EQ (empty.occupants, 0);
    EXPECT_TRUE (empty.text.isEmpty());
    EXPECT_FALSE (empty.content.isValid());

    const auto two = RoomTile::describe (peer, 4);
    EXPECT_EQ (two.state, RoomTile::occupied);
    EXPECT_EQ (two.occupants, 2);
    EXPECT_EQ (two.text, "2 peers");
    EXPECT_FALSE (two.content.isValid());

    EXPECT_EQ (RoomTile::describe (peer, 7).text, "1 peer");
}

TEST (RoomTile, TheOwnRoomIsAlwaysDescribedFromAFreshPreview)
{
    vq_test::RoomsPeer peer ("KLOM", true);
    peer.setRoom (3);

    // Alone, offline and never asked: still its own tile, with itself in it.
    const auto alone = RoomTile::describe (peer, 3);
    EXPECT_TRUE (alone.isOwnRoom);
    EXPECT_EQ (alone.occupants, 0);
    EXPECT_EQ (alone.state, RoomTile::withoutPads);
    EXPECT_EQ (alone.text, "KLOM on studio");
    EXPECT_FALSE (alone.content.isValid());

    peer.content = juce::ValueTree (vq_touchfield::IDs::PADS);
    EXPECT_EQ (RoomTile::describe (peer, 3).state, RoomTile::withoutPads);
    EXPECT_TRUE (RoomTile::describe (peer, 3).content.hasType (vq_touchfield::IDs::PADS));

    peer.content = vq_test::padsContent ({{0.0f, 0.0f, 0.5f, 0.5f}});
    const auto withPads = RoomTile::describe (peer, 3);
    EXPECT_EQ (withPads.state, RoomTile::withPads);
    EXPECT_TRUE (withPads.content.isEquivalentTo (peer.content));

    EXPECT_FALSE (RoomTile::describe (peer, 1).isOwnRoom);
}
