#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vq_networking
{

/** The sync id of a received sync address: its head followed by exactly one
    address part, read as text.

    Received addresses are the sender's to choose; the framework's address
    classes throw on some of them, and a pattern such as "/vt-sync/ *" would
    select every tree, so an id holding any of the pattern characters, a
    separator or a blank is no id. */
inline std::optional<juce::String> syncIdAfterHead (const juce::String& address, const char* head)
{
    if (!address.startsWith (head))
        return std::nullopt;

    const auto id = address.substring (juce::String (head).length());

    if (id.isEmpty() || id.containsAnyOf ("*?{}[],/ #\t\r\n"))
        return std::nullopt;

    return id;
}

} // namespace vq_networking
