#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

//==============================================================================
bool ValueTreeSynchroniser::holdsUnseenChange (const VectorClock& remoteClock, const juce::Uuid& sender) const
{
    for (const auto& [other, counter] : remoteClock.getEntries())
    {
        // The sender's own entry counts this edit: one more than known here.
        const auto known = clock.get (other);

        if (other == sender ? (juce::int64)counter - 1 > known : counter > known)
            return true;
    }

    return false;
}

void ValueTreeSynchroniser::holdEdit (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    const auto held = (size_t)std::count_if (heldEdits.begin(), heldEdits.end(),
                                             [&] (const HeldEdit& edit) { return edit.sender == sender; });

    // Too many in a row from one sender: its whole tree says it faster.
    if (held + 1 >= maxHeldEdits)
    {
        dropHeldEditsOf (sender);
        // A tree already asked for holds the edit, having been sent after it.
        if (!awaitsAnswerFrom (sender))
            sendSyncRequest (sender, "too many of its edits wait");
        return;
    }

    heldEdits.push_back ({message, sender, nowMs()});
}

void ValueTreeSynchroniser::dropHeldEditsOf (const juce::Uuid& sender)
{
    heldEdits.erase (std::remove_if (heldEdits.begin(), heldEdits.end(),
                                     [&] (const HeldEdit& edit) { return edit.sender == sender; }),
                     heldEdits.end());
}

void ValueTreeSynchroniser::retryHeldEdits()
{
    if (retryingHeldEdits)
        return;

    retryingHeldEdits = true;

    for (bool progress = true; progress;)
    {
        progress = false;

        for (auto edit = heldEdits.begin(); edit != heldEdits.end(); ++edit)
        {
            if (holdsUnseenChange (edit->message.clock, edit->sender) && !isCovered (edit->message.clock, edit->sender))
                continue;

            const auto ready = std::move (*edit);
            heldEdits.erase (edit);
            processSyncMessage (ready.message, ready.sender);
            progress = true;
            break;
        }
    }

    retryingHeldEdits = false;
}

void ValueTreeSynchroniser::expireHeldEdits()
{
    const auto now = nowMs();

    for (bool found = true; found;)
    {
        found = false;

        for (const auto& edit : heldEdits)
        {
            if (now - edit.heldAt >= heldEditTimeoutMs)
            {
                const auto sender = edit.sender;
                dropHeldEditsOf (sender);
                // A tree already asked for holds the edit, having been sent after it.
                if (!awaitsAnswerFrom (sender))
                    sendSyncRequest (sender, "its held edit waited too long");
                found = true;
                break;
            }
        }
    }
}

} // namespace vq_networking
