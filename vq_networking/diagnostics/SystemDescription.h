#pragma once

#include <juce_core/juce_core.h>

namespace vq_networking
{

/** What a diagnostic report says about the computer. Gathered once per report
    from the framework's system information; plain values so that the report's
    text does not depend on the machine that builds it. */
struct SystemDescription
{
    juce::String operatingSystem;
    juce::String deviceDescription;
    juce::String deviceManufacturer;
    juce::String computerName;
    juce::String cpuVendor;
    juce::String cpuModel;
    int numPhysicalCpus = 0;
    int numLogicalCpus = 0;
    int cpuSpeedMegahertz = 0;
    int memoryMegabytes = 0;
    juce::String userLanguage;
    juce::String userRegion;
    juce::String juceVersion;

    static SystemDescription ofThisComputer();

    /** What the computer is: the framework's device description, else (as on
        Linux, where the framework has none) the machine's DMI product name,
        else the host name. */
    static juce::String describeDevice();

    /** The same rule from given sources: the first that is not blank, trimmed. */
    static juce::String describeDevice (const juce::String& frameworkDescription, const juce::File& productNameFile,
                                        const juce::String& hostName);
};

} // namespace vq_networking
