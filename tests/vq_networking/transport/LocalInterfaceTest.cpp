/*
 * Tests how the system's interface list is turned into usable IPv4 interfaces, multicast
 * candidates and directed broadcast addresses. Most tests put a made-up list in place of the
 * system's through ScopedInterfaceList, so results do not depend on the machine; the two about the
 * private network read the real list and need exactly the interfaces they name. Prefix lengths,
 * USB detection and broadcast addresses are checked through tables, without any list at all.
 */
#include "vq_networking/transport/LocalInterface.h"
#include "vq_networking/transport/SystemInterfaceAddress.h"
#include "vq_networking/transport/UdpSocket.h"

#include <gmock/gmock.h>

namespace vq_networking
{
namespace
{

    using testing::ElementsAre;
    using testing::IsEmpty;

    /** Installs a made-up interface list for the life of one test. */
    class ScopedInterfaceList
    {
    public:
        // Installing a provider returns the one before it, which is kept for the destructor. The
        // lambda holds its own copy of the list, so it can be asked repeatedly. An empty optional
        // stands for a list that could not be read, unlike a list with no entries.
        explicit ScopedInterfaceList (std::optional<std::vector<SystemInterfaceAddress>> list)
            : previous (setSystemInterfaceListProvider ([list] { return list; }))
        {
        }

        // Without this the made-up list would leak into later tests, including those that read the
        // real interfaces.
        ~ScopedInterfaceList() { setSystemInterfaceListProvider (previous); }

    private:
        SystemInterfaceListProvider previous;
    };

    SystemInterfaceAddress entry (const char* name, bool up, std::optional<juce::uint32> address,
                                  std::optional<juce::uint32> netmask, bool loopback = false)
    {
        SystemInterfaceAddress e;
        e.name = name;
        e.isUp = up;
        e.isLoopback = loopback;
        e.ipv4Address = address;
        e.ipv4Netmask = netmask;
        return e;
    }

    constexpr juce::uint32 ip (juce::uint32 a, juce::uint32 b, juce::uint32 c, juce::uint32 d)
    {
        return (a << 24) | (b << 16) | (c << 8) | d;
    }

    // The entries mix ordinary interfaces with the awkward ones: loopback, no IPv4 address, no
    // netmask, switched off, several addresses under one name, and one address on two interfaces
    // with different masks.
    std::vector<SystemInterfaceAddress> madeUpMachine()
    {
        return {
            entry ("lo", true, ip (127, 0, 0, 1), ip (255, 0, 0, 0), true),
            entry ("lo", true, std::nullopt, std::nullopt, true), // its IPv6 address
            entry ("en0", true, ip (192, 168, 1, 20), ip (255, 255, 255, 0)),
            entry ("en0", true, ip (10, 0, 0, 5), ip (255, 0, 0, 0)),
            entry ("ppp0", true, ip (10, 64, 0, 1), std::nullopt),
            entry ("usb0", true, ip (172, 20, 10, 2), ip (255, 255, 255, 240)),
            entry ("eth1", false, ip (192, 168, 7, 2), ip (255, 255, 255, 0)),
            entry ("gif0", true, std::nullopt, std::nullopt), // IPv6 only
            entry ("bridge100", true, ip (2, 0, 0, 1), ip (255, 255, 0, 0)),
            entry ("bridge100", true, ip (10, 0, 0, 5), ip (255, 255, 255, 0)), // same address twice
            entry ("odd0", true, ip (255, 255, 255, 255), ip (255, 255, 255, 255)),
        };
    }

    // Holds plain values with a generated comparison, so that the matchers can compare whole lists
    // and print readable differences.
    struct Seen
    {
        std::string name, address;
        int prefixLength;
        bool isUsb;

        bool operator== (const Seen&) const = default;
    };

    std::vector<Seen> seen (const std::vector<LocalInterface>& interfaces)
    {
        std::vector<Seen> result;

        for (const auto& i : interfaces)
            result.push_back ({i.name.toStdString(), i.address.toStdString(), i.prefixLength, i.isUsb});

        return result;
    }

