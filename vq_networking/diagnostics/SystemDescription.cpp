/*
 * Collects facts about the computer from juce::SystemStats into plain fields, one query after
 * another. The device description alone goes through a choice of sources: the describeDevice
 * without arguments names the real ones and hands them to the overload that picks. Nothing is kept
 * here between calls.
 */
#include "vq_networking/diagnostics/SystemDescription.h"

namespace vq_networking
{

SystemDescription SystemDescription::ofThisComputer()
{
    using juce::SystemStats;

    SystemDescription system;
    system.operatingSystem = SystemStats::getOperatingSystemName();
    system.deviceDescription = describeDevice();
    system.deviceManufacturer = SystemStats::getDeviceManufacturer();
    system.computerName = SystemStats::getComputerName();
    system.cpuVendor = SystemStats::getCpuVendor();
    system.cpuModel = SystemStats::getCpuModel();
    system.numPhysicalCpus = SystemStats::getNumPhysicalCpus();
    system.numLogicalCpus = SystemStats::getNumCpus();
    system.cpuSpeedMegahertz = SystemStats::getCpuSpeedInMegahertz();
    system.memoryMegabytes = SystemStats::getMemorySizeInMegabytes();
    system.userLanguage = SystemStats::getUserLanguage();
    system.userRegion = SystemStats::getUserRegion();
    system.juceVersion = SystemStats::getJUCEVersion();
    return system;
}

juce::String SystemDescription::describeDevice()
{
    // The product file is only named here; the overload opens it when the framework's description
    // is blank.
    return describeDevice (juce::SystemStats::getDeviceDescription(),
                           juce::File ("/sys/devices/virtual/dmi/id/product_name"),
                           juce::SystemStats::getComputerName());
}

juce::String SystemDescription::describeDevice (const juce::String& frameworkDescription,
                                                const juce::File& productNameFile, const juce::String& hostName)
{
    if (frameworkDescription.trim().isNotEmpty())
        return frameworkDescription.trim();

    // One short line is all it holds; a file of another kind is not read whole.
    if (productNameFile.existsAsFile())
    {
        // A file can exist and still refuse to open, for example for lack of read permission; the
        // host name is then used.
        juce::FileInputStream in (productNameFile);

        if (in.openedOk())
        {
            // The cut comes before the trim, so leading blanks count towards the 200 characters.
            const auto name = in.readNextLine().substring (0, 200).trim();

            if (name.isNotEmpty())
                return name;
        }
    }

    // The result is empty when the host name is blank too.
    return hostName.trim();
}

} // namespace vq_networking
