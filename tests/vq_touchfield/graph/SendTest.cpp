/*
 * Tests how the SEND children of a node turn a trigger into outgoing messages. makeSend and
 * elementWith build the element, a node is constructed from it, and actionOut fires the trigger.
 * The result arrives in a RecordingEngine registered under a name, or in Destinations, whose two
 * group nodes store raw messages through Captured; describeArguments then turns arguments into
 * text such as "i 60" for comparison. The receivers have to be set up before the trigger is fired.
 */
#include "vq_touchfield/graph/RecordingEngine.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/Nodes.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <gtest/gtest.h>

using vq_networking::OSCMessage;
using vq_test::TestSession;
using namespace vq_touchfield;

namespace
{
/** Takes any message sent to its address, as it came. */
template <const char* address>
struct Captured : OSCMessage
{
    explicit Captured (const OSCMessage& message)
        : OSCMessage (message)
    {
    }

    static const vq_networking::FixedAddress& fixedAddress()
    {
        static const vq_networking::FixedAddress fixed (address);
        return fixed;
    }

    // Never refuses a message, so arguments of any type and number, even none, reach the handler
    // unchecked.
    static std::optional<Captured> fromMessage (const OSCMessage& message) { return Captured (message); }
};

// Named arrays, since a string literal cannot be a template argument.
constexpr char captureAddress[] = "/capture";
constexpr char noteOnAddress[] = "/note-on";

/** Group 1 of this instance records "/capture", group 2 "/note-on". */
struct Destinations
{
    // The handlers keep `this`, so the object must not be copied or moved and must exist while
    // messages are sent. Both groups append to the one list, in order of arrival.
    explicit Destinations (TestSession& session)
    {
        session.putGroupNode (1);
        session.putGroupNode (2);
        session.groupNode (1)->registerActionIn<Captured<captureAddress>> ([this] (const auto& m)
                                                                           { got.push_back (m); });
        session.groupNode (2)->registerActionIn<Captured<noteOnAddress>> ([this] (const auto& m)
                                                                          { got.push_back (m); });
    }

    std::vector<OSCMessage> got;
};

juce::ValueTree makeSend (const juce::String& on, const juce::String& destination, const juce::String& message,
                          std::vector<std::pair<juce::String, juce::var>> arguments = {})
{
    juce::ValueTree send (IDs::SEND);
    send.setProperty (IDs::on, on, nullptr);
    send.setProperty (IDs::destination, destination, nullptr);
    send.setProperty (IDs::message, message, nullptr);

    // Children are added in list order, which the tests expect as argument order. The value goes
    // in as the given var, so a test can pair type "i" with a text or a fraction.
    for (const auto& [type, value] : arguments)
    {
        juce::ValueTree argument (IDs::ARG);
        argument.setProperty (IDs::type, type, nullptr);
        argument.setProperty (IDs::value, value, nullptr);
        send.appendChild (argument, nullptr);
    }

    return send;
}

juce::ValueTree elementWith (const juce::Identifier& type, std::initializer_list<juce::ValueTree> sends)
{
    juce::ValueTree element (type);

    for (const auto& send : sends)
        element.appendChild (send, nullptr);

    return element;
}

NoteOnMessage noteOn (int note, int velocity)
{
    // The cast picks the overload with a velocity from 0 to 127, not the float one. Position 17 is
    // what `@samplePosition` is expected to give.
    return NoteOnMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8)velocity), 17);
}

juce::String describe (const juce::OSCArgument& argument)
{
    if (argument.isInt32())
        return "i " + juce::String (argument.getInt32());

    if (argument.isFloat32())
        return "f " + juce::String (argument.getFloat32());

    if (argument.isString())
        return "s " + argument.getString();

    // What is left is taken to be a blob and shown by its size alone, so equal text does not prove
    // equal bytes.
    return "b " + juce::String ((int)argument.getBlob().getSize());
}

juce::StringArray describeArguments (const OSCMessage& message)
{
    juce::StringArray all;

    for (const auto& argument : message)
        all.add (describe (argument));

    return all;
}
} // namespace