    void PrintTo (const Seen& s, std::ostream* os)
    {
        *os << s.name << " " << s.address << "/" << s.prefixLength << (s.isUsb ? " usb" : "");
    }

    TEST (LocalInterfaces, KeepWorkingIPv4AddressesInSystemOrder)
    {
        ScopedInterfaceList list (madeUpMachine());

        EXPECT_THAT (seen (getLocalInterfaces()),
                     ElementsAre (Seen{"en0", "192.168.1.20", 24, false}, Seen{"en0", "10.0.0.5", 8, false},
                                  Seen{"ppp0", "10.64.0.1", 32, false}, Seen{"usb0", "172.20.10.2", 28, true},
                                  Seen{"bridge100", "2.0.0.1", 16, false}, Seen{"bridge100", "10.0.0.5", 24, false},
                                  Seen{"odd0", "255.255.255.255", 32, false}));
    }

    // A failed read gives empty results from both functions instead of an error, so callers cannot
    // tell it from a machine without interfaces.
    TEST (LocalInterfaces, AreEmptyWhenTheListCannotBeRead)
    {
        ScopedInterfaceList list (std::nullopt);

        EXPECT_THAT (getLocalInterfaces(), IsEmpty());
        EXPECT_TRUE (UdpSocket::getMulticastCandidateInterfaces().isEmpty());
    }

    // No list is installed, so this reads the machine's own interfaces. The system may list them
    // in either order, so the comparison ignores it.
    TEST (LocalInterfaces, SeeThePrivateNetworkButNotLoopback)
    {
        const auto interfaces = seen (getLocalInterfaces());

        EXPECT_THAT (interfaces, testing::UnorderedElementsAre (Seen{"vqa", "198.18.0.1", 24, false},
                                                                Seen{"vqb", "198.18.0.2", 24, false}));
    }

    TEST (MulticastCandidates, AreSortedDistinctAddressesIncludingInterfacesThatAreDown)
    {
        ScopedInterfaceList list (madeUpMachine());

        EXPECT_EQ (
            UdpSocket::getMulticastCandidateInterfaces(),
            juce::StringArray ({"10.0.0.5", "10.64.0.1", "172.20.10.2", "192.168.1.20", "192.168.7.2", "2.0.0.1"}));
    }

    TEST (MulticastCandidates, SeeThePrivateNetworkButNotLoopback)
    {
        const auto first = UdpSocket::getMulticastCandidateInterfaces();

        EXPECT_EQ (first, juce::StringArray ({"198.18.0.1", "198.18.0.2"}));
        // Asking again must give the same list, with nothing added to the earlier result.
        EXPECT_EQ (UdpSocket::getMulticastCandidateInterfaces(), first);
    }

    struct PrefixCase
    {
        juce::uint32 netmask;
        int expected;
    };

    void PrintTo (const PrefixCase& c, std::ostream* os) { *os << ipv4ToString (c.netmask) << " -> " << c.expected; }

    class NetmaskPrefix : public testing::TestWithParam<PrefixCase>
    {
    };

    TEST_P (NetmaskPrefix, CountsOneBitsFromTheTopUpToTheFirstZero)
    {
        EXPECT_EQ (LocalInterface::prefixLengthOf (GetParam().netmask), GetParam().expected);
    }

    INSTANTIATE_TEST_SUITE_P (Masks, NetmaskPrefix,
                              testing::Values (PrefixCase{ip (255, 255, 255, 0), 24}, PrefixCase{0, 0},
                                               PrefixCase{ip (255, 255, 255, 255), 32},
                                               PrefixCase{ip (127, 255, 255, 255), 0},
                                               PrefixCase{ip (255, 255, 255, 240), 28},
                                               PrefixCase{ip (255, 0, 255, 0), 8}));

