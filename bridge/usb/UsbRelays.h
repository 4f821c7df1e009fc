#pragma once

#include "vq_networking/peer/PeerRelay.h"
#include "vq_usblink/host/Host.h"

#include <juce_events/juce_events.h>

/** Brings each phone on one of the host's links into the room: for every
    link an entry binds a broadcast UDP, a unicast UDP and a TCP socket in the
    phone's name and carries its relay messages both ways. The host's one
    listener for as long as it lives.

    Threads: linkAdded on a backend thread (host lock held); linkData on a
    link's reader thread; linkClosed on whichever thread closed the link; the
    start step, closeRelay and the destructor on the message thread. `lock`
    guards `entries` only and is never held while calling into a link or a
    relay. */
class UsbRelays : public vq_usblink::Host::Listener
{
public:
    /** Relay messages arriving from one phone's link. */
    class Entry : public vq_usblink::Link::Listener
    {
    public:
        Entry (juce::WeakReference<UsbRelays> owner, std::shared_ptr<vq_usblink::Link> link);

        void linkData (vq_usblink::Link&, const juce::MemoryBlock& payload) override;
        void linkClosed (vq_usblink::Link&) override;

        const juce::WeakReference<UsbRelays> owner;
        const std::shared_ptr<vq_usblink::Link> link;
        vq_networking::PeerRelay relay;

        // The ports told to the phone; 0 where none was free. Set by the start step.
        std::atomic<int> udpPort{0}, tcpPort{0};
    };

    explicit UsbRelays (vq_usblink::Host& host);
    ~UsbRelays() override;

    void linkAdded (const std::shared_ptr<vq_usblink::Link>& link) override;

    /** Message thread: removes and destroys the entry if it is still registered. */
    void closeRelay (Entry* entry);

    /** Entries registered now, whether or not their links are still open. */
    size_t getNumEntries() const;

    /** Links the relays serve now (their links still open). */
    size_t getNumLinks() const;

    /** The ports of every started relay, in the order the links came: tests and the report. */
    std::vector<std::pair<int, int>> getRelayPorts() const;

    /** The first free port of a range for a datagram socket on every address, or 0. */
    static int findFreeUdpPort (int first, int last);

    /** The first port of a range where a TCP listener can be made, or 0. */
    static int findFreeTcpPort (int first, int last);

private:
    void startRelay (Entry* entry);
    bool isRegistered (Entry* entry) const;

    vq_usblink::Host& host;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Entry>> entries;
    juce::WeakReference<UsbRelays>::Master masterReference;
    friend class juce::WeakReference<UsbRelays>;
    juce::WeakReference<UsbRelays> self{this};
};
