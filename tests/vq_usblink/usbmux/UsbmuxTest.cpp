/*
 * Tests the layer below the backend: building and encoding requests, receiving packets from a
 * stream, the texts for result codes, and finding and connecting to the daemon. Packet tests write
 * hand-made bytes into one end of a socket pair and let receivePacket read the other, so lengths
 * and message numbers can be wrong on purpose. Daemon tests set USBMUXD_SOCKET_ADDRESS through
 * ScopedEnv, which puts the old value back at the end of its block, and listen on a real Unix or
 * TCP socket. receivePacket's result has three meanings throughout: 1 for a packet taken, 0 for
 * nothing yet, and negative for a stream that can't be used further.
 */
#include "ScopedEnv.h"

#include "vq_usblink/stream/FdStream.h"
#include "vq_usblink/usbmux/Plist.h"
#include "vq_usblink/usbmux/Usbmux.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vq_usblink;

namespace
{
// Two connected sockets in one process: near goes to the code under test, and far plays the
// daemon.
struct StreamPair
{
    StreamPair()
    {
        int fds[2];
        // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and so
        // can't be used in a constructor.
        EXPECT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, fds), 0);
        near = std::make_shared<FdStream> (fds[0]);
        far = std::make_shared<FdStream> (fds[1]);
    }

    // A failed ASSERT here leaves just this function; the calling test goes on.
    void send (const juce::MemoryBlock& bytes) { ASSERT_TRUE (far->writeAll (bytes.getData(), (int)bytes.getSize())); }

    std::shared_ptr<FdStream> near, far;
};

// Builds the 16-byte header from four 32-bit fields, lowest byte first: length, the constant 1,
// message, tag. The length is free, so a test can claim one that doesn't match the bytes sent.
juce::MemoryBlock header (juce::uint32 length, juce::uint32 message, juce::uint32 tag = 1)
{
    juce::MemoryBlock block (16);
    auto* p = static_cast<juce::uint8*> (block.getData());
    const juce::uint32 fields[] = {length, 1, message, tag};

    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < 4; ++b)
            p[f * 4 + b] = (juce::uint8) (fields[f] >> (8 * b));

    return block;
}

juce::MemoryBlock packet (juce::uint32 message, const juce::String& payload)
{
    // The length counts the header as well as the payload, in UTF-8 bytes and not characters:
    // "<plist><dict>" has 13 bytes, so the field says 29.
    auto block = header ((juce::uint32) (16 + payload.getNumBytesAsUTF8()), message);
    block.append (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
    return block;
}

// Reads back field 0 to 3 of a header. Each byte is widened to unsigned before the shift, since a
// high byte moved up by 24 would not fit a signed int.
juce::uint32 fieldOf (const juce::MemoryBlock& block, int index)
{
    const auto* p = static_cast<const juce::uint8*> (block.getData()) + index * 4;
    return (juce::uint32)p[0] | ((juce::uint32)p[1] << 8) | ((juce::uint32)p[2] << 16) | ((juce::uint32)p[3] << 24);
}

/** A listening Unix socket at a path in a private folder. */
struct UnixListener
{
    explicit UnixListener (const std::string& pathToUse)
        : path (pathToUse)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies one byte less than the array holds. The structure was zeroed above, so the path
        // always ends in a zero byte.
        std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
        EXPECT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0) << path;
        // The backlog lets a client finish connecting before accept is called. The tests need
        // that, as they connect and accept one after the other on a single thread.
        EXPECT_EQ (::listen (fd, 8), 0);
    }

    // Closing a Unix socket leaves its file in the folder, so the file is removed separately.
    ~UnixListener()
    {
        ::close (fd);
        ::unlink (path.c_str());
    }

    std::string path;
    int fd = -1;
};

