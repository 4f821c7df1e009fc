/*
 * Turns the system's raw interface list into the IPv4 addresses that are up and not loopback. Each
 * accepted entry gets dotted text, a prefix length and a USB flag from the helpers here. An
 * interface with several IPv4 addresses gives one result for each, and a failed read gives an
 * empty list.
 */
#include "vq_networking/transport/LocalInterface.h"
#include "vq_networking/transport/SystemInterfaceAddress.h"

namespace vq_networking
{

int LocalInterface::prefixLengthOf (juce::uint32 netmask)
{
    int length = 0;

    for (juce::uint32 bit = 0x80000000u; bit != 0 && (netmask & bit) != 0; bit >>= 1)
        ++length;

    return length;
}

bool LocalInterface::isUsbAdapter (const juce::String& name, const juce::String& description)
{
    for (auto* prefix : {"rndis", "ncm", "usb"})
        if (name.startsWithIgnoreCase (prefix))
            return true;

    for (auto* part : {"Remote NDIS", "RNDIS", "UsbNcm", "USB NCM"})
        if (description.containsIgnoreCase (part))
            return true;

    return false;
}

juce::String ipv4ToString (juce::uint32 address)
{
    return juce::String ((address >> 24) & 0xff) + "." + juce::String ((address >> 16) & 0xff) + "." +
           juce::String ((address >> 8) & 0xff) + "." + juce::String (address & 0xff);
}

std::vector<LocalInterface> getLocalInterfaces()
{
    std::vector<LocalInterface> result;
    const auto entries = readSystemInterfaceAddresses();

    if (!entries.has_value())
        return result;

    for (const auto& entry : *entries)
    {
        if (!entry.ipv4Address.has_value() || !entry.isUp || entry.isLoopback)
            continue;

        LocalInterface item;
        item.name = entry.name;
        item.address = ipv4ToString (*entry.ipv4Address);
        // Without an IPv4 netmask the address counts as a network of its own.
        item.prefixLength = entry.ipv4Netmask.has_value() ? LocalInterface::prefixLengthOf (*entry.ipv4Netmask) : 32;
        item.isUsb = LocalInterface::isUsbAdapter (item.name, item.description);
        result.push_back (std::move (item));
    }

    return result;
}

} // namespace vq_networking