TEST (Send, TheWorkedExampleSetsAMacroFromTheVelocity)
{
    TestSession session;
    vq_test::RecordingEngine kick (session);
    // The name has to match the part after "sound-source:" in the destination.
    session.registerEndpoint ("kick", &kick);

    NoteNode node (session,
                   elementWith (IDs::NOTE, {makeSend ("note-on", "sound-source:kick", "set-sampler-macro",
                                                      {{"i", 3}, {"f", "@scale(velocity)"}})}),
                   std::nullopt);
    node.actionOut (noteOn (60, 100));

    const auto received = kick.received();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].address, "/set-sampler-macro");
    EXPECT_EQ (received[0].macroIndex, 3);
    // The expression scales velocity 100 to 100 / 127, about 0.787.
    EXPECT_FLOAT_EQ (received[0].value, 100.0f / 127.0f);
}

TEST (Send, ArgumentsAreConstantsOrExpressionsOverTheTrigger)
{
    struct Case
    {
        juce::String type;
        juce::var value;
        juce::StringArray expected; // on a note-on of note 60, velocity 127
    };

    // Integers are cut toward zero and held to the int32 range: 127 / 2 = 63.5 gives 63, its
    // negative -63, and 1e20 gives 2147483647. An unknown symbol makes the whole expression 0, so
    // `@unknown + 1` is not 1. Text that does not parse goes out as a string, with the type put
    // after the @. An expression for "s" and the unknown type "x" add no argument.
    const std::vector<Case> cases{
        {"i", "42", {"i 42"}},
        {"f", 0.25, {"f 0.25"}},
        {"i", 7.9, {"i 7"}},
        {"i", 1.0e20, {"i 2147483647"}},
        {"s", 7, {"s 7"}},
        {"i", "@note", {"i 60"}},
        {"i", "@velocity/2", {"i 63"}},
        {"f", "@velocity/2", {"f 63.5"}},
        {"i", "@-velocity/2", {"i -63"}},
        {"i", "@", {"i 0"}},
        {"i", "@samplePosition", {"i 17"}},
        {"i", "@max(note, 100)", {"i 100"}},
        {"i", "@unknown + 1", {"i 0"}},
        {"f", "@nosuchfunction(1)", {"f 0"}},
        {"i", "@1e300", {"i 2147483647"}},
        {"i", "@(1+", {"s @i(1+"}},
        {"s", "@note", {}},
        {"x", 5, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type + " " + c.value.toString());
        TestSession session;
        Destinations destinations (session);
        NoteNode node (session,
                       elementWith (IDs::NOTE, {makeSend ("note-on", "group:1", "capture", {{c.type, c.value}})}),
                       std::nullopt);
        node.actionOut (noteOn (60, 127));

        // The message is sent even where its argument is left out, so one arrives in each case.
        ASSERT_EQ (destinations.got.size(), 1u);
        EXPECT_EQ (destinations.got[0].getAddressPattern().toString(), "/capture");
        EXPECT_EQ (describeArguments (destinations.got[0]), c.expected);
    }
}

TEST (Send, OversizedExpressionsStayText)
{
    // 4999 times "1+" is 9998 characters, and "11" makes 10000. The text is a valid sum, so its
    // size is what keeps it from being evaluated. With brackets it is the depth: 32 levels still
    // work, 1000 do not.
    const auto longText = juce::String::repeatedString ("1+", 4999) + "11"; // 10,000 characters
    const auto deepText = juce::String::repeatedString ("(", 1000) + "1" + juce::String::repeatedString (")", 1000);
    const auto justDeepEnough = juce::String::repeatedString ("(", 32) + "1" + juce::String::repeatedString (")", 32);

    for (const auto& [text, expected] : std::vector<std::pair<juce::String, juce::String>>{
             {longText, "s @i" + longText}, {deepText, "s @i" + deepText}, {justDeepEnough, "i 1"}})
    {
        TestSession session;
        Destinations destinations (session);
        NoteNode node (session,
                       elementWith (IDs::NOTE, {makeSend ("note-on", "group:1", "capture", {{"i", "@" + text}})}),
                       std::nullopt);
        node.actionOut (noteOn (60, 127));

        ASSERT_EQ (destinations.got.size(), 1u);
        EXPECT_EQ (describeArguments (destinations.got[0]), juce::StringArray (expected));
    }
}

