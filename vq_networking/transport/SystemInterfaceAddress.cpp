/*
 * Reads the interface list from an installed provider or, without one, from the operating system
 * through a short-lived shared copy. Provider and copy have separate mutexes, and no code here
 * holds both. A provider's answers bypass the copy, so they are never stored in it.
 */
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

    // The instances of a host all read the list on timers that keep step, in
    // one pass of the message thread: one read of the system serves them
    // all, where each read asks the kernel for every link and address anew.
    constexpr double sharedReadMs = 100.0;

    std::mutex sharedReadMutex;
    std::optional<std::vector<SystemInterfaceAddress>> sharedRead;
    double sharedReadAtMs = 0.0;

    // The lock is held during the system read, so callers arriving together wait for one result.
    std::optional<std::vector<SystemInterfaceAddress>> readSharedWithOthers()
    {
        const std::lock_guard<std::mutex> lock (sharedReadMutex);
        // Taken after the lock: a caller that waited would otherwise hold a time before
        // sharedReadAtMs and read again.
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // A read at 1000 ms serves until just before 1100. A failed read stores no value, so it is
        // not reused.
        if (!sharedRead.has_value() || now - sharedReadAtMs >= sharedReadMs || now < sharedReadAtMs)
        {
            sharedRead = readOperatingSystemInterfaceAddresses();
            sharedReadAtMs = now;
        }

        return sharedRead;
    }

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
        // Entries without IPv4 are kept too, with empty optionals; callers filter them.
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
        // Copied so that the provider runs outside the lock and may itself install another without
        // deadlock.
        provider = installedProvider;
    }

    return provider ? provider() : readSharedWithOthers();
}

SystemInterfaceListProvider setSystemInterfaceListProvider (SystemInterfaceListProvider provider)
{
    const std::lock_guard<std::mutex> lock (providerMutex);
    // After the swap the parameter holds the previous provider.
    std::swap (installedProvider, provider);
    return provider;
}

} // namespace vq_networking
