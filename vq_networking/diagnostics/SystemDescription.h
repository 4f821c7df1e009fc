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
};

} // namespace vq_networking
