#pragma once

#include "ScopedEnv.h"

#include "vq_usblink/stream/FdStream.h"
#include "vq_usblink/usbmux/Usbmux.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vq_test
{

/** A stand-in for the USB multiplexing daemon: a Unix socket in a private
    temporary folder, named to the code under test through
    USBMUXD_SOCKET_ADDRESS. The test takes each connection and plays the
    daemon's side on it. */
class FakeDaemon
{
public:
    FakeDaemon()
        // Test processes run side by side: a folder of this daemon's own, so that
        // no two of them listen on one socket path.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("usbmuxd-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        path = folder.getChildFile ("usbmuxd").getFullPathName().toStdString();
        env = std::make_unique<ScopedEnv> ("USBMUXD_SOCKET_ADDRESS", "UNIX:" + path);
    }

    ~FakeDaemon()
    {
        stopListening();
        env.reset();
        folder.deleteRecursively();
    }

    void startListening()
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
        ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (fd, 16);
    }

    /** Nobody can connect any more; connections already made stay. */
    void stopListening()
    {
        if (fd >= 0)
        {
            ::close (fd);
            ::unlink (path.c_str());
            fd = -1;
        }
    }

    /** The next connection made to the daemon, or null when none came in time. */
    std::shared_ptr<vq_usblink::FdStream> accept (int timeoutMs = 20000)
    {
        pollfd p{fd, POLLIN, 0};

        if (::poll (&p, 1, timeoutMs) != 1)
            return nullptr;

        const int connection = ::accept (fd, nullptr, nullptr);
        return connection >= 0 ? std::make_shared<vq_usblink::FdStream> (connection) : nullptr;
    }

    /** Whether a connection waits to be taken now. */
    bool hasPendingConnection()
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll (&p, 1, 0) == 1;
    }

    static juce::var read (vq_usblink::ByteStream& connection)
    {
        juce::var message;
        return vq_usblink::usbmux::receivePacket (connection, message, 20000) == 1 ? message : juce::var();
    }

    static void send (vq_usblink::ByteStream& connection, const juce::var& message, unsigned int tag = 0)
    {
        const auto packet = vq_usblink::usbmux::encodePacket (message, tag);
        connection.writeAll (packet.getData(), (int)packet.getSize());
    }

    static juce::var result (int number)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("MessageType", "Result");
        o->setProperty ("Number", number);
        return juce::var (o);
    }

    static juce::var attached (int deviceId, const juce::String& serial, const juce::String& connectionType)
    {
        auto* properties = new juce::DynamicObject();
        properties->setProperty ("SerialNumber", serial);
        properties->setProperty ("ConnectionType", connectionType);
        properties->setProperty ("ProductID", 4776);
        auto* o = new juce::DynamicObject();
        o->setProperty ("MessageType", "Attached");
        o->setProperty ("DeviceID", deviceId);
        o->setProperty ("Properties", juce::var (properties));
        return juce::var (o);
    }

    static juce::var detached (int deviceId)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("MessageType", "Detached");
        o->setProperty ("DeviceID", deviceId);
        return juce::var (o);
    }

    std::string path;

private:
    juce::File folder;
    std::unique_ptr<ScopedEnv> env;
    int fd = -1;
};

} // namespace vq_test
