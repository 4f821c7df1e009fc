/*
 * Runs a table of byte strings through isCompleteMidiMessage, which must accept a string just when
 * it holds one whole MIDI message with nothing missing and nothing left over. No state passes
 * between the rows, so a new case needs only a new line in the table.
 */
#include "bridge/midi/CompleteMidiMessage.h"

#include <gtest/gtest.h>

TEST (CompleteMidiMessage, TakesExactlyOneWholeMessage)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        bool complete;
    };

    // The status byte sets the length: 0x90 takes two data bytes and 0xc0 one, so {0x90, 60} is
    // short and {0xc0, 5, 6} is long.
    const std::vector<Case> cases{
        {"note on", {0x90, 60, 100}, true},
        {"note off", {0x8f, 60, 0}, true},
        {"controller", {0xb3, 7, 127}, true},
        {"pitch bend", {0xe0, 0, 64}, true},
        {"program change", {0xc0, 5}, true},
        {"channel pressure", {0xd1, 90}, true},
        {"song position", {0xf2, 1, 2}, true},
        {"time code", {0xf1, 3}, true},
        {"clock", {0xf8}, true},
        {"sysex", {0xf0, 0x7e, 0x01, 0xf7}, true},
        {"empty sysex", {0xf0, 0xf7}, true},
        {"nothing", {}, false},
        {"data byte first", {60, 100}, false},
        {"note on one short", {0x90, 60}, false},
        {"note on one long", {0x90, 60, 100, 1}, false},
        {"two messages", {0x90, 60, 100, 0x80, 60, 0}, false},
        {"status byte as data", {0x90, 0x80, 100}, false},
        {"program change too long", {0xc0, 5, 6}, false},
        {"clock with data", {0xf8, 1}, false},
        {"sysex without its end", {0xf0, 0x7e, 0x01}, false},
        {"sysex with a status inside", {0xf0, 0x90, 0xf7}, false},
        {"sysex end alone", {0xf7}, false},
        {"undefined status", {0xf4}, false},
    };

    // The empty row passes size 0 and possibly a null pointer, so the size has to be looked at
    // before the first byte.
    for (const auto& c : cases)
        EXPECT_EQ (isCompleteMidiMessage (c.bytes.data(), c.bytes.size()), c.complete) << c.what;
}
