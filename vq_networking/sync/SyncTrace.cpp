/*
 * Builds the text of the sync's trace lines and writes them to standard error. Small helpers
 * shorten peers, clocks and owned elements to a few characters each. firstTreeDifferenceText
 * compares two trees and follows a single path down to the first node where they part, with each
 * step naming nodes by the element key from childElementKey. Apart from the cached switch and a
 * constant identifier, nothing is kept between calls.
 */
#include "vq_networking/sync/SyncTrace.h"

#include "vq_networking/sync/ChangeHistory.h"
#include "vq_networking/sync/TreeIdentity.h"

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace vq_networking
{

bool syncTraceOn() noexcept
{
    // Being set is enough, even to an empty value. The static is initialised once, so a later
    // change of the environment has no effect.
    static const bool on = std::getenv ("VQ_SYNC_TRACE") != nullptr;
    return on;
}

// Writes whether or not tracing is on: the test of syncTraceOn is left to the caller, which can
// then also skip building the line.
void syncTrace (const juce::Uuid& self, const juce::String& line)
{
    // The line is put together first and written by one call, so its parts are not separate writes
    // that other output could split.
    const auto text = "VQ_SYNC_TRACE " + juce::String (juce::Time::getMillisecondCounter()) + " " +
                      shortPeerText (self) + " " + line + "\n";
    std::fputs (text.toRawUTF8(), stderr);
    // Flushed at once, so that the last lines are out even if the process ends abruptly.
    std::fflush (stderr);
}

juce::String shortPeerText (const juce::Uuid& peer) { return peer.toString().substring (0, 8); }

juce::String clockText (const VectorClock& clock)
{
    juce::String text ("{");

    // Only the opening brace makes the length 1, so the first entry gets no space before it. An
    // empty clock reads "{}".
    for (const auto& [peer, count] : clock.getEntries())
        text << (text.length() > 1 ? " " : "") << shortPeerText (peer) << ":" << count;

    return text + "}";
}

juce::String ownedElementsText (const juce::ValueTree& tree)
{
    static const juce::Identifier owner ("peerUuid");
    juce::String text;

    // A std::function rather than auto, because the lambda has to call itself by name.
    const std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node)
    {
        // The search stops at an element with an owner, so owned elements nested inside it are not
        // listed. Its UUID text is parsed and printed again, which gives the same 8 digits for a
        // spelling with dashes or capitals.
        if (node.hasProperty (owner))
            text << "[" << node.getType().toString() << " "
                 << juce::Uuid (node[owner].toString()).toString().substring (0, 8) << " ch=" << node.getNumChildren()
                 << "]";
        else
            for (const auto& child : node)
                visit (child);
    };

    visit (tree);
    return text;
}

} // namespace vq_networking

namespace vq_networking
{

namespace
{
    juce::String traceValueText (const juce::var* value)
    {
        if (value == nullptr)
            return "(none)";

        auto text = value->toString();

        // Two long values that differ only after the 40th character look alike in the trace.
        if (text.length() > 40)
            text = text.substring (0, 40) + "...";

        return text.quoted();
    }

    // Checks run from the node outwards: type, properties, which children exist, their order, and
    // last what is inside them. The first hit is returned, so later checks can rely on the earlier
    // ones having found nothing.
    juce::String firstDifferenceBelow (const juce::ValueTree& here, const juce::ValueTree& there,
                                       const juce::String& key)
    {
        const auto where = key.isEmpty() ? juce::String ("/") : key;

        if (here.getType() != there.getType())
            return where + " type " + here.getType().toString() + " / " + there.getType().toString();

        for (int i = 0; i < here.getNumProperties(); ++i)
        {
            const auto name = here.getPropertyName (i);
            const auto* other = there.getPropertyPointer (name);

            if (other == nullptr || !identicalValues (here.getProperty (name), *other))
                return where + " property " + name.toString() + " here " +
                       traceValueText (here.getPropertyPointer (name)) + " remote " + traceValueText (other);
        }

        // Shared properties were compared above, so only those missing here are left to find.
        for (int i = 0; i < there.getNumProperties(); ++i)
        {
            const auto name = there.getPropertyName (i);

            if (!here.hasProperty (name))
                return where + " property " + name.toString() + " here (none) remote " +
                       traceValueText (there.getPropertyPointer (name));
        }

        std::vector<juce::String> hereKeys, thereKeys;

        for (int i = 0; i < here.getNumChildren(); ++i)
            hereKeys.push_back (childElementKey (key, here, here.getChild (i), i));

        for (int i = 0; i < there.getNumChildren(); ++i)
            thereKeys.push_back (childElementKey (key, there, there.getChild (i), i));

        // Gives the keys of the first list that the second lacks, cut to the part after the last
        // slash because the line already names the parent.
        const auto lacking = [] (const std::vector<juce::String>& keys, const std::vector<juce::String>& others)
        {
            juce::StringArray missing;

            for (const auto& k : keys)
                if (std::find (others.begin(), others.end(), k) == others.end())
                    missing.add (k.fromLastOccurrenceOf ("/", false, false));

            return missing;
        };

        const auto onlyHere = lacking (hereKeys, thereKeys);
        const auto onlyThere = lacking (thereKeys, hereKeys);

        if (!onlyHere.isEmpty() || !onlyThere.isEmpty())
            return where + " children " + juce::String (hereKeys.size()) + " here, " + juce::String (thereKeys.size()) +
                   " remote; only here: " + onlyHere.joinIntoString (" ") +
                   "; only remote: " + onlyThere.joinIntoString (" ");

        // Neither side lacks a key by now, so a mismatch is one of position: a, b here against b,
        // a there is reported at 0.
        for (size_t i = 0; i < hereKeys.size(); ++i)
            if (hereKeys[i] != thereKeys[i])
                return where + " child order at " + juce::String ((int)i) + ": here " +
                       hereKeys[i].fromLastOccurrenceOf ("/", false, false) + " remote " +
                       thereKeys[i].fromLastOccurrenceOf ("/", false, false);

        // The keys now agree index by index, so children are paired by index. Only the first pair
        // that differs is entered, with its key as the new location.
        for (size_t i = 0; i < hereKeys.size(); ++i)
        {
            const auto child = here.getChild ((int)i);
            const auto other = there.getChild ((int)i);

            if (!identicalTrees (child, other))
                return firstDifferenceBelow (child, other, hereKeys[i]);
        }

        return {};
    }
} // namespace

juce::String firstTreeDifferenceText (const juce::ValueTree& here, const juce::ValueTree& there)
{
    if (identicalTrees (here, there))
        return {};

    // An invalid tree has no node to compare, so this case is answered before the descent.
    if (here.isValid() != there.isValid())
        return here.isValid() ? "remote tree invalid" : "tree here invalid";

    // The root has the empty key, which is printed as "/".
    return firstDifferenceBelow (here, there, {});
}

} // namespace vq_networking
