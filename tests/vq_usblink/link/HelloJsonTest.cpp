/*
 * Feeds hello texts to readHelloJson and checks which it refuses, with a void result, and which it
 * turns into an object holding only known keys. A table lists malformed, oversized and too deep
 * texts, an intact hello shows how values are read, and 20,000 random variations of that hello
 * look for crashes. The tests share only that constant hello, so their order does not matter.
 */
#include "vq_usblink/link/HelloJson.h"

#include <gtest/gtest.h>

#include "DamagedText.h"

#include <string>

using namespace vq_usblink;

namespace
{
// Passes the length along with the bytes, so a text with a zero byte inside reaches the reader
// whole.
juce::var readText (const std::string& text) { return readHelloJson (text.data(), text.size()); }

// Six known keys and an unknown one, "extra". The name mixes an escaped character with a raw
// four-byte one, and "extra" holds brackets and an escaped quote that must be passed over
// correctly.
const std::string phoneHello = "{\"name\": \"Anna\\u2019s phone \xf0\x9f\xa5\x81\", \"platform\": \"iOS\", "
                               "\"app\": \"Padwright\", \"appVersion\": 2.5, \"protocol\": 1, \"reply\": false, "
                               "\"extra\": {\"nested\": [1, -2.5e3, null, \"\\\"\"]}}";
} // namespace

TEST (HelloJson, RefusesWhatTheFrameworksReaderCannotTake)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    // The outer object counts as a level: 16 brackets inside it make 17 and are refused, while the
    // 15 in the accepted text below make 16. The oversized text is maxHelloBytes plus the 12 bytes
    // around the name.
    const Case refused[] = {
        // The framework's reader recurses once per level,
        {"50,000 levels", "{\"a\": " + vq_test::repeated ("[", 50000) + vq_test::repeated ("]", 50000) + "}"},
        {"20,000 levels in 40 KB", "{\"a\": " + vq_test::repeated ("[", 20000) + vq_test::repeated ("]", 20000) + "}"},
        {"17 levels", "{\"a\": " + vq_test::repeated ("[", 16) + vq_test::repeated ("]", 16) + "}"},
        // and asserts on a minus without digits.
        {"a minus without digits", "{\"name\": -}"},
        {"an empty key and a minus", "{\"\": -}"},
        {"a minus before a point", "{\"name\": -.5}"},
        {"not UTF-8", "{\"name\": \"\xc0\xaf\"}"},
        {"a lone lead byte", "{\"name\": \"\xec"},
        {"an escaped 0", "{\"name\": \"a\\u0000b\"}"},
        {"a lone surrogate", "{\"name\": \"\\ud800\"}"},
        {"a control character", "{\"name\": \"a\nb\"}"},
        {"more than 64 KiB", "{\"name\": \"" + std::string (maxHelloBytes, 'x') + "\"}"},
        {"something after the object", "{\"protocol\": 1} {"},
        {"an array", "[1]"},
        {"a trailing comma", "{\"protocol\": 1,}"},
        {"a leading zero", "{\"protocol\": 01}"},
        {"a word that is not one", "{\"reply\": tru}"},
        {"a bad escape", "{\"name\": \"\\x41\"}"},
        {"cut off", "{\"name\": \"a"},
        {"empty", ""},
    };

    for (const auto& c : refused)
        EXPECT_TRUE (readText (c.text).isVoid()) << c.what;

    // Within the limits, an empty key and deep values are simply not read,
    // and a long number (an overflow in the framework's reader) reads as one.
    const auto accepted = readText ("{\"\": 1, \"a\": " + vq_test::repeated ("[", 15) + vq_test::repeated ("]", 15) +
                                    ", \"protocol\": " + vq_test::repeated ("9", 400) + "}");
    ASSERT_TRUE (accepted.isObject());
    EXPECT_TRUE (accepted.hasProperty ("protocol"));
    EXPECT_FALSE (accepted.hasProperty ("a"));
}

TEST (HelloJson, ReadsOnlyTheKeysTheLinkUses)
{
    // The explicit length keeps the zero byte; built from the literal alone, the string would be
    // empty and add nothing to the hello.
    const auto hello = readText (phoneHello + std::string ("\0junk", 5));
    ASSERT_TRUE (hello.isObject());
    EXPECT_EQ (hello["name"].toString(), juce::String::fromUTF8 ("Anna\xe2\x80\x99s phone \xf0\x9f\xa5\x81"));
    EXPECT_EQ (hello["platform"].toString(), "iOS");
    EXPECT_EQ (hello["appVersion"].toString(), "2.5");
    EXPECT_EQ ((int)hello["protocol"], 1);
    EXPECT_FALSE ((bool)hello["reply"]);
    EXPECT_FALSE (hello.hasProperty ("extra"));
    EXPECT_EQ (hello.getDynamicObject()->getProperties().size(), 6);

    // A repeated key: the last one holds; an object where text belongs reads as nothing.
    const auto repeatedKey = readText ("{\"name\": \"a\", \"name\": \"b\", \"app\": {\"x\": 1}, \"reply\": true}");
    EXPECT_EQ (repeatedKey["name"].toString(), "b");
    // A missing key also gives void, so this holds whether "app" is left out or stored without a
    // value.
    EXPECT_TRUE (repeatedKey["app"].isVoid());
    EXPECT_TRUE ((bool)repeatedKey["reply"]);
}

TEST (HelloJson, DamagedHellosAreRefusedOrReadAndNeverCrash)
{
    // The phone's hello damaged at random; every read ends and the sanitizer
    // build checks it.
    const std::initializer_list<std::string> pieces{"{",    "}",
                                                    "[",    "]",
                                                    "\"",   "\\",
                                                    "\\u",  "\\ud800",
                                                    ":",    ",",
                                                    "-",    "0",
                                                    "1e",   "99999999999999999999999",
                                                    "true", "null",
                                                    "\xc3", "\xe2\x82",
                                                    " ",    std::string (1, '\0')};

    // The fixed seed gives the same draws in each run, so a failing round can be repeated.
    juce::Random random (67);
    int read = 0;

    for (int round = 0; round < 20000; ++round)
    {
        const auto text = vq_test::damaged (phoneHello, random, pieces);
        const auto hello = readHelloJson (text.data(), text.size());

        if (auto* object = hello.getDynamicObject())
        {
            ++read;
            EXPECT_LE (object->getProperties().size(), 6);
        }
    }

    // Without this the test would also pass if every damaged hello were refused, leaving the
    // reading of values untried.
    EXPECT_GT (read, 100);
}
