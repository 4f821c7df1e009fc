#pragma once

#include <juce_core/juce_core.h>

namespace vq_usblink
{

/** The six strings an Android accessory sends with a switch request, in the
    order of the protocol's string indices 0 to 5. The phone offers the app
    whose accessory filter matches them, so they are part of the contract
    with the phone app. */
struct AccessoryStrings
{
    juce::String manufacturer;
    juce::String model;
    juce::String description;
    juce::String version;
    juce::String uri;
    juce::String serial;
};

} // namespace vq_usblink
