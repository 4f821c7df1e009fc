#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vq_networking
{

/** A peer's record of discovery: who was heard announcing, from which address, how
    and when; hosts that reach us over TCP without ever announcing; and our own
    announce counters. It writes log lines when devices appear, come back, go silent
    or show up over TCP only, and describes it all, with a verdict in plain words,
    for the diagnostic report.

    All times are milliseconds since 1970, given by the caller; 0 means never.
    Threads: the two announce counters may be touched from the UDP socket's thread;
    everything else belongs to the message thread, and there is no lock. */
class DiscoveryLog
{
public:
    /** Where log lines go: the diagnostics log unless a test gives its own. */
    using LineWriter = std::function<void (const juce::String&)>;

    struct Key
    {
        juce::Uuid uuid;
        juce::String host;

        bool operator<(const Key& other) const;
    };

    struct Sender
    {
        juce::Uuid uuid;
        juce::String host;
        int room = 1;
        bool noRoom = false;
        juce::int64 announces = 0;
        juce::int64 directAnnounces = 0;
        juce::int64 firstHeard = 0;
        juce::int64 lastHeard = 0;
        bool goneSilent = false;
    };

    struct UnknownTcpSender
    {
        juce::String host;
        juce::Uuid uuid = juce::Uuid::null();
        juce::int64 messages = 0;
        juce::int64 firstSeen = 0;
        juce::int64 lastSeen = 0;
        bool reported = false;
    };

    /** What describe needs to know of the peer. */
    struct PeerFacts
    {
        juce::Uuid ourUuid;
        int ourRoom = 1;

        /** The device's name once its definition arrived; nothing before. */
        std::function<std::optional<juce::String> (const juce::Uuid&)> nameOf;
    };

    /** What an announce meant for its sender's entry. */
    enum class AnnounceNews
    {
        nothingNew,
        newSender,
        heardAgain
    };

    static constexpr size_t maxSenders = 64;
    static constexpr size_t maxUnknownTcpSenders = 64;
    static constexpr juce::int64 silentAfterMs = 5000;
    static constexpr juce::int64 forgottenAfterMs = 600000;
    static constexpr juce::int64 unknownTcpReportDelayMs = 3000;
    static constexpr juce::int64 noOtherDeviceReportMs = 60000;

    explicit DiscoveryLog (LineWriter writer = {});

    /** Starts the record afresh at now. */
    void reset (juce::int64 now);

    /** Records one announce heard; direct is true when it was sent to us alone. */
    AnnounceNews noteAnnounce (const juce::Uuid& ourUuid, const juce::Uuid& uuid, const juce::String& host, int room,
                               bool noRoom, juce::int64 now, bool direct);

    /** Counts one of our announces to everyone; any thread. */
    void noteAnnounceSent (bool ok);

    /** Counts one of our announces sent directly to a device we hear. */
    void noteDirectAnnounceSent();

    /** Records one TCP message from a host not matched to a known peer; uuid is
        null when the message did not tell. */
    void noteTcpSender (const juce::String& host, const juce::Uuid& uuid, juce::int64 time);

    /** Moves recorded times forward by the gap during which the process was
        frozen, so that the freeze is not taken for silence. */
    void shiftForFreeze (juce::int64 gap, juce::int64 now);

    /** Marks senders silent for more than 5 s and forgets those silent for more
        than 10 minutes. */
    void expire (const juce::Uuid& ourUuid, juce::int64 now);

    /** Reports, once each, hosts that reach us over TCP but are never heard announcing. */
    void reportUnknownTcpSenders (juce::int64 now);

    /** Reports, once per silence, that no other device was heard for a minute. */
    void checkSilence (const juce::Uuid& ourUuid, juce::int64 now);

    /** Every sender, most recently heard first. */
    std::vector<Sender> getSenders() const;

    /** The "Heard on the network" section of the diagnostic report. */
    juce::String describe (const PeerFacts& facts, juce::int64 now) const;

    juce::int64 getAnnouncesSent() const { return announcesSent.load(); }
    juce::int64 getAnnouncesFailed() const { return announcesFailed.load(); }
    juce::int64 getDirectAnnouncesSent() const { return directAnnouncesSent; }

private:
    bool wantsLines() const;
    void writeLine (const juce::String& line) const;
    juce::String labelForLog (const juce::Uuid& ourUuid, const juce::Uuid& uuid) const;

    LineWriter writer;

    std::map<Key, Sender> senders;
    std::map<juce::String, UnknownTcpSender> unknownTcp;
    juce::int64 since = 0;
    juce::int64 lastHeardOther = 0;
    bool silenceReported = false;
    std::atomic<juce::int64> announcesSent{0};
    std::atomic<juce::int64> announcesFailed{0};
    juce::int64 directAnnouncesSent = 0;
};

} // namespace vq_networking
