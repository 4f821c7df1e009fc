/*
 * Words the status text for one key from its recorded attempts.
 */
#include "vq_usblink/aoa/AoaSwitchSchedule.h"

namespace vq_usblink
{

juce::String AoaSwitchSchedule::describe (const juce::String& key) const
{
    const auto found = entries.find (key);

    if (found == entries.end())
        return {};

    const auto& attempts = found->second;
    // A count of 2 ends in "(attempt 2/5)", a count of 5 in "(attempt 5/5, gave up: replug to try
    // again)".
    return attempts.text + " (attempt " + juce::String (attempts.count) + "/" + juce::String (maxAttempts) +
           (attempts.count < maxAttempts ? ")" : ", gave up: replug to try again)");
}

} // namespace vq_usblink
