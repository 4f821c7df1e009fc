#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vq_usblink
{
/** The most bytes and levels of nesting a hello's JSON may have. */
inline constexpr std::size_t maxHelloBytes = 64 * 1024;
inline constexpr int maxHelloDepth = 16;

/** Reads the JSON of a hello payload: the bytes up to the first 0 byte (or the
    end) must be strict UTF-8 and one well-formed JSON object, at most
    `maxHelloBytes` long and nested no deeper than `maxHelloDepth`. The
    result is an object holding only the top-level keys the link uses
    ("name", "platform", "app", "appVersion", "reply", "protocol"), each with
    its value when that is a string, number or boolean, and void for anything
    else; void when the text is refused.

    The framework's JSON reader is never given a phone's bytes: it recurses
    once per level, overflows on long numbers and asserts on an empty key or
    a minus without digits. Everything is checked here in one bounded pass. */
juce::var readHelloJson (const void* data, std::size_t size);
} // namespace vq_usblink
