/*
 * Checks how the typed pad graph messages turn into OSC messages and back, which addresses their
 * decoders accept and which symbols they offer to expressions. Helpers build raw messages and
 * blobs, so that a test can use argument lists the typed classes would not write. Decoding has
 * three outcomes to keep apart: a refused message gives an empty optional, a note message with the
 * wrong argument count gives a fixed fallback event, and a single missing or mistyped argument
 * elsewhere mostly reads as zero or empty.
 */
#include "vq_touchfield/messages/NodeMessages.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"

#include <gtest/gtest.h>

using vq_networking::OSCMessage;
using namespace vq_touchfield;

namespace
{
// Every decoding test goes through the bytes, as a message from another peer does.
OSCMessage overTheWire (const OSCMessage& message) { return OSCMessage::fromMemoryBlock (message.toMemoryBlock()); }

// Joins the OSC type tags of the arguments in order, one character each, so two blobs and an int32
// give "bbi" and a message without arguments gives an empty string.
std::string typeListOf (const OSCMessage& message)
{
    std::string types;

    for (const auto& argument : message)
        types += (char)argument.getType();

    return types;
}

// Widens the raw bytes to int, which gtest prints as numbers. The braces select the vector's
// iterator constructor, since pointers cannot become int elements.
std::vector<int> bytesOf (const juce::MidiMessage& midi)
{
    return {midi.getRawData(), midi.getRawData() + midi.getRawDataSize()};
}

// The returned block owns a copy of the bytes, so it may outlive the local vector. An empty list
// gives an empty block.
juce::MemoryBlock blobOf (std::initializer_list<juce::uint8> bytes)
{
    const std::vector<juce::uint8> data (bytes);
    return {data.data(), data.size()};
}

// Builds an untyped message, which leaves the number and types of the arguments free to be wrong
// for the address.
OSCMessage messageOf (const juce::String& address, std::initializer_list<juce::OSCArgument> arguments)
{
    OSCMessage message{juce::OSCAddressPattern (address)};

    for (const auto& argument : arguments)
        message.addArgument (argument);

    return message;
}

// The value of a SEND-style expression evaluated with the message as scope,
// or the text of the error.
juce::String evaluate (const juce::String& expression, const juce::Expression::Scope& scope)
{
    juce::String error;
    const juce::Expression parsed{expression, error};

    // The prefix keeps a syntax error apart from an error raised while evaluating, which is
    // returned as it stands, such as "Unknown symbol: ccValue".
    if (error.isNotEmpty())
        return "parse error: " + error;

    const auto value = parsed.evaluate (scope, error);
    return error.isNotEmpty() ? error : juce::String (value);
}
} // namespace

TEST (PadGraphMessages, MidiMessagesCarryTheEventAZeroTimeAndTheSamplePosition)
{
    const auto noteOn = juce::MidiMessage::noteOn (2, 64, (juce::uint8)100);
    const auto noteOff = juce::MidiMessage::noteOff (2, 64, (juce::uint8)30);
    const auto controller = juce::MidiMessage::controllerEvent (1, 7, 99);

    // The five types are held through their common base, which gives the loop both the OSC message
    // to send and the original event to compare with.
    std::vector<std::pair<std::unique_ptr<vq_networking::MidiMessage>, const char*>> messages;
    messages.emplace_back (std::make_unique<NoteOnMessage> (noteOn, 17), "/note-on");
    messages.emplace_back (std::make_unique<NoteOffMessage> (noteOff, 17), "/note-off");
    messages.emplace_back (std::make_unique<ControllerMessage> (controller, 17), "/controller");
    messages.emplace_back (std::make_unique<CcxMessage> (controller, 17), "/ccx");
    messages.emplace_back (std::make_unique<CcyMessage> (controller, 17), "/ccy");

    for (const auto& [message, address] : messages)
    {
        const auto received = overTheWire (*message);

        EXPECT_EQ (received.getAddressPattern().toString(), address);
        // Asserted rather than expected, because the getBlob and getInt32 calls below need exactly
        // these types at these places.
        ASSERT_EQ (typeListOf (received), "bbi") << address;
        // Note on, note off and controller events are three bytes long, hence the fixed size.
        EXPECT_EQ (received[0].getBlob(), juce::MemoryBlock (message->midi.getRawData(), 3)) << address;
        // The time travels as a blob of eight zero bytes; the second constructor argument asks for
        // zeroed memory.
        EXPECT_EQ (received[1].getBlob(), juce::MemoryBlock (8, true)) << address;
        EXPECT_EQ (received[2].getInt32(), 17) << address;
    }
}

