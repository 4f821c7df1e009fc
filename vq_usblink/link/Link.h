#pragma once

#include <juce_core/juce_core.h>

namespace vq_usblink
{

/** One open link to a phone over a byte stream. */
class Link
{
public:
    /** What a side says about itself in its hello. */
    struct Identity
    {
        juce::String name;
        juce::String platform;
        juce::String app;
        juce::String appVersion;
    };

    virtual ~Link() = default;
};

} // namespace vq_usblink
