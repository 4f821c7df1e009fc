// Edits a peer of the room may send that no honest peer makes: each arrives as
// bytes through the peer message encoding, and what the receivers hold after
// it must be one tree on every peer, and one a saved state can keep.

#include "SyncRoom.h"

#include "vq_networking/IDs.h"
#include "vq_networking/sync/PortableNames.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/transport/WireBytes.h"

#include <gtest/gtest.h>

using namespace vq_networking;
using vq_test::SyncRoom;

// Named, not anonymous: the tests are compiled in batches with other files
// that have helpers of the same names.
namespace hostile_edits
{
juce::ValueTree newPad (int widgetId) { return juce::ValueTree ("PAD").setProperty ("widgetId", widgetId, nullptr); }

juce::ValueTree mapWithTwoPads()
{
    juce::ValueTree map ("MAP");
    map.appendChild (newPad (0), nullptr);
    map.appendChild (newPad (1), nullptr);
    return map;
}

void writeHeader (juce::MemoryOutputStream& out, TreeChangeType type, const std::vector<int>& path)
{
    out.writeByte ((char)type);
    out.writeCompressedInt ((int)path.size());

    for (const auto index : path)
        out.writeCompressedInt (index);
}

juce::MemoryBlock addition (const std::vector<int>& path, int index, const juce::ValueTree& child)
{
    juce::MemoryOutputStream out;
    writeHeader (out, TreeChangeType::childAdded, path);
    out.writeCompressedInt (index);
    child.writeToStream (out);
    return out.getMemoryBlock();
}

// A property change whose name is given as raw bytes.
juce::MemoryBlock propertyChange (TreeChangeType type, const std::vector<int>& path, const juce::MemoryBlock& name,
                                  const juce::var& value = 1)
{
    juce::MemoryOutputStream out;
    writeHeader (out, type, path);
    out.write (name.getData(), name.getSize());
    out.writeByte (0);

    if (type == TreeChangeType::propertyChanged)
        value.writeToStream (out);

    return out.getMemoryBlock();
}

juce::MemoryBlock wholeTree (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    out.writeByte ((char)TreeChangeType::fullSync);
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

// The bytes of a change with every "QQ" in them replaced by an overlong "a"
// (two bytes too): names the framework's writer would never write.
juce::MemoryBlock withOverlongNames (juce::MemoryBlock change)
{
    auto* data = static_cast<char*> (change.getData());

    for (size_t i = 0; i + 1 < change.getSize(); ++i)
        if (data[i] == 'Q' && data[i + 1] == 'Q')
            data[i] = (char)0xc1, data[i + 1] = (char)0xa1;

    return change;
}

/** Hands one crafted edit from author to the receiver, through the peer
    message bytes and the decoder, as its listener would. */
void arrive (SyncRoom& room, int receiver, const juce::Uuid& author, int count, const juce::MemoryBlock& change)
{
    VectorClock clock;
    clock.set (author, count);
    const ValueTreeSyncMessage sent (IDs::sessionState.toString(), clock, change.getData(), change.getSize(), false);
    const auto decoded = ValueTreeSyncMessage::fromMessage (OSCMessage::fromMemoryBlock (sent.toMemoryBlock()));
    ASSERT_TRUE (decoded.has_value());
    room[receiver].sync->handleSyncMessage (*decoded, author);
}

// The saved image of the peer's tree as the plug-in writes it, parsed back by
// the framework's XML reader.
juce::ValueTree savedAndReadBack (SyncRoom& room, int member)
{
    const auto text = makeSyncStateImage (*room[member].sync, room[member].tree).toXmlString();

    if (!wire::isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return {};

    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};

    return findSyncedState (juce::ValueTree::fromXml (*xml));
}

// Two peers each add a pad at an index beyond the end of a parent that, as
// both knew it, held two: each lands at the end, the greater author's first,
// on a peer that hears them in either order.
TEST (SyncHostileEdits, AdditionsBeyondTheEndLandAlikeWhicheverComesFirst)
{
    struct Case
    {
        const char* what;
        std::vector<int> path;
        int firstIndex, secondIndex;
    };

    const Case cases[] = {
        {"both beyond the end", {}, 7, 9},
        {"both at one index beyond the end", {}, 5, 5},
        {"one at the end, one beyond it", {}, 2, 9},
        {"one inside, one beyond the end", {}, 1, 9},
        {"both beyond the end of a pad's children", {1}, 4, 3},
    };

    juce::Uuid first, second;

    if (UuidLess() (first, second))
        std::swap (first, second); // first is the greater author

    for (const auto& c : cases)
    {
        auto initial = mapWithTwoPads();
        initial.getChild (1).appendChild (newPad (20), nullptr);
        initial.getChild (1).appendChild (newPad (21), nullptr);

        SyncRoom room (2, {}, initial);
        const auto fromFirst = addition (c.path, c.firstIndex, newPad (10));
        const auto fromSecond = addition (c.path, c.secondIndex, newPad (11));

        arrive (room, 0, first, 1, fromFirst);
        arrive (room, 0, second, 1, fromSecond);
        arrive (room, 1, second, 1, fromSecond);
        arrive (room, 1, first, 1, fromFirst);

        EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree))
            << c.what << "\n"
            << room[0].tree.toXmlString() << room[1].tree.toXmlString();
        EXPECT_EQ (room[0].sync->currentDigest(), room[1].sync->currentDigest()) << c.what;

        auto parent = room[0].tree;

        for (const auto index : c.path)
            parent = parent.getChild (index);

        ASSERT_EQ (parent.getNumChildren(), 4) << c.what;

        if (c.firstIndex >= 2 && c.secondIndex >= 2)
        {
            EXPECT_EQ ((int)parent.getChild (2)["widgetId"], 10) << c.what << ": the greater author's first";
            EXPECT_EQ ((int)parent.getChild (3)["widgetId"], 11) << c.what;
        }
    }
}