TEST (PadGraphMessages, NoteMessagesReadBackFromThreeArgumentsOrFallBackToNote42)
{
    struct Case
    {
        const char* what;
        OSCMessage message;
        std::vector<int> noteOnBytes;
        int samplePosition;
    };

    const auto zeroTime = juce::MemoryBlock (8, true);

    // The argument count is decided first: unless it is three, even a valid blob is ignored and
    // the result is 0x90, 0x2a, 0x7f at position 0, which is note 42 at full velocity on channel
    // 1. With three arguments the blob is kept, a float position reads as 0, and the type of the
    // time is not checked. JUCE counts channels from 1 and the status byte from 0, so channel 3
    // gives 0x92.
    const Case cases[] = {
        {"as sent",
         overTheWire (NoteOnMessage (juce::MidiMessage::noteOn (3, 50, (juce::uint8)90), 12)),
         {0x92, 50, 90},
         12},
        {"two arguments", messageOf ("/note-on", {blobOf ({0x91, 1, 2}), juce::int32 (12)}), {0x90, 0x2a, 0x7f}, 0},
        {"four arguments",
         messageOf ("/note-on", {blobOf ({0x91, 1, 2}), zeroTime, juce::int32 (12), 1.0f}),
         {0x90, 0x2a, 0x7f},
         0},
        {"no arguments", messageOf ("/note-on", {}), {0x90, 0x2a, 0x7f}, 0},
        {"float position", messageOf ("/note-on", {blobOf ({0x91, 1, 2}), zeroTime, 12.0f}), {0x91, 1, 2}, 0},
        {"time of any kind",
         messageOf ("/note-on", {blobOf ({0x91, 1, 2}), juce::String ("x"), juce::int32 (5)}),
         {0x91, 1, 2},
         5},
        {"wildcard address",
         messageOf ("/note-o?", {blobOf ({0x91, 1, 2}), zeroTime, juce::int32 (5)}),
         {0x91, 1, 2},
         5},
    };

    for (const auto& c : cases)
    {
        const auto decoded = NoteOnMessage::fromMessage (c.message);
        ASSERT_TRUE (decoded.has_value()) << c.what;
        EXPECT_EQ (bytesOf (decoded->midi), c.noteOnBytes) << c.what;
        EXPECT_EQ (decoded->samplePosition, c.samplePosition) << c.what;
        EXPECT_EQ (decoded->time.toMilliseconds(), 0) << c.what;
    }

    const auto noteOff = NoteOffMessage::fromMessage (messageOf ("/note-off", {}));
    ASSERT_TRUE (noteOff.has_value());
    // The fallback for note off is the same note 42, but with velocity 0.
    EXPECT_EQ (bytesOf (noteOff->midi), (std::vector<int>{0x80, 0x2a, 0x00}));

    const auto sentOff = NoteOffMessage::fromMessage (
        overTheWire (NoteOffMessage (juce::MidiMessage::noteOff (1, 42, (juce::uint8)64), 3)));
    ASSERT_TRUE (sentOff.has_value());
    // The note equals that of the fallback, so it is the velocity of 64 that proves the sent event
    // was decoded.
    EXPECT_EQ (bytesOf (sentOff->midi), (std::vector<int>{0x80, 42, 64}));
    EXPECT_EQ (sentOff->samplePosition, 3);
}

