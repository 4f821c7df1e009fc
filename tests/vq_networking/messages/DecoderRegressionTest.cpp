/*
 * Runs tables of small inputs through the OSC decoder, the MIDI blob check and the address pattern
 * matcher, then compares the matcher with the framework's own on random patterns. The codec rows
 * are raw bytes, while the MIDI and pattern rows are first wrapped by OSCMessage's encoder and so
 * depend on it. All three suites pass their bytes through decode, which places them in guarded
 * memory.
 */
#include "vq_networking/GuardedBytes.h"
#include "vq_networking/messages/AddressPatternMatcher.h"
#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/messages/OSCMessage.h"
#include "vq_networking/messages/PingMessage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

/* The smallest received inputs that once broke a decoder, one table per
   decoder. Each input ends where an unreadable page begins, so that a read
   past the received bytes crashes, in the framework's code too; the sanitizer
   build runs the tables again. */

using namespace vq_networking;

namespace
{
using Bytes = std::vector<juce::uint8>;

// Keeps zero bytes, since std::string carries its length. Rows that contain one must pass the
// length themselves, as in std::string ("/a/\0\0", 5); from the bare literal the text would end at
// the first zero.
Bytes bytesOf (const std::string& text) { return Bytes (text.begin(), text.end()); }

// The guarded block is gone when this returns, and the tests go on using the message, so it must
// hold its own copy of what it decoded.
OSCMessage decode (const Bytes& input)
{
    const test::GuardedBytes guarded (input);
    return OSCMessage::fromBytes (guarded.data(), guarded.getSize());
}

std::string repeated (const std::string& piece, int count)
{
    std::string result;

    for (int i = 0; i < count; ++i)
        result += piece;

    return result;
}

//==============================================================================
struct CodecCase
{
    // Also becomes part of the generated test's name, so it must be unique in its table and free
    // of spaces and punctuation, or GoogleTest rejects it.
    const char* name;
    Bytes input;
    const char* error; // null: decodes
    // Read only when error is null; rows that expect a refusal leave it at 0.
    int numArguments = 0;
};

// GoogleTest prints the parameter with this operator; without it the output would show the
// struct's raw bytes.
std::ostream& operator<< (std::ostream& os, const CodecCase& c) { return os << c.name; }

class CodecRegression : public testing::TestWithParam<CodecCase>
{
};

TEST_P (CodecRegression, DecodesOrRefusesWithTheFormatError)
{
    const auto& param = GetParam();

    if (param.error == nullptr)
    {
        // Nothing is caught on this path, so a refusal surfaces as an exception that fails the
        // test.
        const auto message = decode (param.input);
        EXPECT_EQ (message.size(), param.numArguments);

        // What decodes must encode to bytes that decode the same.
        const auto again = OSCMessage::fromMemoryBlock (message.toMemoryBlock());
        // Address and argument count stand for the whole message here; argument values are not
        // compared.
        EXPECT_EQ (again.getAddressPattern().toString(), message.getAddressPattern().toString());
        EXPECT_EQ (again.size(), message.size());
        return;
    }

    try
    {
        decode (param.input);
        // Reached only if decode returned. It records the failure without throwing, so the handler
        // below does not run.
        ADD_FAILURE() << "decoded";
    }
    catch (const juce::OSCFormatError& error)
    {
        EXPECT_EQ (error.description, juce::String (param.error));
    }
}

// Both texts are compared with the error's description in full, prefix included, so rewording the
// decoder's message means changing them too.
const char* const emptyAddress = "OSC format error: address string cannot be empty.";
const char* const tooManyTags = "OSC format error: too many type tags.";

// The length 3 takes in the literal's own terminator, which ends the address. tagsOnly (2) gives
// "/t", a zero and "i,i,", with no terminator after the list and no argument data.
Bytes tagsOnly (int count) { return bytesOf (std::string ("/t", 3) + repeated ("i,", count)); }

// Pins the tag limit from both sides: 65536 tags decode, although the input is just 3 + 2 * 65536
// = 131075 bytes and has no data for them, and 65537 are refused.
INSTANTIATE_TEST_SUITE_P (Inputs, CodecRegression,
                          testing::Values (
                              // Kept without its trailing slashes the address is empty, which the
                              // encoder would write and no decoder take back.
                              CodecCase{"slash", bytesOf (std::string ("/\0", 2)), emptyAddress},
                              CodecCase{"twoSlashes", bytesOf (std::string ("//\0", 3)), emptyAddress},
                              CodecCase{"slashWithoutTerminator", bytesOf ("/"), emptyAddress},
                              CodecCase{"trailingSlashStays", bytesOf (std::string ("/a/\0\0", 5)), nullptr, 0},
                              // Every argument costs far more than its two tag bytes.
                              CodecCase{"mostTags", tagsOnly (65536), nullptr, 65536},
                              CodecCase{"oneTagTooMany", tagsOnly (65537), tooManyTags},
                              CodecCase{"skippedTagsCountToo", bytesOf (std::string ("/t", 3) + repeated ("x,", 65537)),
                                        tooManyTags}),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct MidiCase
{
    const char* name;
    Bytes midi;
    // False means that the OSC message decodes but MidiMessage::fromMessage returns nothing; an
    // exception would fail the row either way.
    bool accepted;
};

std::ostream& operator<< (std::ostream& os, const MidiCase& c) { return os << c.name; }

class MidiRegression : public testing::TestWithParam<MidiCase>
{
};

// Sends the blob as the sole argument. MidiMessage accepts a missing time, so the blob alone
// decides the outcome.
TEST_P (MidiRegression, AcceptsExactlyOneCompleteMessage)
{
    const auto& param = GetParam();
    const OSCMessage sent ("/midi", juce::MemoryBlock (param.midi.data(), param.midi.size()));
    const auto block = sent.toMemoryBlock();
    const Bytes input (static_cast<const juce::uint8*> (block.getData()),
                       static_cast<const juce::uint8*> (block.getData()) + block.getSize());

    const auto received = MidiMessage::fromMessage (decode (input));
    // Must be an ASSERT, because received is dereferenced below.
    ASSERT_EQ (received.has_value(), param.accepted);

    if (param.accepted)
    {
        // Equal sizes are asserted first, so that memcmp stays inside both buffers.
        ASSERT_EQ ((size_t)received->midi.getRawDataSize(), param.midi.size());
        EXPECT_EQ (std::memcmp (received->midi.getRawData(), param.midi.data(), param.midi.size()), 0);
    }
}

// The status byte fixes the length: 0x90 needs two data bytes, 0xc0 one and 0xf8 none, so a byte
// too few or too many is refused. Data bytes lie below 0x80, which rules out 0x80 as the third
// byte of a note-on. A SysEx has to run from 0xf0 to 0xf7 with data bytes between them.
INSTANTIATE_TEST_SUITE_P (Blobs, MidiRegression,
                          testing::Values (MidiCase{"empty", {}, false}, MidiCase{"dataByteFirst", {0x3c}, false},
                                           MidiCase{"noteOnCutShort", {0x90, 0x3c}, false},
                                           MidiCase{"noteOn", {0x90, 0x3c, 0x64}, true},
                                           MidiCase{"noteOnWithAByteMore", {0x90, 0x3c, 0x64, 0x00}, false},
                                           MidiCase{"twoNoteOns", {0x90, 0x3c, 0x64, 0x90, 0x3e, 0x64}, false},
                                           MidiCase{"statusWhereDataBelongs", {0x90, 0x3c, 0x80}, false},
                                           MidiCase{"programChange", {0xc0, 0x05}, true},
                                           MidiCase{"songPosition", {0xf2, 0x01, 0x02}, true},
                                           MidiCase{"clock", {0xf8}, true}, MidiCase{"emptySysEx", {0xf0, 0xf7}, true},
                                           MidiCase{"sysEx", {0xf0, 0x7e, 0x01, 0xf7}, true},
                                           MidiCase{"sysExWithoutEnd", {0xf0, 0x7e}, false},
                                           MidiCase{"sysExHoldingAStatus", {0xf0, 0x90, 0xf7}, false},
                                           MidiCase{"endOfSysExAlone", {0xf7}, false}),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct MatchCase
{
    const char* name;
    std::string pattern;
    const char* address;
    bool matches;
};

std::ostream& operator<< (std::ostream& os, const MatchCase& c) { return os << c.name; }

class AddressMatchRegression : public testing::TestWithParam<MatchCase>
{
};

// The framework's matcher backtracks: each of these took it from a second
// to years. Through a decoder, as a received message reaches it.
TEST_P (AddressMatchRegression, ReceivedPatternsCostLittleAndMatchAsBefore)
{
    const auto& param = GetParam();
    // Asks the matcher directly first, so a failure here points at the matcher and not at the
    // codec.
    EXPECT_EQ (addressPatternMatches (juce::OSCAddressPattern (param.pattern), juce::OSCAddress (param.address)),
               param.matches);

    // The pattern becomes the address of a message without arguments, which is all that
    // PingMessage needs.
    const auto block = OSCMessage (juce::OSCAddressPattern (param.pattern)).toMemoryBlock();
    const Bytes input (static_cast<const juce::uint8*> (block.getData()),
                       static_cast<const juce::uint8*> (block.getData()) + block.getSize());
    // PingMessage compares the pattern with its own address, so param.matches applies only to rows
    // whose address is "/ping"; for others the expected answer is no.
    EXPECT_EQ (PingMessage::fromMessage (decode (input)).has_value(),
               param.matches && std::string (param.address) == "/ping");
}

// Sixty "{,}" groups offer two empty choices each, 2^60 paths for a matcher that tries them one by
// one. No time is measured: such a matcher would show by the test not ending.
INSTANTIATE_TEST_SUITE_P (
    Patterns, AddressMatchRegression,
    testing::Values (MatchCase{"starsThenAMiss", "/" + repeated ("*", 60) + "z", "/ping", false},
                     MatchCase{"starsThenAHit", "/" + repeated ("*", 60) + "g", "/ping", true},
                     MatchCase{"emptyAlternativesThenAMiss", "/" + repeated ("{,}", 60) + "x", "/ping", false},
                     MatchCase{"emptyAlternativesThenAHit", "/" + repeated ("{,}", 60) + "ping", "/ping", true},
                     MatchCase{"starsAndSetsInManyParts",
                               repeated ("/*?[a-z]*", 1) + "/" + repeated ("*[!x]", 40) + "q", "/ab/ping", false}),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Short random patterns, on which the framework's matcher is quick: both
// must agree on every one, quirks included.
TEST (AddressPatternMatcher, AgreesWithTheFrameworkOnShortPatterns)
{
    // Special characters are drawn independently, so unclosed brackets, empty braces and reversed
    // ranges turn up. The address uses just the two letters that the pattern shares with it, which
    // keeps matches frequent.
    const std::string patternAlphabet = "ab*?{},[]!-";
    const std::string addressAlphabet = "ab";
    std::mt19937 random (20261216);
    int matched = 0;

    for (int i = 0; i < 40000; ++i)
    {
        std::string pattern = "/";
        std::string address = "/";

        // The count is drawn once, when the loop starts, giving 0 to 8 characters after the slash;
        // the address below gets 0 to 4.
        for (auto n = random() % 9; n > 0; --n)
            pattern += patternAlphabet[random() % patternAlphabet.size()];

        for (auto n = random() % 5; n > 0; --n)
            address += addressAlphabet[random() % addressAlphabet.size()];

        // One pattern in four gets a second part of one character, while the address has a single
        // part, so differing part counts are compared too.
        if (random() % 4 == 0)
            pattern += "/" + std::string (1, patternAlphabet[random() % patternAlphabet.size()]);

        // Drawing no letters leaves a bare slash; the replacement makes sure that the address has
        // one part with a letter in it.
        if (address == "/")
            address = "/a";

        const juce::OSCAddressPattern received (pattern);
        const juce::OSCAddress own (address);
        const auto expected = received.matches (own);
        // Counts hits for the check at the end: with misses alone, a matcher that always answers
        // no would agree throughout.
        matched += expected ? 1 : 0;
        ASSERT_EQ (addressPatternMatches (received, own), expected) << pattern << " against " << address;
    }

    // The table must hold both answers in number to mean anything.
    EXPECT_GT (matched, 500);
}
} // namespace
