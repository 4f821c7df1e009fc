#pragma once

#include <juce_osc/juce_osc.h>

#include <optional>

namespace vq_touchfield
{
/** Addresses built from text that other peers wrote (a SEND's `message`, a
    sound source's id inside a wrapper address). The framework's address
    classes throw on text they refuse, and these are built on the audio thread
    and inside the map loading, so such text is checked first and refused as
    the codec would refuse it on arrival: printable ASCII without spaces and
    without '#'. */

/** True when the text may stand in an address: not empty, and only the
    characters the codec accepts. */
inline bool isAcceptedAddressText (const juce::String& text) noexcept
{
    if (text.isEmpty())
        return false;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x21 || c > 0x7e || c == '#')
            return false;
    }

    return true;
}

/** The pattern of an address text that begins with "/", or nothing when the
    codec would refuse it. */
inline std::optional<juce::OSCAddressPattern> makeAddressPattern (const juce::String& text)
{
    if (!text.startsWithChar ('/') || !isAcceptedAddressText (text))
        return std::nullopt;

    // The framework drops trailing slashes, so "/" or "//" (a SEND whose
    // `message` is empty) would leave an empty address that no peer decodes.
    if (text.containsOnly ("/"))
        return std::nullopt;

    try
    {
        return juce::OSCAddressPattern (text);
    }
    catch (const juce::OSCFormatError&)
    {
        return std::nullopt;
    }
}
} // namespace vq_touchfield
