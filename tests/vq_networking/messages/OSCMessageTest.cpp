/*
 * Pins down the exact byte format of OSCMessage in both directions, then its scale function and
 * the Address type. Encoding tests build messages and compare toMemoryBlock() with literal byte
 * strings. Decoding tests send bytes through fromMemoryBlock() and describe(), so a whole message,
 * with the kind, value and order of its arguments, is compared as one line of text. The scale
 * tests call the function directly and then through a juce::Expression that uses a message as its
 * scope.
 */
#include "vq_networking/messages/OSCMessage.h"
#include "vq_networking/messages/Address.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using vq_networking::OSCMessage;

namespace
{
// The length comes from the string and not from a terminator, so 0 bytes inside the data survive.
// For the same reason the tests build their strings with an explicit byte count.
juce::MemoryBlock bytesOf (const std::string& s) { return juce::MemoryBlock (s.data(), s.size()); }

// Passes the size along because the encoded bytes contain zeros. Built from the pointer alone, the
// string would end after the address.
std::string stringOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// One line per message: the address, then each argument as tag:value.
std::string describe (const OSCMessage& message)
{
    std::string text = message.getAddressPattern().toString().toStdString() + " [";

    for (int i = 0; i < message.size(); ++i)
    {
        const auto& argument = message[i];
        text += i > 0 ? " " : "";

        // Each branch has its own tag letter, so an argument decoded as the wrong kind changes the
        // text even if its value looks the same. Blobs show their size and then hex without
        // spaces. Colours are padded to 8 digits, because 0x01020304 would otherwise print as
        // 1020304.
        if (argument.isInt32())
            text += "i:" + std::to_string (argument.getInt32());
        else if (argument.isFloat32())
            text += "f:" + juce::String (argument.getFloat32()).toStdString();
        else if (argument.isString())
            text += "s:'" + argument.getString().toStdString() + "'";
        else if (argument.isBlob())
            text += "b:" + std::to_string (argument.getBlob().getSize()) + ":" +
                    juce::String::toHexString (argument.getBlob().getData(), (int)argument.getBlob().getSize(), 0)
                        .toStdString();
        else if (argument.isColour())
            text += "r:" +
                    juce::String::toHexString ((int)argument.getColour().toInt32()).paddedLeft ('0', 8).toStdString();
    }

    return text + "]";
}

std::string decodeAndDescribe (const std::string& bytes)
{
    return describe (OSCMessage::fromMemoryBlock (bytesOf (bytes)));
}

juce::MemoryBlock blobOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    // Copies the first byte of each int in memory. On a little-endian machine that is the low
    // byte, so values from 0 to 255 arrive unchanged.
    for (auto v : values)
        block.append (&v, 1);

    return block;
}
} // namespace

//==============================================================================
TEST (OSCMessageEncoding, WritesAddressTypeListAndArgumentsWithoutPadding)
{
    struct Case
    {
        const char* name;
        OSCMessage message;
        std::string expected;
    };

    // Sixteen readable bytes, which give the tag b16 and appear unchanged in the expected string.
    const auto uuidBytes = bytesOf ("0123456789abcdef");

    // The layout is address, 0 byte, type list with a comma after each tag, 0 byte, then the
    // arguments with no padding. For "/x" with the int -2 that is 3 bytes of address, 3 bytes for
    // "i," and its 0, and fe ff ff ff, 10 in all. Numbers go low byte first: 17607 is 0x44c7 and
    // is written c7 44 00 00. A blob has no length in the data, so its count stands in the tag.
    Case cases[] = {
        {"no arguments", OSCMessage ("/ping"), std::string ("/ping\0\0", 7)},
        {"int32 little-endian", OSCMessage ("/x", (juce::int32)-2), std::string ("/x\0i,\0\xfe\xff\xff\xff", 10)},
        {"float bit pattern", OSCMessage ("/x", 1.5f), std::string ("/x\0f,\0\x00\x00\xc0\x3f", 10)},
        {"string with its 0 byte", OSCMessage ("/x", juce::String ("ab")), std::string ("/x\0s,\0ab\0", 9)},
        {"utf-8 string", OSCMessage ("/x", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))),
         std::string ("/x\0s,\0\xc3\xa9\0", 9)},
        {"blob count in the tag", OSCMessage ("/x", blobOf ({1, 2, 3})), std::string ("/x\0b3,\0\x01\x02\x03", 10)},
        {"empty blob", OSCMessage ("/x", juce::MemoryBlock()), std::string ("/x\0b0,\0", 7)},
        {"colour as r g b a", OSCMessage ("/x", juce::OSCColour{1, 2, 3, 4}),
         std::string ("/x\0r,\0\x01\x02\x03\x04", 10)},
        {"announce example", OSCMessage ("/announce", uuidBytes, (juce::int32)17607, (juce::int32)18607),
         std::string ("/announce\0b16,i,i,\0", 19) + "0123456789abcdef" + std::string ("\xc7\x44\0\0\xaf\x48\0\0", 8)},
    };

    for (const auto& c : cases)
        EXPECT_EQ (stringOf (c.message.toMemoryBlock()), c.expected) << c.name;

    // Index 8 is the announce example, so a case inserted before it shifts this check. The size is
    // 10 bytes of address, 9 of type list, 16 of blob and two ints of 4.
    EXPECT_EQ (cases[8].message.toMemoryBlock().getSize(), 43u);
}