    struct UsbCase
    {
        const char* name;
        const char* description;
        bool expected;
    };

    void PrintTo (const UsbCase& c, std::ostream* os)
    {
        *os << c.name << " (" << c.description << ") -> " << (c.expected ? "usb" : "not usb");
    }

    class UsbAdapter : public testing::TestWithParam<UsbCase>
    {
    };

    TEST_P (UsbAdapter, IsToldByNameOrDescription)
    {
        EXPECT_EQ (LocalInterface::isUsbAdapter (GetParam().name, GetParam().description), GetParam().expected)
            << GetParam().name << " / " << GetParam().description;
    }

    // A name counts by how it begins, in upper or lower case: "USB1" matches and "myusb0" does
    // not. Names such as "Ethernet 3" say nothing about the hardware, so there the description
    // decides.
    INSTANTIATE_TEST_SUITE_P (Adapters, UsbAdapter,
                              testing::Values (UsbCase{"usb0", "", true}, UsbCase{"USB1", "", true},
                                               UsbCase{"rndis0", "", true}, UsbCase{"ncm0", "", true},
                                               UsbCase{"en0", "", false}, UsbCase{"bridge100", "", false},
                                               UsbCase{"myusb0", "", false},
                                               UsbCase{"Ethernet 3", "Remote NDIS based Internet Sharing Device", true},
                                               UsbCase{"Ethernet 4", "UsbNcm Host Device", true},
                                               UsbCase{"Ethernet 5", "Intel(R) Ethernet Connection", false}));

    // Fills in only what the broadcast calculation is tested with; the same name everywhere means
    // that interfaces are told apart by address.
    LocalInterface local (const char* address, int prefixLength)
    {
        LocalInterface i;
        i.name = "en0";
        i.address = address;
        i.prefixLength = prefixLength;
        return i;
    }

    // The joined addresses select which of the interfaces take part; the expected list holds one
    // broadcast address per network.
    struct BroadcastCase
    {
        std::vector<LocalInterface> interfaces;
        juce::StringArray joined;
        juce::StringArray expected;
    };

    void PrintTo (const BroadcastCase& c, std::ostream* os)
    {
        for (const auto& i : c.interfaces)
            *os << i.address << "/" << i.prefixLength << " ";

        *os << "joined " << c.joined.joinIntoString (",") << " -> " << c.expected.joinIntoString (",");
    }

    class DirectedBroadcast : public testing::TestWithParam<BroadcastCase>
    {
    };

    TEST_P (DirectedBroadcast, SetsEveryHostBitOfJoinedInterfaces)
    {
        EXPECT_EQ (UdpSocket::makeBroadcastAddresses (GetParam().joined, GetParam().interfaces), GetParam().expected);
    }

    INSTANTIATE_TEST_SUITE_P (
        Interfaces, DirectedBroadcast,
        testing::Values (BroadcastCase{{local ("192.168.1.20", 24)}, {"192.168.1.20"}, {"192.168.1.255"}},
                         BroadcastCase{{local ("10.0.0.5", 30)}, {"10.0.0.5"}, {"10.0.0.7"}},
                         BroadcastCase{{local ("10.1.2.3", 1)}, {"10.1.2.3"}, {"127.255.255.255"}},
                         BroadcastCase{{local ("10.0.0.4", 31)}, {"10.0.0.4"}, {}},
                         BroadcastCase{{local ("10.0.0.4", 32)}, {"10.0.0.4"}, {}},
                         BroadcastCase{{local ("10.0.0.4", 0)}, {"10.0.0.4"}, {}},
                         BroadcastCase{{local ("192.168.1.20", 24)}, {}, {}},
                         BroadcastCase{
                             {local ("192.168.1.20", 24), local ("192.168.1.21", 24), local ("172.16.0.1", 16)},
                             {"172.16.0.1", "192.168.1.21", "192.168.1.20"},
                             {"172.16.255.255", "192.168.1.255"}}));

} // namespace
} // namespace vq_networking