juce::File privateFolder()
{
    // A name of this test's own: test processes run side by side.
    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("usbmux-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (UsbmuxPackets, AConnectRequestCarriesItsPropertiesInOrder)
{
    const auto request = usbmux::makeConnectRequest (7, 17607);
    // The property set keeps the order of insertion, which is the order the writer puts on the
    // wire, so the names are compared by index.
    const auto& properties = request.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 6);

    const char* names[] = {"MessageType", "ClientVersionString", "ProgName", "kLibUSBMuxVersion",
                           "DeviceID",    "PortNumber"};

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (names[i]));

    EXPECT_EQ (request["MessageType"], juce::var ("Connect"));
    EXPECT_EQ (request["ClientVersionString"], juce::var ("vq_usblink"));
    EXPECT_EQ (request["ProgName"].toString(),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension());
    EXPECT_EQ ((int)request["kLibUSBMuxVersion"], 3);
    EXPECT_EQ ((int)request["DeviceID"], 7);
    // 17607 is 0x44C7; with its bytes swapped into network order it is 0xC744, or 51012. The
    // caller passes the plain port.
    EXPECT_EQ ((int)request["PortNumber"], 51012);

    // A plain request has the first four properties; Connect adds the device and port after them.
    EXPECT_EQ (usbmux::makeRequest ("Listen").getDynamicObject()->getProperties().size(), 4);
}

TEST (UsbmuxPackets, EncodedPacketsHaveALittleEndianHeader)
{
    const auto request = usbmux::makeRequest ("Listen");
    const auto block = usbmux::encodePacket (request, 1);
    const auto document = plist::writeDocument (request);

    // The size is compared in UTF-8 bytes, the unit that the length field uses too.
    ASSERT_EQ (block.getSize(), 16 + document.getNumBytesAsUTF8());
    EXPECT_EQ (fieldOf (block, 0), (juce::uint32)block.getSize());
    EXPECT_EQ (fieldOf (block, 1), 1u);
    EXPECT_EQ (fieldOf (block, 2), 8u);
    EXPECT_EQ (fieldOf (block, 3), 1u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 16, (int)block.getSize() - 16),
               document);

    // Four different byte values show the place of each byte: reading them back lowest first must
    // give the same number.
    EXPECT_EQ (fieldOf (usbmux::encodePacket (request, 0x01020304), 3), 0x01020304u);
}

// A result of 1 means that a whole packet was consumed, not that it held a message: a bare header,
// another message number and a broken document each give 1 with void, and the stream stays in
// step. A length of 15, less than the header itself, or of 1048577, one more than 1 MiB, gives -1.
TEST (UsbmuxPackets, ReceivingTakesWhatTheHeaderAllows)
{
    const auto document = plist::writeDocument (usbmux::makeConnectRequest (3, 1));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int expectedResult;
        bool expectVoid;
    };

    const Case cases[] = {
        {"bare header", header (16, 8), 1, true},    {"too short", header (15, 8), -1, true},
        {"too long", header (1048577, 8), -1, true}, {"message 7 is read and dropped", packet (7, document), 1, true},
        {"a plist", packet (8, document), 1, false}, {"a plist not parsable", packet (8, "<plist><dict>"), 1, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StreamPair pair;
        pair.send (c.bytes);
        // A marker behind the packet shows whether exactly the packet was consumed.
        const char marker = 'M';
        pair.far->writeAll (&marker, 1);

        // Starts with a value that isn't void, so the void cases prove that receivePacket
        // overwrites it.
        juce::var out ("untouched");
        EXPECT_EQ (usbmux::receivePacket (*pair.near, out, 1000), c.expectedResult);

        if (c.expectedResult == 1)
        {
            EXPECT_EQ (out.isVoid(), c.expectVoid);
            char next = 0;
            EXPECT_EQ (pair.near->read (&next, 1, 1000), 1);
            EXPECT_EQ (next, 'M');
        }
    }
}