TEST (OSCMessageEncoding, LargeBlobCountIsWrittenInDecimal)
{
    // The second argument fills the blob with zeros.
    juce::MemoryBlock blob (1000, true);
    const auto bytes = stringOf (OSCMessage ("/x", blob).toMemoryBlock());

    // Compares up to and including the comma after b1000. The 0 byte behind it is covered by the
    // total size below: 3 for the address, 7 for "b1000," with its 0, and 1000 of data.
    EXPECT_EQ (bytes.substr (0, 9), std::string ("/x\0b1000,\0", 10).substr (0, 9));
    EXPECT_EQ (bytes.size(), 3u + 7u + 1000u);
}

//==============================================================================
TEST (OSCMessageDecoding, FollowsTheTypeListRules)
{
    // Maps a case name to the input bytes and the expected text. Names must differ, because a map
    // silently drops a second entry with the same key. A blob count that cannot be met gives an
    // empty blob and consumes nothing: with b5 and 4 bytes left, the following i still reads 01 02
    // 03 04 as 0x04030201, which is 67305985. A number that is cut short does the opposite: it
    // gives 0 and uses up the rest, so the s after it is empty.
    const std::map<std::string, std::pair<std::string, std::string>> cases{
        {"no arguments", {std::string ("/ping\0\0", 7), "/ping []"}},
        {"no type list at all", {std::string ("/ping", 5), "/ping []"}},
        {"every kind",
         {std::string ("/x\0i,f,s,b2,r,\0\x01\0\0\0\x00\x00\xc0\x3f"
                       "ab\0\x07\x08\x01\x02\x03\x04",
                       33),
          "/x [i:1 f:1.5 s:'ab' b:2:0708 r:01020304]"}},
        {"last token without comma", {std::string ("/x\0i\0\x02\0\0\0", 9), "/x [i:2]"}},
        {"empty blob", {std::string ("/x\0b0,\0", 7), "/x [b:0:]"}},
        {"blob larger than what is left", {std::string ("/x\0b5,i,\0\x01\x02\x03\x04", 13), "/x [b:0: i:67305985]"}},
        {"overflowing blob count", {std::string ("/x\0b99999999999999999999,i,\0\x01\0\0\0", 33), "/x [b:0: i:1]"}},
        {"b16x is a 16-byte blob",
         {std::string ("/x\0b16x,\0", 9) + "0123456789abcdef", "/x [b:16:30313233343536373839616263646566]"}},
        {"b, b0, b-3 consume nothing", {std::string ("/x\0b,b0,b-3,i,\0\x07\0\0\0", 19), "/x [b:0: b:0: b:0: i:7]"}},
        {"short int consumes the rest", {std::string ("/x\0i,s,\0\x01\x02", 10), "/x [i:0 s:'']"}},
        {"short float", {std::string ("/x\0f,\0\x01\x02\x03", 9), "/x [f:0]"}},
        {"short colour", {std::string ("/x\0r,\0\x01", 7), "/x [r:00000000]"}},
        {"numbers with no data left", {std::string ("/x\0i,i,\0", 8), "/x [i:0 i:0]"}},
        {"final string without 0 byte", {std::string ("/x\0s,\0abc", 9), "/x [s:'abc']"}},
        {"unknown tags are skipped", {std::string ("/x\0T,x,ii,i,\0\x05\0\0\0", 17), "/x [i:5]"}},
        {"quoted stretch is one token", {std::string ("/x\0'i,i',i,\0\x01\0\0\0", 16), "/x [i:1]"}},
        {"trailing bytes are ignored", {std::string ("/x\0i,\0\x01\0\0\0\xff\xff", 12), "/x [i:1]"}},
        {"trailing slashes removed", {std::string ("/a/b/\0\0", 7), "/a/b []"}},
        {"empty parts allowed", {std::string ("/a//b\0\0", 7), "/a//b []"}},
        {"utf-8 string argument", {std::string ("/x\0s,\0\xc3\xa9\0", 9), "/x [s:'\xc3\xa9']"}},
        {"cut utf-8 string at the end", {std::string ("/x\0s,\0a\xe2", 8), "/x [s:'a\xef\xbf\xbd']"}},
        {"malformed utf-8 replaced",
         {std::string ("/x\0s,\0\xff\xc0\x80z\0", 11), "/x [s:'\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz']"}},
    };

    // Runs in alphabetical order of the names, not in the order written above. The cases do not
    // depend on each other.
    for (const auto& [name, c] : cases)
        EXPECT_EQ (decodeAndDescribe (c.first), c.second) << name;
}