TEST (PadGraphMessages, EachDecoderAcceptsOnlyItsAddress)
{
    struct Case
    {
        const char* address;
        bool noteOn, noteOff, makeNote, setAttribute, incr, gotoStep, enable, disable;
    };

    // The rows show three kinds of matching. The note decoders treat the address as an OSC
    // pattern, so "/note-*" reaches both of them. Make-note, set-attribute and enable also accept
    // a longer address that begins with their own, such as "/enabled". The step decoders refuse a
    // longer one such as "/steps-incr2". Letter case counts, as "/Enable" matches none.
    const Case cases[] = {
        {"/note-on", true, false, false, false, false, false, false, false},
        {"/note-off", false, true, false, false, false, false, false, false},
        {"/note-*", true, true, false, false, false, false, false, false},
        {"/note-on/x", false, false, false, false, false, false, false, false},
        {"/note-onx", false, false, false, false, false, false, false, false},
        {"/make-note", false, false, true, false, false, false, false, false},
        {"/make-notes", false, false, true, false, false, false, false, false},
        {"/set-attribute", false, false, false, true, false, false, false, false},
        {"/set-attribute/x", false, false, false, true, false, false, false, false},
        {"/steps-incr", false, false, false, false, true, false, false, false},
        {"/steps-incr2", false, false, false, false, false, false, false, false},
        {"/steps-goto", false, false, false, false, false, true, false, false},
        {"/steps-goto/1", false, false, false, false, false, false, false, false},
        {"/enable", false, false, false, false, false, false, true, false},
        {"/enabled", false, false, false, false, false, false, true, false},
        {"/disable", false, false, false, false, false, false, false, true},
        {"/Enable", false, false, false, false, false, false, false, false},
        {"/controller", false, false, false, false, false, false, false, false},
    };

    for (const auto& c : cases)
    {
        // Without arguments the decoders fall back to their defaults instead of refusing, so the
        // result depends on the address alone.
        const auto message = messageOf (c.address, {});
        EXPECT_EQ (NoteOnMessage::fromMessage (message).has_value(), c.noteOn) << c.address;
        EXPECT_EQ (NoteOffMessage::fromMessage (message).has_value(), c.noteOff) << c.address;
        EXPECT_EQ (MakeNoteMessage::fromMessage (message).has_value(), c.makeNote) << c.address;
        EXPECT_EQ (SetAttributeMessage::fromMessage (message).has_value(), c.setAttribute) << c.address;
        EXPECT_EQ (IncrStepMessage::fromMessage (message).has_value(), c.incr) << c.address;
        EXPECT_EQ (GotoStepMessage::fromMessage (message).has_value(), c.gotoStep) << c.address;
        EXPECT_EQ (EnableMessage::fromMessage (message).has_value(), c.enable) << c.address;
        EXPECT_EQ (DisableMessage::fromMessage (message).has_value(), c.disable) << c.address;
    }
}

TEST (PadGraphMessages, ActionMessagesTravelAndReadBack)
{
    // Three different values, so that two arguments swapped on either the writing or the reading
    // side would show up.
    const auto makeNote = overTheWire (MakeNoteMessage (90, 7, 250));
    EXPECT_EQ (typeListOf (makeNote), "iii");
    const auto decodedMakeNote = MakeNoteMessage::fromMessage (makeNote);
    ASSERT_TRUE (decodedMakeNote.has_value());
    EXPECT_EQ (decodedMakeNote->velocity, 90);
    EXPECT_EQ (decodedMakeNote->samplePosition, 7);
    EXPECT_EQ (decodedMakeNote->durationMs, 250);

    const auto setAttribute = overTheWire (SetAttributeMessage ("colour", "ff00ff00"));
    EXPECT_EQ (typeListOf (setAttribute), "ss");
    const auto decodedSetAttribute = SetAttributeMessage::fromMessage (setAttribute);
    ASSERT_TRUE (decodedSetAttribute.has_value());
    EXPECT_EQ (decodedSetAttribute->attribute, "colour");
    EXPECT_EQ (decodedSetAttribute->value, "ff00ff00");

    // A negative amount has to keep its sign through the int32 argument.
    const auto incr = overTheWire (IncrStepMessage (-2));
    EXPECT_EQ (typeListOf (incr), "i");
    EXPECT_EQ (IncrStepMessage::fromMessage (incr)->amount, -2);

    const auto gotoStep = overTheWire (GotoStepMessage (5));
    EXPECT_EQ (typeListOf (gotoStep), "i");
    EXPECT_EQ (GotoStepMessage::fromMessage (gotoStep)->index, 5);

    // The braced list needs one element type, so each message is cast to its OSCMessage base. The
    // address and arguments live there, which is all that encoding needs.
    for (const OSCMessage& message : {(OSCMessage)EnableMessage(), (OSCMessage)DisableMessage()})
        EXPECT_EQ (typeListOf (overTheWire (message)), "");

    EXPECT_EQ (EnableMessage().getAddressPattern().toString(), "/enable");
    EXPECT_EQ (DisableMessage().getAddressPattern().toString(), "/disable");
}

