#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vq_networking
{

/** One IPv4 address of one working, non-loopback network interface. */
struct LocalInterface
{
    juce::String name;

    /** A longer adapter name where the platform gives one; empty on this platform. */
    juce::String description;

    juce::String address;  // dotted IPv4
    int prefixLength = 32; // leading one bits of the netmask, 0 to 32
    bool isUsb = false;    // a phone sharing its connection over a cable

    /** The number of one bits from the top of a netmask (host order) up to its first zero bit. */
    static int prefixLengthOf (juce::uint32 netmask);

    /** True for the adapters of USB tethering, told by their name or description. */
    static bool isUsbAdapter (const juce::String& name, const juce::String& description);
};

/** The machine's working IPv4 interface addresses in the system's order, read
    afresh on every call; empty when the list cannot be read. Any thread. */
std::vector<LocalInterface> getLocalInterfaces();

/** Dotted text of an IPv4 address in host byte order. */
juce::String ipv4ToString (juce::uint32 address);

} // namespace vq_networking