TEST (OSCMessageDecoding, InvalidAddressThrowsTheFormatError)
{
    // The texts are compared whole with the error's description, so a change of wording in the
    // decoder must be repeated here.
    const std::string empty = "OSC format error: address string cannot be empty.";
    const std::string slash = "OSC format error: address string must start with a forward slash.";
    const std::string chars = "OSC format error: encountered characters not allowed in address string.";

    // The address ends at the first 0 byte, so two zeros count as an empty address just like no
    // bytes at all. The characters refused are a space, #, a control character and bytes beyond
    // ASCII, whether they form valid UTF-8 as in "/caf\xc3\xa9" or are cut off as in "/\xe2".
    const std::pair<std::string, std::string> cases[] = {
        {std::string(), empty},
        {std::string ("\0\0", 2), empty},
        {std::string ("a/b\0\0", 5), slash},
        {std::string ("/a b\0\0", 6), chars},
        {std::string ("/a#\0\0", 5), chars},
        {std::string ("/a\x01\0\0", 5), chars},
        {std::string ("/caf\xc3\xa9\0\0", 8), chars},
        {std::string ("/\xe2", 2), chars},
    };

    for (const auto& [bytes, expected] : cases)
    {
        try
        {
            OSCMessage::fromMemoryBlock (bytesOf (bytes));
            // Reached only if decoding did not throw. The input is printed as hex because some of
            // it is not printable.
            ADD_FAILURE() << "no error for "
                          << juce::String::toHexString (bytes.data(), (int)bytes.size()).toStdString();
        }
        catch (const juce::OSCFormatError& error)
        {
            EXPECT_EQ (error.description.toStdString(), expected);
        }
    }
}

TEST (OSCMessageDecoding, WildcardAddressMatchesSeveralAddresses)
{
    // The asterisk passes the address check that refuses # and spaces, and the decoded address
    // then acts as a pattern.
    const auto message = OSCMessage::fromMemoryBlock (bytesOf (std::string ("/room/*\0\0", 9)));

    EXPECT_TRUE (message.getAddressPattern().containsWildcards());
    EXPECT_TRUE (message.getAddressPattern().matches (juce::OSCAddress ("/room/a")));
    EXPECT_TRUE (message.getAddressPattern().matches (juce::OSCAddress ("/room/b")));
    EXPECT_FALSE (message.getAddressPattern().matches (juce::OSCAddress ("/other/a")));
}