TEST (PadGraphMessages, MissingOrWrongArgumentsReadAsZeroOrEmpty)
{
    const auto oneVelocity = MakeNoteMessage::fromMessage (messageOf ("/make-note", {juce::int32 (80)}));
    ASSERT_TRUE (oneVelocity.has_value());
    EXPECT_EQ (oneVelocity->velocity, 80);
    EXPECT_EQ (oneVelocity->samplePosition, 0);
    EXPECT_EQ (oneVelocity->durationMs, 0);

    // Each argument is judged on its own: the float velocity and the text "100" read as 0 without
    // being converted, while the valid position between them is kept.
    const auto floats =
        MakeNoteMessage::fromMessage (messageOf ("/make-note", {80.0f, juce::int32 (3), juce::String ("100")}));
    ASSERT_TRUE (floats.has_value());
    EXPECT_EQ (floats->velocity, 0);
    EXPECT_EQ (floats->samplePosition, 3);
    EXPECT_EQ (floats->durationMs, 0);

    const auto intName =
        SetAttributeMessage::fromMessage (messageOf ("/set-attribute", {juce::int32 (1), juce::String ("v")}));
    ASSERT_TRUE (intName.has_value());
    EXPECT_EQ (intName->attribute, "");
    EXPECT_EQ (intName->value, "v");

    const auto noValue = SetAttributeMessage::fromMessage (messageOf ("/set-attribute", {juce::String ("name")}));
    ASSERT_TRUE (noValue.has_value());
    EXPECT_EQ (noValue->attribute, "name");
    EXPECT_EQ (noValue->value, "");

    // A mistyped amount gives 0, so 1.0f does not count as one step.
    EXPECT_EQ (IncrStepMessage::fromMessage (messageOf ("/steps-incr", {1.0f}))->amount, 0);
    EXPECT_EQ (GotoStepMessage::fromMessage (messageOf ("/steps-goto", {}))->index, 0);
    // Enable takes no arguments, and surplus ones do not make the decoder refuse.
    EXPECT_TRUE (EnableMessage::fromMessage (messageOf ("/enable", {juce::int32 (1), juce::String ("x")})).has_value());
}

