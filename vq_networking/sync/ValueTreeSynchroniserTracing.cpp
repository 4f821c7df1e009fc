/*
 * Turns what the synchroniser receives and decides into lines of text for the sync trace, each
 * under this peer's UUID. The two description methods read the tree, its clock and its change
 * history, build one line and hand it to trace, which drops it when tracing is off. They are const
 * and leave the replicated state as it was.
 */
#include "vq_networking/sync/ReceivedTrees.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

using namespace receiving;

using Ordering = VectorClock::Ordering;

//==============================================================================
// Called on every received message: nothing is built unless tracing is on.
void ValueTreeSynchroniser::trace (const char* line) const
{
    if (syncTraceOn())
        syncTrace (peer.getUuid(), line);
}

// The caller has built this text before the switch is tested, so costly lines need their own
// syncTraceOn check first, as handleSyncMessage does around traceReceived.
void ValueTreeSynchroniser::trace (const juce::String& line) const
{
    if (syncTraceOn())
        syncTrace (peer.getUuid(), line);
}

void ValueTreeSynchroniser::traceReceived (const ValueTreeSyncMessage& message, const juce::Uuid& sender) const
{
    juce::String what;

    if (isWholeTree (message.change))
    {
        what = "whole tree";
    }
    else if (const auto addresses = parseChangeAddresses (message.change.getData(), message.change.getSize());
             !addresses.empty())
    {
        // Only the first address is shown, even if the change names several. A path of 0 then 2
        // reads "[0,2]", an empty one "[]".
        const auto& address = addresses.front();
        what << "edit type " << (int)static_cast<juce::uint8> (message.change[0]) << " at [";

        for (size_t i = 0; i < address.path.size(); ++i)
            what << (i > 0 ? "," : "") << address.path[i];

        what << "]";

        if (address.property.has_value())
            what << " " << *address.property;

        if (address.index.has_value())
            what << " index " << *address.index;
    }
    else
    {
        what = "unreadable change";
    }

    // Runs before the message is processed, so "here" is the clock the edit or tree met on
    // arrival.
    trace ("rx " + shortPeerText (sender) + " " + what + (message.isResponse ? " (answer)" : "") + " at " +
           clockText (message.clock) + " here " + clockText (clock));
}

void ValueTreeSynchroniser::traceValueDecided (const std::vector<int>& path, const juce::String& key,
                                               const juce::Identifier& property, const juce::var* own,
                                               const juce::var* remote, bool take, const VectorClock& remoteClock) const
{
    const auto node = nodeAtPath (tree, path);
    // An empty key means the element is found by its path in the current tree instead.
    const auto nodeKey = key.isNotEmpty() ? key : elementKey (tree, node);
    // Quotes keep an empty string apart from a missing value, which reads (none).
    const auto valueText = [] (const juce::var* value)
    { return value != nullptr ? value->toString().quoted() : juce::String ("(none)"); };

    juce::String line;
    line << "value " << nodeKey << " " << property.toString() << ": here " << valueText (own) << ", there "
         << valueText (remote) << (take ? " -> there" : " -> here") << "; records:";

    for (const auto& record : history.getRecords())
    {
        if (record.kind != ChangeHistory::Kind::property || record.property != property || record.key != nodeKey)
            continue;

        // Before or equal means the remote clock counts all that the record's does: a record at
        // A:2 is known to a remote at A:3, B:1, while one at A:4 is concurrent and gets no mark.
        const auto known = record.clock.compare (remoteClock);
        line << " " << (record.present ? record.value.toString().quoted() : juce::String ("(none)")) << "@"
             << clockText (record.clock) << (record.coarse ? "c" : "") << (record.learntWhole ? "w" : "")
             << (known == VectorClock::Ordering::before || known == VectorClock::Ordering::equal ? "(known there)"
                                                                                                 : "");
    }

    trace (line);
}

} // namespace vq_networking
