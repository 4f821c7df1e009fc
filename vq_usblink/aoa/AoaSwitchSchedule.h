#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vq_usblink
{

/** How often each phone was asked to switch into accessory mode since it
    was last absent, and what came of the latest request. */
class AoaSwitchSchedule
{
public:
    struct Attempts
    {
        int count = 0;
        double lastAttemptMs = 0;
        juce::String text;
    };

    static constexpr int maxAttempts = 5;

    /** The latest outcome with "(attempt n/5)", or ", gave up: replug to try
        again)" from the fifth attempt on; empty for an unknown key. */
    juce::String describe (const juce::String& key) const;

    std::map<juce::String, Attempts> entries;
};

} // namespace vq_usblink
