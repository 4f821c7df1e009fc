/*
 * Checks the nested layout of instrument level messages: a plug-in id, then per instrument an id,
 * a float, a note count and three arguments for each note. A message is read back from its own
 * bytes, and lists that break the layout are refused whole.
 */
#include "vq_touchfield/messages/InstrumentLevelsMessage.h"

#include <gtest/gtest.h>

using vq_networking::OSCMessage;
using vq_touchfield::InstrumentLevelsMessage;

TEST (InstrumentLevelsMessage, ReadsBackWhatItWrites)
{
    const InstrumentLevelsMessage sent (3, {{"kick", 0.5f, {{36, 0.25f, 0.75f}, {38, 1.0f, 0.0f}}}, {"hat", 0.1f, {}}});
    // One plug-in id, three arguments for kick, two notes of three for kick, and three for hat: 13
    // in all.
    ASSERT_EQ (sent.size(), 1 + 3 + 6 + 3);

    const auto read = InstrumentLevelsMessage::fromMessage (OSCMessage::fromMemoryBlock (sent.toMemoryBlock()));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->pluginId, 3);
    ASSERT_EQ (read->instruments.size(), 2u);
    EXPECT_EQ (read->instruments[0].id, "kick");
    ASSERT_EQ (read->instruments[0].notes.size(), 2u);
    EXPECT_EQ (read->instruments[0].notes[1].note, 38);
    EXPECT_FLOAT_EQ (read->instruments[0].notes[0].secondValue, 0.75f);
    EXPECT_TRUE (read->instruments[1].notes.empty());

    // A plug-in id without instruments is a complete message.
    EXPECT_TRUE (InstrumentLevelsMessage::fromMessage (OSCMessage ("/instrumentLevels", (juce::int32)1)).has_value());
}

TEST (InstrumentLevelsMessage, DropsIncompleteOrMistypedLists)
{
    const juce::String kick ("kick");
    // In order: no id, an id of the wrong type, a negative note count, an int as second note
    // value, two notes announced but one given, no note count, and another address.
    const std::vector<OSCMessage> refused{
        OSCMessage ("/instrumentLevels"),
        OSCMessage ("/instrumentLevels", 1.0f),
        OSCMessage ("/instrumentLevels", (juce::int32)1, kick, 0.5f, (juce::int32)-1),
        OSCMessage ("/instrumentLevels", (juce::int32)1, kick, 0.5f, (juce::int32)1, (juce::int32)36, 0.5f,
                    (juce::int32)0),
        OSCMessage ("/instrumentLevels", (juce::int32)1, kick, 0.5f, (juce::int32)2, (juce::int32)36, 0.5f, 0.5f),
        OSCMessage ("/instrumentLevels", (juce::int32)1, kick, 0.5f),
        OSCMessage ("/instrumentLevel", (juce::int32)1),
    };

    for (const auto& message : refused)
        EXPECT_FALSE (InstrumentLevelsMessage::fromMessage (message).has_value()) << message.size();
}
