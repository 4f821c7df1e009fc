#include "vq_networking/transport/SystemInterfaceAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>

namespace vq_networking
{

namespace
{
    std::mutex providerMutex;
    SystemInterfaceListProvider installedProvider;

    std::optional<juce::uint32> ipv4Of (const sockaddr* address)
    {
        if (address == nullptr || address->sa_family != AF_INET)
            return std::nullopt;

        return ntohl (reinterpret_cast<const sockaddr_in*> (address)->sin_addr.s_addr);
    }
} // namespace

std::optional<std::vector<SystemInterfaceAddress>> readOperatingSystemInterfaceAddresses()
{
    ifaddrs* list = nullptr;

    if (::getifaddrs (&list) != 0)
        return std::nullopt;

    std::vector<SystemInterfaceAddress> result;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        SystemInterfaceAddress item;
        item.name = juce::String::fromUTF8 (entry->ifa_name != nullptr ? entry->ifa_name : "");
        item.isUp = (entry->ifa_flags & IFF_UP) != 0;
        item.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        item.ipv4Address = ipv4Of (entry->ifa_addr);
        item.ipv4Netmask = ipv4Of (entry->ifa_netmask);
        result.push_back (std::move (item));
    }

    ::freeifaddrs (list);
    return result;
}

std::optional<std::vector<SystemInterfaceAddress>> readSystemInterfaceAddresses()
{
    SystemInterfaceListProvider provider;

    {
        const std::lock_guard<std::mutex> lock (providerMutex);
        provider = installedProvider;
    }

    return provider ? provider() : readOperatingSystemInterfaceAddresses();
}

SystemInterfaceListProvider setSystemInterfaceListProvider (SystemInterfaceListProvider provider)
{
    const std::lock_guard<std::mutex> lock (providerMutex);
    std::swap (installedProvider, provider);
    return provider;
}

} // namespace vq_networking
