#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace vq_networking
{

/** One entry of the system's interface address list (getifaddrs), reduced to
    what interface handling looks at. Addresses are in host byte order. */
struct SystemInterfaceAddress
{
    juce::String name;
    bool isUp = false;
    bool isLoopback = false;

    /** Empty when the entry has no address or its address is not IPv4. */
    std::optional<juce::uint32> ipv4Address;

    /** Empty when the entry has no netmask or its netmask is not IPv4. */
    std::optional<juce::uint32> ipv4Netmask;
};

using SystemInterfaceListProvider = std::function<std::optional<std::vector<SystemInterfaceAddress>>()>;

/** The current interface address list in the system's order, or nothing when it
    cannot be read. A read of the system serves every caller of the process
    for 100 ms; after a failed one the next call reads again. */
std::optional<std::vector<SystemInterfaceAddress>> readSystemInterfaceAddresses();

/** Replaces where readSystemInterfaceAddresses gets its list from (an empty
    function restores the operating system's list) and returns the previous
    provider. Lets tests describe machines with interfaces this one lacks. */
SystemInterfaceListProvider setSystemInterfaceListProvider (SystemInterfaceListProvider provider);

/** The operating system's own list, whatever provider is installed. */
std::optional<std::vector<SystemInterfaceAddress>> readOperatingSystemInterfaceAddresses();

} // namespace vq_networking