TEST (UsbmuxPackets, ADecodedPacketHoldsTheDaemonsMessage)
{
    StreamPair pair;
    const juce::String attached =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>MessageType</key><string>Attached</string><key>DeviceID</key><integer>3</integer>"
        "<key>Properties</key><dict><key>SerialNumber</key><string>abc</string>"
        "<key>ConnectionType</key><string>USB</string><key>ProductID</key><integer>4776</integer></dict>"
        "</dict></plist>";
    pair.send (packet (8, attached));

    juce::var out;
    ASSERT_EQ (usbmux::receivePacket (*pair.near, out, 1000), 1);
    EXPECT_EQ (out["MessageType"], juce::var ("Attached"));
    EXPECT_EQ ((int)out["DeviceID"], 3);
    EXPECT_EQ (out["Properties"]["SerialNumber"], juce::var ("abc"));
    EXPECT_EQ ((int)out["Properties"]["ProductID"], 4776);
    EXPECT_EQ ((int)out["Number"], 0) << "a missing key reads as 0";
}

// Since 0 leaves both the stream and the output alone, a caller may poll again and again; the
// packet sent afterwards is still read whole from its first byte.
TEST (UsbmuxPackets, NothingWithinTheTimeOutConsumesNothing)
{
    StreamPair pair;
    juce::var out ("untouched");
    EXPECT_EQ (usbmux::receivePacket (*pair.near, out, 20), 0);
    EXPECT_EQ (out, juce::var ("untouched"));

    pair.send (packet (8, plist::writeDocument (usbmux::makeRequest ("Listen"))));
    EXPECT_EQ (usbmux::receivePacket (*pair.near, out, 1000), 1);
    EXPECT_EQ (out["MessageType"], juce::var ("Listen"));
}

// Once a packet has begun, a deadline of 2000 ms on the given clock applies, whatever the 1000 ms
// passed for its start: 1999 ms isn't enough, and one more ends the read with -1.
TEST (UsbmuxPackets, AHeaderThatStallsPastItsDeadlineIsLost)
{
    for (const bool stallInPayload : {false, true})
    {
        SCOPED_TRACE (stallInPayload ? "payload stalls" : "header stalls");
        StreamPair pair;
        SteppedClock clock;
        auto bytes = packet (8, "<plist><true/></plist>");
        // The packet has 38 bytes. 5 end inside the header; 20 are the header and 4 of the 22
        // payload bytes.
        const auto sent = stallInPayload ? 20 : 5;
        ASSERT_TRUE (pair.far->writeAll (bytes.getData(), sent));

        // Declared after pair and clock, so it is destroyed first. The destructor of a future from
        // std::async waits for the task, which still uses both by reference.
        auto result = std::async (std::launch::async,
                                  [&]
                                  {
                                      juce::var out;
                                      return usbmux::receivePacket (*pair.near, out, 1000, clock);
                                  });

        // Time stands still, so the read keeps waiting however long this takes.
        EXPECT_EQ (result.wait_for (std::chrono::milliseconds (300)), std::future_status::timeout);
        clock.advance (1999);
        EXPECT_EQ (result.wait_for (std::chrono::milliseconds (300)), std::future_status::timeout);
        clock.advance (1);
        ASSERT_EQ (result.wait_for (std::chrono::seconds (20)), std::future_status::ready);
        EXPECT_EQ (result.get(), -1);
    }
}

TEST (UsbmuxPackets, AClosedStreamIsAnError)
{
    StreamPair pair;
    pair.far->close();
    juce::var out;
    EXPECT_LT (usbmux::receivePacket (*pair.near, out, 1000), 0);
}

// Codes without a text of their own, such as 4 and negative ones, fall back to the number itself.
TEST (UsbmuxPackets, ResultCodesHaveTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0, "OK"},
        {1, "bad command"},
        {2, "no such device"},
        {3, "connection refused (app not running?)"},
        {4, "error 4"},
        {6, "bad protocol version"},
        {-5, "error -5"},
    };

    for (const auto& [code, text] : cases)
        EXPECT_EQ (usbmux::describeResult (code), juce::String (text)) << code;
}