TEST (Send, ControllerTriggersKnowTheirOwnSymbols)
{
    TestSession session;
    Destinations destinations (session);
    ActionNode node (session,
                     elementWith (IDs::ACTION, {makeSend ("ccx", "group:1", "capture",
                                                          {{"i", "@note"}, {"i", "@ccNumber"}, {"i", "@ccValue"}})}),
                     60, 1, 2);
    // A controller trigger has no note, so `@note` gives 0, while the other two arguments still
    // carry number 1 and value 99.
    node.actionOut (CcxMessage (juce::MidiMessage::controllerEvent (1, 1, 99), 0));

    ASSERT_EQ (destinations.got.size(), 1u);
    EXPECT_EQ (describeArguments (destinations.got[0]), juce::StringArray ({"i 0", "i 1", "i 99"}));
}

TEST (Send, ForwardSendsTheTriggerItself)
{
    TestSession session;
    Destinations destinations (session);
    // Both sends go to group 2, because a forwarded message keeps the trigger's address,
    // "/note-on".
    NoteNode node (session,
                   elementWith (IDs::NOTE, {makeSend ("note-on", "group:2", "@forward"),
                                            makeSend ("note-on", "group:2", "@forward", {{"i", 5}})}),
                   std::nullopt);
    const auto trigger = noteOn (61, 90);
    node.actionOut (trigger);

    ASSERT_EQ (destinations.got.size(), 2u);
    EXPECT_EQ (destinations.got[0].getAddressPattern().toString(), "/note-on");
    EXPECT_EQ (describeArguments (destinations.got[0]), describeArguments (trigger));
    // Compares the bytes themselves, which describe does not show.
    EXPECT_EQ (destinations.got[0][0].getBlob(), trigger[0].getBlob());

    // A forward's own arguments come first, with the trigger's after them.
    auto withFive = describeArguments (trigger);
    withFive.insert (0, "i 5");
    EXPECT_EQ (describeArguments (destinations.got[1]), withFive);
}

TEST (Send, SendsThatCannotWorkMakeNoSender)
{
    TestSession session;

    // Refused are, in turn, a message name with a space, an unknown kind of destination, an empty
    // source name, a trigger that a NOTE does not offer, a non-ASCII message name, an empty one
    // and a lone slash. The last send is valid and shows that bad siblings do not stop it.
    NoteNode note (
        session,
        elementWith (IDs::NOTE,
                     {makeSend ("note-on", "group:1", "set attribute"), makeSend ("note-on", "nowhere:1", "capture"),
                      makeSend ("note-on", "sound-source:", "capture"), makeSend ("ccx", "group:1", "capture"),
                      makeSend ("note-on", "group:1", "caf\xc3\xa9"), makeSend ("note-on", "group:1", ""),
                      makeSend ("note-on", "group:1", "/"), makeSend ("note-off", "group:1", "capture")}),
        std::nullopt);
    EXPECT_EQ (note.getNumSendersFor ("/note-on"), 0);
    EXPECT_EQ (note.getNumSendersFor ("/ccx"), 0);
    EXPECT_EQ (note.getNumSendersFor ("/note-off"), 1);

    // The same send works on a NOTE, but a quantizer makes no sender for it.
    QuantizerNode quantizer (session, elementWith (IDs::QUANTIZER, {makeSend ("note-on", "group:1", "capture")}));
    EXPECT_EQ (quantizer.getNumSendersFor ("/note-on"), 0);
}

TEST (Send, SendsOfOneTriggerFireInElementOrder)
{
    TestSession session;
    Destinations destinations (session);
    NoteNode node (session,
                   elementWith (IDs::NOTE, {makeSend ("note-off", "group:1", "capture", {{"i", 1}}),
                                            makeSend ("note-off", "group:1", "capture", {{"i", 2}})}),
                   std::nullopt);
    node.actionOut (NoteOffMessage (juce::MidiMessage::noteOff (1, 60, (juce::uint8)33), 0));
    // Would add a third message if the senders answered to the wrong trigger.
    node.actionOut (noteOn (60, 1)); // no sender on note-on

    ASSERT_EQ (destinations.got.size(), 2u);
    EXPECT_EQ (describeArguments (destinations.got[0]), juce::StringArray ({"i 1"}));
    EXPECT_EQ (describeArguments (destinations.got[1]), juce::StringArray ({"i 2"}));
}