// What the applier, the change parser and the saved state's reader refuse
// alike: a name with an overlong form, one that is no XML name, one the XML
// reader reads differently in another locale. Such a property change applies
// nothing; a tree that brings such a name comes without it. Either way the
// receiver's saved state reads back whole.
TEST (SyncHostileEdits, NamesASavedStateCannotHoldAreRefusedWhereTheyArrive)
{
    juce::ValueTree padWithOddNames = newPad (5).setProperty ("x", 2, nullptr).setProperty ("a b", 1, nullptr);
    padWithOddNames.appendChild (juce::ValueTree ("N 1"), nullptr);
    padWithOddNames.appendChild (juce::ValueTree ("STEP").setProperty ("1st", 1, nullptr), nullptr);

    auto padAsKept = newPad (5).setProperty ("x", 2, nullptr);
    padAsKept.appendChild (juce::ValueTree ("STEP"), nullptr);

    auto mapWithOddNames = mapWithTwoPads().setProperty ("connection", "P2P", nullptr).setProperty ("a=b", 1, nullptr);
    auto mapAsKept = mapWithTwoPads().setProperty ("connection", "P2P", nullptr);

    auto withPad = [] (juce::ValueTree pad)
    {
        auto map = mapWithTwoPads();
        map.appendChild (pad, nullptr);
        return map;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock change;
        juce::ValueTree expected; // the receiver's tree after it
    };

    const Case cases[] = {
        {"a name with a blank", propertyChange (TreeChangeType::propertyChanged, {0}, bytes ("a b")), mapWithTwoPads()},
        {"an overlong name", propertyChange (TreeChangeType::propertyChanged, {0}, bytes ("\xc1\xa1")),
         mapWithTwoPads()},
        {"an overlong letter in a name", propertyChange (TreeChangeType::propertyChanged, {}, bytes ("x\xc1\xa1")),
         mapWithTwoPads()},
        {"a name starting with a digit", propertyChange (TreeChangeType::propertyChanged, {1}, bytes ("1st")),
         mapWithTwoPads()},
        {"a name the XML reader takes only in some locales",
         propertyChange (TreeChangeType::propertyChanged, {1}, bytes ("\xc3\xa9")), mapWithTwoPads()},
        {"a name with markup", propertyChange (TreeChangeType::propertyChanged, {}, bytes ("a\"/><x")),
         mapWithTwoPads()},
        {"the removal of such a name", propertyChange (TreeChangeType::propertyRemoved, {0}, bytes ("a b")),
         mapWithTwoPads()},
        {"an added element of such a type", addition ({}, 2, juce::ValueTree ("A B")), mapWithTwoPads()},
        {"an added element with such names in it", addition ({}, 2, padWithOddNames), withPad (padAsKept)},
        {"an added element with an overlong name in it",
         withOverlongNames (addition ({}, 2, newPad (5).setProperty ("QQ", 1, nullptr))), mapWithTwoPads()},
        {"a whole tree with such a name", wholeTree (mapWithOddNames), mapAsKept},
        {"names the rule takes", propertyChange (TreeChangeType::propertyChanged, {0}, bytes ("_x.y-z:w9")),
         []
         {
             auto map = mapWithTwoPads();
             map.getChild (0).setProperty ("_x.y-z:w9", 1, nullptr);
             return map;
         }()},
    };

    const juce::Uuid author;

    for (const auto& c : cases)
    {
        SyncRoom room (1, {}, mapWithTwoPads());
        arrive (room, 0, author, 1, c.change);

        EXPECT_TRUE (identicalTrees (room[0].tree, c.expected))
            << c.what << "\n"
            << room[0].tree.toXmlString() << c.expected.toXmlString();
        EXPECT_TRUE (holdsOnlyPortableNames (room[0].tree)) << c.what;
        EXPECT_TRUE (savedAndReadBack (room, 0).isEquivalentTo (c.expected)) << c.what; // values read back as text
    }
}

// A tree that holds such names already (made by a peer of an older build, or
// restored from an older state) is saved without them, never spoilt whole.
TEST (SyncHostileEdits, ASavedStateLeavesOutNamesItsReaderRefuses)
{
    SyncRoom room (1, {}, mapWithTwoPads());
    auto& tree = room[0].tree;
    tree.setProperty ("a b", 1, nullptr);
    tree.getChild (0).setProperty (juce::Identifier (juce::String::fromUTF8 ("\xc3\xa9")), 2, nullptr);
    tree.getChild (1).appendChild (juce::ValueTree ("N 1").setProperty ("x", 3, nullptr), nullptr);

    EXPECT_TRUE (savedAndReadBack (room, 0).isEquivalentTo (mapWithTwoPads()))
        << savedAndReadBack (room, 0).toXmlString();

    EXPECT_TRUE (isPortableName (juce::String ("peerUuid")));
    EXPECT_FALSE (isPortableName (juce::String()));
    EXPECT_FALSE (isPortableName (juce::String ("-a")));
    EXPECT_FALSE (isPortableName (juce::String (".a")));
}
} // namespace hostile_edits