// A variable that is unset and one that is set but empty are different to getenv, yet both must
// give the default socket. Each block restores the environment before the next one starts.
TEST (UsbmuxDaemon, TheAddressComesFromTheEnvironmentUnlessEmpty)
{
    {
        vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS", std::nullopt);
        EXPECT_EQ (usbmux::daemonAddress(), "UNIX:/var/run/usbmuxd");
    }
    {
        vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS", std::string());
        EXPECT_EQ (usbmux::daemonAddress(), "UNIX:/var/run/usbmuxd");
    }
    {
        vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS", std::string ("127.0.0.1:27015"));
        EXPECT_EQ (usbmux::daemonAddress(), "127.0.0.1:27015");
    }
}

TEST (UsbmuxDaemon, ConnectsToALocalSocketCuttingALongPath)
{
    const auto folder = privateFolder();

    // Exactly 102 bytes: the cut of any longer setting that starts with it.
    auto path = folder.getChildFile ("d").getFullPathName().toStdString();
    // Pads the name to exactly 102 bytes. This needs a temporary folder whose path, with the file
    // name, isn't longer than that already.
    path += std::string (102 - path.size(), 'x');
    ASSERT_EQ (path.size(), 102u);

    UnixListener listener (path);

    // The second setting differs only after byte 102, so once cut it names the same socket, and
    // both rounds must reach this listener.
    for (const auto& setting : {path, path + "-beyond-the-cut"})
    {
        SCOPED_TRACE (setting);
        vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS", "UNIX:" + setting);
        auto stream = usbmux::connectToDaemon();
        ASSERT_NE (stream, nullptr);

        const int accepted = ::accept (listener.fd, nullptr, nullptr);
        ASSERT_GE (accepted, 0);
        FdStream daemonSide (accepted);
        ASSERT_TRUE (stream->writeAll ("hi", 2));
        char buffer[2];
        EXPECT_EQ (daemonSide.read (buffer, 2, 5000), 2);
    }

    {
        // One byte shorter than the bound path, so it names a file that doesn't exist.
        vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS", "UNIX:" + path.substr (0, 101));
        EXPECT_EQ (usbmux::connectToDaemon(), nullptr) << "nothing listens there";
    }

    folder.deleteRecursively();
}

TEST (UsbmuxDaemon, ConnectsOverTcpOrNotAtAll)
{
    juce::StreamingSocket listener;
    // Port 0 lets the system pick a free one, so tests running side by side don't collide; the
    // chosen number goes into the setting below.
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const auto port = listener.getBoundPort();

    {
        vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS", "127.0.0.1:" + std::to_string (port));
        auto stream = usbmux::connectToDaemon();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::StreamingSocket> daemonSide (listener.waitForNextConnection());
        ASSERT_NE (daemonSide, nullptr);
        ASSERT_TRUE (stream->writeAll ("hi", 2));
        char buffer[2];
        EXPECT_EQ (daemonSide->read (buffer, 2, true), 2);

        // Blocking again, so a large write is never cut short.
        EXPECT_EQ (stream->read (buffer, 1, 50), 0);
    }

    // Two settings without a port and one whose port isn't a number: each gives no stream, and no
    // default port is filled in.
    for (const auto* setting : {"localhost", "127.0.0.1", "127.0.0.1:notaport"})
    {
        SCOPED_TRACE (setting);
        vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS", std::string (setting));
        EXPECT_EQ (usbmux::connectToDaemon(), nullptr);
    }
}

// The folder exists but the socket file in it doesn't, so the failure comes from connecting and
// not from a bad setting.
TEST (UsbmuxDaemon, NoDaemonGivesNoStream)
{
    const auto folder = privateFolder();
    vq_test::ScopedEnv env ("USBMUXD_SOCKET_ADDRESS",
                            "UNIX:" + folder.getChildFile ("absent").getFullPathName().toStdString());
    EXPECT_EQ (usbmux::connectToDaemon(), nullptr);
    folder.deleteRecursively();
}