TEST (OSCMessageDecoding, RoundTripKeepsEveryArgument)
{
    OSCMessage original ("/sync/tree");
    // The smallest int32 has only its top bit set, so a mistake with the sign or the byte order
    // would show.
    original.addInt32 (std::numeric_limits<juce::int32>::min());
    original.addFloat32 (-0.25f);
    original.addString (juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")));
    // The empty string and the empty blob stand between other arguments on purpose. If either were
    // read with a wrong length, everything after it would be decoded from the wrong place.
    original.addString ({});
    original.addBlob ({});
    original.addBlob (juce::MemoryBlock (300, true));
    original.addColour ({255, 0, 128, 7});

    const auto decoded = OSCMessage::fromMemoryBlock (original.toMemoryBlock());

    EXPECT_EQ (describe (decoded), describe (original));
    // The bytes are compared as well as the text, because the text shows a float only as far as it
    // is printed, while the bytes hold its exact bits.
    EXPECT_EQ (decoded.toMemoryBlock(), original.toMemoryBlock());
}

//==============================================================================
TEST (OSCMessageScale, MapsValueThroughRangesAndCurve)
{
    struct Case
    {
        // The value comes first. Two or three more numbers are the output range and an optional
        // curve; four or five are the input range, the output range and an optional curve.
        std::vector<double> parameters;
        double expected;
    };

    // Without ranges the input runs from 0 to 127 and the output from 0 to 1. The value's place in
    // the input range, t, is raised to a power set by the curve: 63.5 of 127 gives t = 0.5, and
    // curve 1 makes that 0.5 to the 4th, 0.0625. Curve -1 takes the fourth root instead. With the
    // output reversed, 25 of 100 gives 1 - 0.25 = 0.75.
    const Case cases[] = {
        {{64}, 64.0 / 127.0},
        {{64, 1000}, 64.0 / 127.0}, // second parameter ignored
        {{127, 10, 20}, 20.0},
        {{0, 10, 20}, 10.0},
        {{63.5, 0, 1, 1}, 0.0625}, // curve 1: t to the 4th
        {{0, 0, 0, 5, 9}, 5.0},    // empty input range gives outMin
        {{50, 0, 100, 0, 1, 1}, 0.0625},
        {{50, 0, 100, 0, 1, -1}, std::pow (0.5, 0.25)},
        {{50, 0, 100, 0, 1, -5}, std::pow (0.5, 0.25)}, // curve limited to -1
        {{200, 0, 100, 0, 1}, 1.0},                     // t limited to 1
        {{-5, 0, 100, 0, 1}, 0.0},                      // t limited to 0
        {{25, 0, 100, 1, 0}, 0.75},                     // reversed output range falls
        {{127, 0, 100, 0, 1, 0, 99}, 1.0},              // more than 6: defaults
    };

    for (const auto& c : cases)
        EXPECT_NEAR (OSCMessage::scale (c.parameters.data(), (int)c.parameters.size()), c.expected, 1e-12)
            << "with " << c.parameters.size() << " parameters, value " << c.parameters[0];
}

TEST (OSCMessageScale, ExpressionsSeeScaleThroughTheMessageScope)
{
    const OSCMessage message ("/note-on");

    // Keeps two kinds of error apart: a text that does not parse fails the test here, while an
    // error during evaluation goes back to the caller, which may expect one.
    auto evaluate = [&message] (const char* text, juce::String& error)
    {
        juce::String parseError;
        const juce::Expression expression (text, parseError);
        EXPECT_TRUE (parseError.isEmpty()) << text;
        return expression.evaluate (message, error);
    };

    juce::String error;
    EXPECT_NEAR (evaluate ("scale(127, 10, 20)", error), 20.0, 1e-12);
    EXPECT_TRUE (error.isEmpty());

    // max is built into the scope class of juce::Expression, so this shows that adding scale has
    // not hidden the functions that were there before.
    EXPECT_NEAR (evaluate ("max(2, 3)", error), 3.0, 1e-12);
    EXPECT_TRUE (error.isEmpty());

    // The text parses, since a function name is looked up only on evaluation. The error string is
    // what counts here, so the result is dropped.
    evaluate ("nosuchfunction(1)", error);
    EXPECT_FALSE (error.isEmpty());
}

//==============================================================================
TEST (Address, OrdersByHostThenPortAndPrintsHostColonPort)
{
    using vq_networking::Address;

    // The host decides first: port 9000 sorts before port 1 because its host is smaller. The extra
    // parentheses keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_TRUE ((Address{"10.0.0.1", 9000} < Address{"10.0.0.2", 1}));
    EXPECT_TRUE ((Address{"10.0.0.1", 1} < Address{"10.0.0.1", 2}));
    // An address is not less than itself, which ordered containers require of their keys.
    EXPECT_FALSE ((Address{"10.0.0.1", 2} < Address{"10.0.0.1", 2}));
    EXPECT_EQ ((Address{"10.0.0.1", 2}), (Address{"10.0.0.1", 2}));
    EXPECT_NE ((Address{"10.0.0.1", 2}), (Address{"10.0.0.1", 3}));

    EXPECT_EQ ((Address{"198.18.0.1", 17607}).toString(), "198.18.0.1:17607");
    EXPECT_EQ ((Address{"host", -1}).toString(), "host:-1");
    EXPECT_EQ ((Address{}).toString(), ":0");
}
