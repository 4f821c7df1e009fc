/*
 * Records which devices are heard announcing themselves and which hosts only reach us over TCP,
 * and turns that record into log lines and a readable report. The note methods feed two bounded
 * maps and a few counters; expire, reportUnknownTcpSenders and checkSilence then compare the
 * stored times with the given now and write a line when something changes. describe reads the same
 * record and ends in a verdict on what the network lets through. Times are passed in by the
 * caller, with 0 standing for "not yet", and no method takes a lock, so the caller must keep
 * access to the maps from overlapping.
 */
#include "vq_networking/diagnostics/DiscoveryLog.h"

#include "vq_networking/peer/UuidOrder.h"

#include "vq_networking/diagnostics/Diagnostics.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vq_networking
{

namespace
{
    // Hosts may come from relayed traffic and names always come from other peers.
    juce::String safe (const juce::String& outsideText) { return Diagnostics::sanitise (outsideText); }

    // With noRoom set, the number is ignored and never shown.
    juce::String roomText (bool noRoom, int room)
    {
        return noRoom ? juce::String (", no room (an old build)") : ", room " + juce::String (room);
    }

    // Seconds with one decimal, rounded half up, computed in whole milliseconds so the
    // text does not depend on how a double happens to round.
    juce::String age (juce::int64 time, juce::int64 now)
    {
        // 0 is the mark for "never happened", not a moment in time.
        if (time == 0)
            return "never";

        // 1249 ms gives 12 tenths, "1.2 s ago", and 1250 ms gives 13, "1.3 s ago". A time later
        // than now counts as 0 instead of giving a negative age.
        const auto tenths = (std::max<juce::int64> (0, now - time) + 50) / 100;
        return juce::String (tenths / 10) + "." + juce::String (tenths % 10) + " s ago";
    }

    // Scans the whole map for each removal, which is affordable because the limit keeps it small
    // and callers add one entry at a time. Among equal times the first in key order goes. The
    // entry just added can be the one removed, so callers must not use a reference to it
    // afterwards.
    template <typename Map, typename TimeOf>
    void evictOldest (Map& map, size_t limit, TimeOf timeOf)
    {
        while (map.size() > limit)
        {
            auto oldest = map.begin();

            for (auto it = map.begin(); it != map.end(); ++it)
                if (timeOf (it->second) < timeOf (oldest->second))
                    oldest = it;

            map.erase (oldest);
        }
    }
} // namespace

// Orders by the 16 raw UUID bytes, then by host, so a device heard on two addresses has two
// entries, each with its own counts and times.
bool DiscoveryLog::Key::operator<(const Key& other) const
{
    const auto order = std::memcmp (uuid.getRawData(), other.uuid.getRawData(), 16);

    if (order != 0)
        return order < 0;

    return host.compare (other.host) < 0;
}

DiscoveryLog::DiscoveryLog (LineWriter writerToUse)
    : writer (std::move (writerToUse))
{
}

// Asked before a line is put together, so that no text is built for nobody. A writer given to the
// constructor wants lines whatever the diagnostics setting says.
bool DiscoveryLog::wantsLines() const { return writer != nullptr || Diagnostics::isEnabled(); }

void DiscoveryLog::writeLine (const juce::String& line) const
{
    if (writer != nullptr)
        writer (line);
    else
        Diagnostics::log (line);
}

juce::String DiscoveryLog::labelForLog (const juce::Uuid& ourUuid, const juce::Uuid& uuid) const
{
    return uuid == ourUuid ? juce::String ("our own announces") : shortId (uuid);
}

// Starts a new record at now. Until since is set to something other than 0, checkSilence reports
// nothing.
void DiscoveryLog::reset (juce::int64 now)
{
    senders.clear();
    unknownTcp.clear();
    since = now;
    lastHeardOther = 0;
    silenceReported = false;
    announcesSent = 0;
    announcesFailed = 0;
    directAnnouncesSent = 0;
}

DiscoveryLog::AnnounceNews DiscoveryLog::noteAnnounce (const juce::Uuid& ourUuid, const juce::Uuid& uuid,
                                                       const juce::String& host, int room, bool noRoom, juce::int64 now,
                                                       bool direct)
{
    // Our own announces come back to us too and must not count as another device. Hearing a real
    // one also re-arms checkSilence for the next silence.
    if (uuid != ourUuid)
    {
        lastHeardOther = now;
        silenceReported = false;
    }

    auto news = AnnounceNews::nothingNew;
    // Adds an entry only if this UUID and host pair is unknown; otherwise the existing one is
    // updated below.
    auto [it, added] = senders.try_emplace (Key{uuid, host});
    auto& sender = it->second;

    if (added)
    {
        sender.uuid = uuid;
        sender.host = host;
        sender.firstHeard = now;
        news = AnnounceNews::newSender;
    }
    else if (sender.goneSilent)
    {
        // Has to be read before goneSilent is cleared below, or a returning sender would pass as
        // nothing new.
        news = AnnounceNews::heardAgain;
    }

    sender.room = room;
    sender.noRoom = noRoom;
    // Never moves backwards, even if calls arrive with times out of order.
    sender.lastHeard = std::max (sender.lastHeard, now);
    sender.goneSilent = false;
    ++sender.announces;

    if (direct)
        ++sender.directAnnounces;

    // A flood of forged announces must not grow the record without bound.
    if (added)
        evictOldest (senders, maxSenders, [] (const Sender& s) { return s.lastHeard; });

    if (news != AnnounceNews::nothingNew && wantsLines())
    {
        writeLine ("Discovery: hearing " + labelForLog (ourUuid, uuid) +
                   (news == AnnounceNews::heardAgain ? " again" : "") + " from " + safe (host) +
                   roomText (noRoom, room) + (direct ? ", through an announce sent to us directly" : ""));
    }

    return news;
}

void DiscoveryLog::noteAnnounceSent (bool ok)
{
    if (ok)
        ++announcesSent;
    else
        ++announcesFailed;
}

void DiscoveryLog::noteDirectAnnounceSent() { ++directAnnouncesSent; }

// Records a TCP message by host alone, since the sender's UUID may not be known. An entry stays
// even if the host is later heard announcing: the reports compare it with senders each time
// instead.
void DiscoveryLog::noteTcpSender (const juce::String& host, const juce::Uuid& uuid, juce::int64 time)
{
    auto [it, added] = unknownTcp.try_emplace (host);
    auto& sender = it->second;

    if (added)
    {
        sender.host = host;
        sender.firstSeen = time;
    }

    // A message without a UUID must not wipe out one learned earlier from the same host.
    if (!uuid.isNull())
        sender.uuid = uuid;

    sender.lastSeen = std::max (sender.lastSeen, time);
    ++sender.messages;

    evictOldest (unknownTcp, maxUnknownTcpSenders, [] (const UnknownTcpSender& s) { return s.lastSeen; });
}

// Moves the times forward by the length of a freeze, so that time in which nothing could be heard
// does not count as silence. With a last announce at 1000, a gap of 30000 and now at 32000, the
// time becomes 31000: a silence of 1000 instead of 31000. The cap at now keeps times out of the
// future.
void DiscoveryLog::shiftForFreeze (juce::int64 gap, juce::int64 now)
{
    const auto shifted = [gap, now] (juce::int64 time) { return std::min (now, time + gap); };

    for (auto& entry : senders)
        entry.second.lastHeard = shifted (entry.second.lastHeard);

    for (auto& entry : unknownTcp)
        entry.second.lastSeen = shifted (entry.second.lastSeen);

    // 0 means unset here and must stay 0; shifted, it would look like a real time.
    if (since != 0)
        since = shifted (since);

    if (lastHeardOther != 0)
        lastHeardOther = shifted (lastHeardOther);
}

// Handles silence in two stages: a sender is first marked and logged as silent, then dropped from
// the record. Once dropped, it counts as a new sender when heard again.
void DiscoveryLog::expire (const juce::Uuid& ourUuid, juce::int64 now)
{
    std::vector<Sender> nowSilent;

    for (auto it = senders.begin(); it != senders.end();)
    {
        auto& sender = it->second;
        const auto silence = now - sender.lastHeard;

        // Tested first, so a sender found past this limit is dropped without a "no longer hearing"
        // line if it had not been marked before.
        if (silence > forgottenAfterMs)
        {
            it = senders.erase (it);
            continue;
        }

        if (silence > silentAfterMs && !sender.goneSilent)
        {
            // Marked even when no lines are wanted, so each silence is handled once and is not
            // logged late when logging is switched on.
            sender.goneSilent = true;
            nowSilent.push_back (sender);
        }

        ++it;
    }

    for (auto it = unknownTcp.begin(); it != unknownTcp.end();)
    {
        if (now - it->second.lastSeen > forgottenAfterMs)
            it = unknownTcp.erase (it);
        else
            ++it;
    }

    if (nowSilent.empty() || !wantsLines())
        return;

    for (const auto& sender : nowSilent)
        writeLine ("Discovery: no longer hearing " + labelForLog (ourUuid, sender.uuid) + " from " +
                   safe (sender.host) + " (" + juce::String (sender.announces) + " announces)");
}

void DiscoveryLog::reportUnknownTcpSenders (juce::int64 now)
{
    for (auto& entry : unknownTcp)
    {
        auto& sender = entry.second;

        // The delay counts from the first message and gives the host time to be heard announcing
        // before it is reported.
        if (sender.reported || now - sender.firstSeen < unknownTcpReportDelayMs)
            continue;

        // It may yet be heard announcing from this address; look again next tick.
        const auto announcesToo =
            std::any_of (senders.begin(), senders.end(), [&] (const auto& s) { return s.second.host == sender.host; });

        if (announcesToo)
            continue;

        // Holds for as long as the entry exists, so a host is reported once; if it is forgotten
        // and comes back, it can be reported again.
        sender.reported = true;

        if (wantsLines())
            writeLine ("Discovery: " + (sender.uuid.isNull() ? juce::String ("a device") : shortId (sender.uuid)) +
                       " at " + safe (sender.host) +
                       " reaches us over TCP, but we never heard it announce: its multicast doesn't reach us, "
                       "and everything it sends is dropped");
    }
}

// Writes at most one line per silence: the flag stays set until another device is heard or the
// record is reset.
void DiscoveryLog::checkSilence (const juce::Uuid& ourUuid, juce::int64 now)
{
    // The silence runs from the later of the start and the last foreign announce, so a device that
    // never heard anyone is measured from its start.
    if (silenceReported || since == 0 || now - std::max (since, lastHeardOther) < noOtherDeviceReportMs)
        return;

    silenceReported = true;

    if (!wantsLines())
        return;

    // Only addresses where our announces still come back are listed, which tells a dead network
    // from one that merely hides the other devices.
    juce::StringArray ownHosts;

    for (const auto& sender : getSenders())
        if (sender.uuid == ourUuid && !sender.goneSilent)
            ownHosts.add (safe (sender.host));

    writeLine ("Discovery: no other device heard for 60 s; our announces: " + juce::String (announcesSent.load()) +
               " sent, " + juce::String (announcesFailed.load()) + " failed, heard back on " +
               (ownHosts.isEmpty() ? juce::String ("no interface") : ownHosts.joinIntoString (", ")));
}

// Returns copies, most recently heard first. The stable sort leaves senders with equal times in
// key order, so their order does not change from call to call.
std::vector<DiscoveryLog::Sender> DiscoveryLog::getSenders() const
{
    std::vector<Sender> result;
    result.reserve (senders.size());

    for (const auto& entry : senders)
        result.push_back (entry.second);

    std::stable_sort (result.begin(), result.end(),
                      [] (const Sender& a, const Sender& b) { return a.lastHeard > b.lastHeard; });

    return result;
}

// Builds the report from the record without changing it, and without asking wantsLines, so it
// works with collection off. The lists come first; the sets and counts gathered on the way decide
// the verdict at the end.
juce::String DiscoveryLog::describe (const PeerFacts& facts, juce::int64 now) const
{
    juce::String text;

    text << "Heard on the network (announces, since " << age (since, now)
         << "; each counted twice where its multicast and its broadcast copy both get through):\n";

    text << "  Our announces: " << juce::String (announcesSent.load()) << " sent, "
         << juce::String (announcesFailed.load()) << " failed on every interface, "
         << juce::String (directAnnouncesSent) << " sent directly to the devices we hear\n";

    if (senders.empty())
        text << "  (nothing heard)\n";

    // A UUID is heard only directly when none of its addresses ever got an
    // announce through by multicast or broadcast.
    std::set<juce::Uuid> notOnlyDirect;

    for (const auto& entry : senders)
    {
        const auto& sender = entry.second;

        // One address with a single announce that was not direct clears the whole UUID: with 5 of
        // 5 direct on one address and 1 of 4 on another, neither is noted as heard only directly.
        if (sender.announces <= 0 || sender.directAnnounces != sender.announces)
            notOnlyDirect.insert (sender.uuid);
    }

    juce::StringArray ownHosts;
    // Sets of UUIDs, so a device heard on two addresses counts once in the verdict. They may
    // overlap: a device can be both never met and heard only directly, so the verdict's numbers
    // need not add up to the devices heard.
    std::set<juce::Uuid> heard, met, neverMet, otherRoom, onlyDirect;

    for (const auto& sender : getSenders())
    {
        juce::String label, note;

        if (sender.uuid == facts.ourUuid)
        {
            label = "ourselves";
            note = "our announces come back on this interface";

            ownHosts.addIfNotAlreadyThere (safe (sender.host));
        }
        else
        {
            heard.insert (sender.uuid);

            // A known name is what counts as having met the device; without a nameOf function,
            // every device in our room is listed as never met.
            const auto name = facts.nameOf != nullptr ? facts.nameOf (sender.uuid) : std::nullopt;
            label = (name.has_value() ? safe (*name) + " " : juce::String()) + shortId (sender.uuid);

            // The room is compared first, so a device in another room is listed there even if its
            // name is known.
            if (sender.room == facts.ourRoom)
            {
                if (name.has_value())
                {
                    note = "met";
                    met.insert (sender.uuid);
                }
                else
                {
                    note = "heard, never met: its announces reach us, it doesn't answer ours over TCP";
                    neverMet.insert (sender.uuid);
                }
            }
            else
            {
                note = "in room " + juce::String (sender.room) + ", not ours";
                otherRoom.insert (sender.uuid);
            }

            if (notOnlyDirect.count (sender.uuid) == 0)
            {
                note << " (heard only through the announces it sends us directly: neither its multicast nor its "
                        "broadcast reaches us)";
                onlyDirect.insert (sender.uuid);
            }
        }

        text << "  " << label << " from " << safe (sender.host) << roomText (sender.noRoom, sender.room) << ": "
             << juce::String (sender.announces) << " announces";

        if (sender.directAnnounces > 0)
            text << " (" << juce::String (sender.directAnnounces) << " direct)";

        text << ", first " << age (sender.firstHeard, now) << ", last " << age (sender.lastHeard, now);

        if (sender.goneSilent)
            text << " (gone silent)";

        text << " -- " << note << "\n";
    }

    int tcpOnly = 0;

    for (const auto& entry : unknownTcp)
    {
        const auto& sender = entry.second;

        // Checked afresh instead of relying on the reported flag, so a host appears here before
        // its log line is due and disappears once it is heard announcing.
        const auto announcesToo =
            std::any_of (senders.begin(), senders.end(), [&] (const auto& s) { return s.second.host == sender.host; });

        if (announcesToo)
            continue;

        // Prints the heading once, before the first host that qualifies, and counts the hosts for
        // the verdict.
        if (tcpOnly++ == 0)
            text << "Reached us over TCP, never heard announcing (everything they send is dropped):\n";

        text << "  " << (sender.uuid.isNull() ? juce::String ("unknown device") : shortId (sender.uuid)) << " from "
             << safe (sender.host) << ": " << juce::String (sender.messages) << " messages, first "
             << age (sender.firstSeen, now) << ", last " << age (sender.lastSeen, now) << "\n";
    }

    juce::String verdict;

    // Stands before whichever of the three findings below applies, since TCP contact says nothing
    // about whether announces are heard.
    if (tcpOnly > 0)
        verdict << tcpOnly
                << " device(s) reach us over TCP but are never heard announcing: their multicast doesn't "
                   "reach us (a router not forwarding multicast from Wi-Fi to Ethernet, or the other way?), "
                   "and they are older builds, which don't announce to us directly. ";

    const auto appendCount = [&verdict] (size_t count, const char* sentence)
    {
        if (count > 0)
            verdict << juce::String ((juce::int64)count) << sentence;
    };

    // Senders gone silent but not yet forgotten still count as heard. The next case needs at least
    // our own announces coming back, and the last means nothing is on record at all.
    if (!heard.empty())
    {
        appendCount (neverMet.size(), " device(s) heard but never met: their announces reach us, but they don't answer "
                                      "ours over TCP (a firewall blocking TCP, or an older build that doesn't hear our "
                                      "announces). ");
        appendCount (met.size(), " device(s) heard and met. ");
        appendCount (otherRoom.size(), " device(s) in other rooms. ");
        appendCount (onlyDirect.size(), " device(s) heard only through the announces they send us directly: neither "
                                        "their multicast nor their broadcast reaches us, ours reaches them (a router "
                                        "passing them one way only). ");
        // Each sentence ends in a blank to separate it from the next; the last one is trimmed off
        // here.
        verdict = verdict.trimEnd();
    }
    else if (!ownHosts.isEmpty())
    {
        verdict << "We hear our own announces (on " << ownHosts.joinIntoString (", ")
                << ") but no other device's: neither multicast nor broadcast from other devices reaches us (a router "
                   "isolating its clients, a guest network, a VPN, a firewall).";
        verdict = verdict.trim();
    }
    else
    {
        verdict << "We hear no announce at all, not even our own: neither multicast nor broadcast works on this device "
                   "(no network, or a firewall or VPN blocking it).";
        verdict = verdict.trim();
    }

    text << "  Verdict: " << verdict << "\n";
    return text;
}

} // namespace vq_networking
