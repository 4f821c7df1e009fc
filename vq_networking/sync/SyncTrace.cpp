#include "vq_networking/sync/SyncTrace.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace vq_networking
{

bool syncTraceOn() noexcept
{
    static const bool on = std::getenv ("VQ_SYNC_TRACE") != nullptr;
    return on;
}

void syncTrace (const juce::Uuid& self, const juce::String& line)
{
    const auto text = "VQ_SYNC_TRACE " + juce::String (juce::Time::getMillisecondCounter()) + " " +
                      shortPeerText (self) + " " + line + "\n";
    std::fputs (text.toRawUTF8(), stderr);
    std::fflush (stderr);
}

juce::String shortPeerText (const juce::Uuid& peer) { return peer.toString().substring (0, 8); }

juce::String clockText (const VectorClock& clock)
{
    juce::String text ("{");

    for (const auto& [peer, count] : clock.getEntries())
        text << (text.length() > 1 ? " " : "") << shortPeerText (peer) << ":" << count;

    return text + "}";
}

juce::String ownedElementsText (const juce::ValueTree& tree)
{
    static const juce::Identifier owner ("peerUuid");
    juce::String text;

    const std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node)
    {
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