TEST (PadGraphMessages, ExpressionSymbols)
{
    const NoteOnMessage noteOn{juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 32};
    const NoteOffMessage noteOff{juce::MidiMessage::noteOff (1, 61, (juce::uint8)45), 8};
    // A NoteOnMessage can wrap an event that is not a note. The two pressure events carry 77, yet
    // their velocity must evaluate to 0.
    const NoteOnMessage pressure{juce::MidiMessage::channelPressureChange (1, 77), 0};
    const NoteOnMessage aftertouch{juce::MidiMessage::aftertouchChange (1, 60, 77), 0};
    const CcxMessage ccx{juce::MidiMessage::controllerEvent (1, 20, 64), 5};
    const CcyMessage ccy{juce::MidiMessage::controllerEvent (1, 21, 127), 6};
    const ControllerMessage controller{juce::MidiMessage::controllerEvent (1, 20, 64), 5};
    const MakeNoteMessage makeNote{90, 7, 250};
    const SetAttributeMessage setAttribute{"a", "b"};

    struct Case
    {
        const char* expression;
        // A reference, so the messages above have to outlive the table. It also keeps their own
        // symbol lookup, which a copy of the base class would lose.
        const juce::Expression::Scope& scope;
        juce::String result;
    };

    // Division binds tighter than addition, so 60 + 100 / 2 is 110. The scale row maps 100 from
    // 0..127 to 0..254, which doubles it to 200; scale is not built into juce::Expression, so the
    // scope has to supply it. The last rows pin down that a symbol belongs to its message type:
    // ControllerMessage carries the same event as ccx but does not know ccNumber.
    const Case cases[] = {
        {"note", noteOn, "60"},
        {"velocity", noteOn, "100"},
        {"samplePosition", noteOn, "32"},
        {"note + velocity / 2", noteOn, "110"},
        {"scale (velocity, 0, 127, 0, 254)", noteOn, "200"},
        {"note", noteOff, "61"},
        {"velocity", noteOff, "45"},
        {"samplePosition", noteOff, "8"},
        {"velocity", pressure, "0"},
        {"velocity", aftertouch, "0"},
        {"ccNumber", ccx, "20"},
        {"ccValue", ccx, "64"},
        {"samplePosition", ccx, "5"},
        {"ccNumber + ccValue", ccy, "148"},
        {"velocity", makeNote, "90"},
        {"samplePosition", makeNote, "7"},
        {"durationMs", makeNote, "250"},
        {"ccValue", noteOn, "Unknown symbol: ccValue"},
        {"note", ccx, "Unknown symbol: note"},
        {"ccNumber", controller, "Unknown symbol: ccNumber"},
        {"samplePosition", controller, "Unknown symbol: samplePosition"},
        {"note", makeNote, "Unknown symbol: note"},
        {"value", setAttribute, "Unknown symbol: value"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (evaluate (c.expression, c.scope), c.result) << c.expression;
}

TEST (PadGraphMessages, NoteMessagesWhoseBytesAreNotOneMidiMessageAreRefused)
{
    // The framework's event takes at least one byte, and as many as its status
    // byte asks for: a peer's blob is checked before it becomes one.
    const auto zeroTime = juce::MemoryBlock (8, true);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool accepted;
    };

    // The status byte sets the length: 0x90 needs two data bytes, 0xc0 one and 0xf8 none, while
    // 0xf0 runs up to a closing 0xf7. Data bytes must stay below 0x80, which is why 0x90, 0x80,
    // 0x7f fails despite its correct length.
    const Case cases[] = {
        {"empty blob", juce::MemoryBlock(), false},
        {"status byte alone", blobOf ({0x90}), false},
        {"note cut short", blobOf ({0x90, 60}), false},
        {"note with a byte too many", blobOf ({0x90, 60, 100, 1}), false},
        {"data byte first", blobOf ({0x3c, 0x64, 0x01}), false},
        {"status byte as data", blobOf ({0x90, 0x80, 0x7f}), false},
        {"end of exclusive alone", blobOf ({0xf7}), false},
        {"exclusive without its end", blobOf ({0xf0, 1, 2}), false},
        {"exclusive with a status byte inside", blobOf ({0xf0, 0x90, 0xf7}), false},
        {"note on", blobOf ({0x91, 60, 100}), true},
        {"program change", blobOf ({0xc0, 5}), true},
        {"clock", blobOf ({0xf8}), true},
        {"exclusive", blobOf ({0xf0, 1, 2, 0xf7}), true},
    };

    for (const auto& c : cases)
    {
        // Both decoders check that the bytes form one MIDI message, not that it is a note of their
        // own kind, so a program change passes in either.
        EXPECT_EQ (
            NoteOnMessage::fromMessage (messageOf ("/note-on", {c.bytes, zeroTime, juce::int32 (0)})).has_value(),
            c.accepted)
            << c.what;
        EXPECT_EQ (
            NoteOffMessage::fromMessage (messageOf ("/note-off", {c.bytes, zeroTime, juce::int32 (0)})).has_value(),
            c.accepted)
            << c.what;
    }

    // A first argument that is no blob is refused, unlike a wrong argument count, which gives the
    // fallback note.
    EXPECT_FALSE (NoteOnMessage::fromMessage (messageOf ("/note-on", {juce::int32 (1), zeroTime, juce::int32 (5)})));
    EXPECT_FALSE (NoteOffMessage::fromMessage (messageOf ("/note-off", {juce::int32 (1), zeroTime, juce::int32 (0)})));
}
