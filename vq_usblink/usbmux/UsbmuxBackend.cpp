/*
 * Learns from the daemon which devices are attached and opens a link to those on a cable, all on
 * one thread. listenOnce holds the listening connection for one session: each round takes at most
 * one event into `devices`, tries the devices that are due and republishes the status. Connecting
 * uses a separate daemon connection, which becomes the link. When a session ends the map is
 * emptied, and run starts another after a pause. The map has no lock because the code that changes
 * it runs on that thread.
 */
#include "vq_usblink/usbmux/UsbmuxBackend.h"

#include "vq_usblink/usbmux/Usbmux.h"

#include <cmath>

namespace vq_usblink
{

namespace
{
    constexpr int noDaemonRetryMs = 2000;
    constexpr int relistenDelayMs = 1000;
    constexpr int answerTimeoutMs = 2000;
    constexpr int eventPollMs = 250;
    constexpr int connectSpacingMs = 1000;
    constexpr int steppedSliceMs = 5;

    const juce::String listeningHeader{"usbmux: listening"};

    bool send (ByteStream& stream, const juce::MemoryBlock& packet)
    {
        return stream.writeAll (packet.getData(), (int)packet.getSize());
    }
} // namespace

UsbmuxBackend::UsbmuxBackend (BackendContext contextToUse, std::shared_ptr<Clock> clockToUse)
    : Backend ("usbmux", std::move (contextToUse))
    , clock (clockToUse != nullptr ? std::move (clockToUse) : Clock::system())
{
}

// Stopping here, not in the base class, ends run while the clock, the map and the other members it
// uses still exist.
UsbmuxBackend::~UsbmuxBackend() { stopThread (stopTimeoutMs); }

void UsbmuxBackend::pauseFor (double ms)
{
    const auto deadline = clock->nowMs() + ms;

    while (!threadShouldExit())
    {
        const auto left = deadline - clock->nowMs();

        if (left <= 0)
            return;

        // Real waiting time doesn't tell how far a stepped clock has moved, so that clock is
        // looked at again every 5 ms. Otherwise one wait covers the rest, rounded up so that 0.3
        // ms doesn't become 0; an early wake-up goes round the loop again.
        wait (clock->isStepped() ? steppedSliceMs : (int)std::ceil (left));
    }
}

void UsbmuxBackend::run()
{
    while (!threadShouldExit())
    {
        listenOnce();

        if (threadShouldExit())
            break;
    }
}

void UsbmuxBackend::listenOnce()
{
    auto connection = usbmux::connectToDaemon();

    if (connection == nullptr)
    {
        setStatusLines ({"usbmuxd not reachable"});
        pauseFor (noDaemonRetryMs);
        return;
    }

    if (send (*connection, usbmux::encodePacket (usbmux::makeRequest ("Listen"), usbmux::listenTag)))
    {
        juce::var answer;
        const auto got = usbmux::receivePacket (*connection, answer, answerTimeoutMs, *clock);

        // An unreadable document arrives as a void answer with `got` at 1; its MessageType is then
        // empty text, so it ends here as well.
        if (got != 1 || answer["MessageType"].toString() != "Result")
        {
            setStatusLines ({"usbmuxd didn't answer Listen"});
        }
        else if (const auto number = (int)answer["Number"]; number != 0)
        {
            setStatusLines ({"usbmuxd refused Listen: " + usbmux::describeResult (number)});
        }
        else
        {
            publishStatus (listeningHeader);

            while (!threadShouldExit())
            {
                juce::var message;
                // A quiet 250 ms gives 0 and still goes on to serveDevices, so retries come due
                // without any event.
                const auto result = usbmux::receivePacket (*connection, message, eventPollMs, *clock);

                if (result < 0)
                {
                    setStatusLines ({"usbmuxd connection lost"});
                    break;
                }

                if (result == 1)
                    handleEvent (message);

                serveDevices();
                publishStatus (listeningHeader);
            }
        }
    }

    connection->close();
    connection.reset();
    // These devices were learned from the connection just closed, so the next Listen starts from
    // an empty map. Links already handed over have their own connections and aren't closed here.
    devices.clear();

    if (!threadShouldExit())
        pauseFor (relistenDelayMs);
}

void UsbmuxBackend::handleEvent (const juce::var& message)
{
    const auto type = message["MessageType"].toString();

    if (type == "Attached")
    {
        const auto& properties = message["Properties"];
        AttachedDevice device;
        device.deviceId = (int)message["DeviceID"];
        device.serialNumber = properties["SerialNumber"].toString();
        device.connectionType = properties["ConnectionType"].toString();
        device.productId = (int)properties["ProductID"];
        // A clock reading of 0 or more is already due, so the next pass tries the device without
        // waiting. A repeated Attached for the same number resets this too, as the whole entry is
        // replaced.
        device.nextAttemptMs = 0;
        device.status =
            device.connectionType == "USB" ? juce::String ("attached") : "ignored (" + device.connectionType + ")";
        devices[device.deviceId] = device;
    }
    else if (type == "Detached")
    {
        devices.erase ((int)message["DeviceID"]);
    }
}

void UsbmuxBackend::serveDevices()
{
    for (auto& [id, device] : devices)
    {
        if (threadShouldExit())
            break;

        if (device.connectionType != "USB")
            continue;

        if (context.hasLink && context.hasLink (transport, device.serialNumber))
        {
            device.status = "connected";
            continue;
        }

        const auto now = clock->nowMs();

        if (now < device.nextAttemptMs)
            continue;

        // Set before the attempt, so failures are spaced as well and the time counts from the
        // start: tried at 5000, the device is due again at 6000.
        device.nextAttemptMs = now + connectSpacingMs;
        connectDevice (device);
    }

    ++passes;
}

void UsbmuxBackend::connectDevice (AttachedDevice& device)
{
    std::shared_ptr<ByteStream> connection = usbmux::connectToDaemon();

    if (connection == nullptr)
    {
        device.status = "usbmuxd not reachable";
        return;
    }

    const auto request = usbmux::makeConnectRequest (device.deviceId, context.appPort);
    juce::var answer;

    if (!send (*connection, usbmux::encodePacket (request, usbmux::connectTag)) ||
        usbmux::receivePacket (*connection, answer, answerTimeoutMs, *clock) != 1)
    {
        device.status = "Connect: no answer from usbmuxd";
        connection->close();
        return;
    }

    if (const auto number = (int)answer["Number"]; number != 0)
    {
        device.status = usbmux::describeResult (number);
        connection->close();
        return;
    }

    // From here on the daemon's connection carries the phone app's bytes.
    device.status = "connected";
    // The failure paths above close the connection; here it is moved into the link, which needs it
    // open.
    auto link = Link::create (std::move (connection), transport, device.serialNumber, context.identity,
                              context.linkOptions, nullptr);

    if (context.onLink)
        context.onLink (std::move (link));
}

void UsbmuxBackend::publishStatus (const juce::String& header)
{
    juce::StringArray lines (header);

    // Serial ABC with number 3 reads "  iOS device ABC (#3): attached".
    for (const auto& [id, device] : devices)
        lines.add ("  iOS device " + device.serialNumber + " (#" + juce::String (id) + "): " + device.status);

    if (devices.empty())
        lines.add ("  no iOS device plugged in");

    setStatusLines (std::move (lines));
}

} // namespace vq_usblink
